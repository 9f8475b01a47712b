// Reading update sets: fixed-size record files without header or count, in numbered
// families ("emplr.001", "emplr.002", ...) or single lists ("delete.pur"). Shared by the
// update runs and the deletion lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halv::updater {

// The highest number of a numbered family.
inline constexpr int kLastFamilyNumber = 999;

// `folder` with the final "/" every update file name is appended to.
std::string UpdateFolder(std::string_view folder);

// The name of member `number` of a family: folder + base + "." + three digits.
std::string FamilyFileName(const std::string& folder, std::string_view base, int number);

// The spelling an update file is read under: of the names in its folder that equal the last
// part of `path` without regard to case, the first in byte-wise name order, whichever
// spelling `path` has ("EMPLR.001" before "emplr.001"), so the file read does not depend on
// how the run spells its names; `path` itself when none does. Every update file is opened
// under this name.
std::string UpdateFileSpelling(const std::string& path);

// The size in bytes of a file that opens as an update file (a regular file, its name in any
// case: platform::InputFile); false when it does not open. `unreadable` then tells a file
// that is there but cannot be read (an I/O error, no permission) from one that is not.
bool UpdateFileSize(const std::string& path, std::uint64_t* size, bool* unreadable = nullptr);

// Counting before a run: adds the whole records of one update file, `times` over, to records
// remaining. False when the file does not open (a numbered family ends there); a file that
// is there but cannot be read is a fault of the run (progress.h) as well.
bool CountUpdateFile(const std::string& path, std::size_t record_size, int times = 1);

// The same for a numbered family from 001 up to the first number that is not there (999
// at most), with a stop check (progress.h) after each file. False when the run was stopped.
bool CountUpdateFamily(const std::string& folder, std::string_view base, std::size_t record_size,
                       int times = 1);

// Tells the run that an update file cannot be read: a fault that ends it (progress.h).
void ReportUnreadableUpdateFile(const std::string& path);

// The number (1 to 999) of `name` as a member of family `base` ("plans.002" is member 2 of
// "plans"), names compared without regard to case; 0 when it is none.
int FamilyMemberNumber(std::string_view name, std::string_view base);

// The numbers (1 to 999) under which members of a family stand in `folder`, names compared
// without regard to case, in ascending order; every number when the folder cannot be
// listed (the caller then finds out by opening each).
std::vector<int> FamilyNumbersPresent(const std::string& folder, std::string_view base);

// Stopped: the user stopped the run, or a fault of the files ended it (an update file that
// is there but cannot be opened or read to its end is one, told to the user).
enum class FileRun { NotOpened, Finished, Stopped };

// Walks the records of one update file, each after the update checkpoint (progress.h):
// reads `record_size` bytes at a time and hands every whole record to `apply`. A short read
// at the end ends the file; a read the system refuses is a fault of the run. With
// `skip_repeats` a record equal to the previous one of the same file is passed over (before
// the first record the previous one counts as all zero bytes).
FileRun ForEachUpdateRecord(const std::string& path, std::size_t record_size, bool skip_repeats,
                            const std::function<void(const char* record)>& apply);

// The same over a numbered family from 001 up to the first number that is not there (999 at
// most). False when the run was stopped.
bool ForEachFamilyRecord(const std::string& folder, std::string_view base, std::size_t record_size,
                         bool skip_repeats, const std::function<void(const char* record)>& apply);

}  // namespace halv::updater
