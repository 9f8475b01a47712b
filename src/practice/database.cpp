/*
 * Creates an empty practice database and supplies the table of treatment categories. Creation
 * checks for existing files, starts the record store, makes each file set and then the number
 * file, and stops at the first failure. The text it returns doubles as the status, where empty
 * means success. One list of file paths serves both the check beforehand and the cleanup after a
 * failure.
 */
#include "practice/database.h"

#include "platform/file.h"
#include "platform/paths.h"
#include "practice/detail.h"
#include "practice/files.h"
#include "practice/numbers.h"
#include "practice/records.h"
#include "store/isam.h"

namespace halv::practice {
namespace {

// Both ends of a range are inclusive, and each range starts right after the one before: 2699 is in
// the second row, 2700 in the third. Codes keep four digits, so comparing them as text orders them
// as numbers.
constexpr CoverageCategory kCategories[] = {
    {"Diag/Preventive", "0100", "1999", kPreventiveDeductible},
    {"Basic Restor", "2000", "2699", kStandardDeductible},
    {"Crowns", "2700", "2899", kStandardDeductible},
    {"Restorative", "2900", "2999", kStandardDeductible},
    {"Endodontics", "3000", "3999", kStandardDeductible},
    {"Periodontics", "4000", "4999", kStandardDeductible},
    {"Prostho, remov", "5000", "5999", kStandardDeductible},
    {"Prostho, fixed", "6000", "6999", kStandardDeductible},
    {"Oral Surgery", "7000", "7999", kStandardDeductible},
    {"Orthodontics", "8000", "8999", kOtherDeductible},
    {"General Service", "9000", "9999", kStandardDeductible},
};

}  // namespace

std::span<const CoverageCategory> CoverageCategories() { return kCategories; }

std::string ProcedureCode(std::string_view digits, bool d_codes) {
  return (d_codes ? "D" : "0") + std::string(digits);
}

// A file left out of this list would be neither checked for before creation nor removed after a
// failure.
std::vector<std::string> PracticeDatabaseFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const PracticeFile& f : PracticeFiles()) {
    files.push_back(platform::joinPath(folder, std::string(f.set_name) + ".dat"));
    files.push_back(platform::joinPath(folder, std::string(f.set_name) + ".idx"));
  }
  files.push_back(platform::joinPath(folder, kNumberFileName));
  return files;
}

std::string CreatePracticeDatabase(const std::string& folder_text) {
  if (folder_text.empty()) return "no folder given";
  // The folder is used as a plain prefix of the set names, so the slash must be there: "db" alone
  // would give "dbkv0268".
  const std::string folder = platform::withFinalSlash(folder_text);
  if (!platform::makeFolders(folder)) return "cannot make the folder " + folder;
  std::string there;
  // The loop runs to the end so that the message names every file in the way.
  for (const std::string& file : PracticeDatabaseFiles(folder)) {
    if (platform::nameTaken(file)) there += (there.empty() ? "" : ", ") + file;
  }
  if (!there.empty()) return "practice database files already exist: " + there;

  const int started = store::InitISAM(6, 50, 32);
  if (started != store::kOk && started != store::kAlreadyStarted)
    return "cannot start the record store (error " + std::to_string(started) + ")";
  std::string failure;
  for (const PracticeFile& f : PracticeFiles()) {
    store::FileSetDefinition def = f.definition(folder, false);
    if (int rc = detail::CreateEmptySet(def)) {
      failure =
          "cannot create " + std::string(def.file_name) + " (error " + std::to_string(rc) + ")";
      break;
    }
  }
  if (failure.empty() && CreateNumberFile(folder) != 0) failure = "cannot create the number file";
  // A store that was already running belongs to someone else in this process and must stay up.
  if (started == store::kOk) store::ShutISAM();
  if (!failure.empty()) {
    // Nothing was there before: everything there now is ours to take away.
    for (const std::string& file : PracticeDatabaseFiles(folder)) platform::removeFile(file);
  }
  return failure;
}

}  // namespace halv::practice
