// The previous-format conversion: a database of the product's 5.x versions keeps the lock
// file and the five insurance files in the record manager's older format (a header area,
// then the records back to back) and has no managed care files. The conversion moves the
// old files aside (".dat55", ".idx55"), creates the sets anew, copies every live record into
// them through the engine, and deletes the old files when all went well; on any failure or
// stop it puts the old files back as they were.
//
// The engine is started and the file names carry the database folder (OpenPlanDatabase for
// the updater's conversion run, which holds no lock file).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halv::updater {

// Caption of every message of the conversion, and title of its progress window.
inline constexpr std::string_view kConversionCaption = "Kelvora Halvic 5.x to 6.0 Conversion";
inline constexpr std::string_view kBackupWarningText =
    "Please make sure you have a backup of your data before proceeding.";

// Where the records of an old data file start, and how long they are.
struct OldDataFile {
  std::string_view set;   // bare name of the file set
  std::string_view line;  // progress line 0 while the set is converted
  std::size_t header_size;
  std::size_t record_size;
};
inline constexpr OldDataFile kOldDataFiles[] = {
    {"halve", "Converting Employer File", 286, 286},
    {"halvc", "Converting Carrier File", 140, 140},
    {"halvf", "Converting Fee Schedule File", 888, 888},
    {"halv1", "Converting First Notes File", 144, 48},
    {"halv2", "Converting Second Notes File", 186, 62},
};

enum class ConversionOutcome {
  AlreadyCurrent,    // the data file of "mcplan" exists: nothing was done (result 1)
  Converted,         // "Conversion done!" (result 1)
  EarlierFilesLeft,  // old files of an earlier conversion are still aside: not started
  Failed,            // something went wrong; the old files are back
  Stopped,           // the user stopped; the old files are back
};

// Per converted set: what was read from its old data file.
struct ConvertedSet {
  std::string set;
  long copied = 0;
  long deleted = 0;  // records marked deleted (first byte 0xFF), passed over
  long partial = 0;  // a short record at the end of the file, passed over
};

struct ConversionReport {
  ConversionOutcome outcome = ConversionOutcome::Failed;
  std::vector<ConvertedSet> sets;  // the sets converted, in order (also before a failure)
  std::string failure;             // what failed, in a few words (empty otherwise)
  // Files of an earlier conversion found at the start, or old files the restore could not
  // put back under their names (they keep the ".dat55"/".idx55" names then).
  std::vector<std::string> files_aside;
};

// Whether the database is of the current format: the data file of "mcplan" exists.
bool DatabaseIsCurrent();

// The ".dat55" and ".idx55" files of the six converted sets that exist in the database
// folder: left by a conversion that ended without putting them back.
std::vector<std::string> FilesLeftAside();

// The conversion: 1 when the database was converted or was already current, 0 when the
// conversion failed or was stopped (the old files are back in place) or did not start.
// The updater's window records the outcome in "halv55to60".
int RunConversion(ConversionReport* report = nullptr);

}  // namespace halv::updater
