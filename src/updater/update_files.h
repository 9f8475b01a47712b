// Reading update sets: fixed-size record files without header or count, in numbered
// families ("emplr.001", "emplr.002", ...) or single lists ("delete.pur"). Shared by the
// update runs and the deletion lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace halv::updater {

// The highest number of a numbered family.
inline constexpr int kLastFamilyNumber = 999;

// `folder` with the final "/" every update file name is appended to.
std::string UpdateFolder(std::string_view folder);

// The name of member `number` of a family: folder + base + "." + three digits.
std::string FamilyFileName(const std::string& folder, std::string_view base, int number);

// The size in bytes of a file that opens as an update file (a regular file,
// platform::InputFile); false when it does not open.
bool UpdateFileSize(const std::string& path, std::uint64_t* size);

enum class FileRun { NotOpened, Finished, Stopped };

// Walks the records of one update file, each after the update checkpoint (progress.h):
// reads `record_size` bytes at a time and hands every whole record to `apply`. A short read
// ends the file. With `skip_repeats` a record equal to the previous one of the same file is
// passed over (before the first record the previous one counts as all zero bytes).
FileRun ForEachUpdateRecord(const std::string& path, std::size_t record_size, bool skip_repeats,
                            const std::function<void(const char* record)>& apply);

// The same over a numbered family from 001 up to the first number that cannot be opened
// (999 at most). False when the user stopped the run.
bool ForEachFamilyRecord(const std::string& folder, std::string_view base,
                         std::size_t record_size, bool skip_repeats,
                         const std::function<void(const char* record)>& apply);

}  // namespace halv::updater
