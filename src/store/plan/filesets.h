// The plan database: twelve keyed record files in one directory. Their definitions are
// static data that an existing database depends on byte for byte (the engine compares
// record lengths, key layouts and index counts with the files when it opens them).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "store/isam.h"

namespace halv::plan {

using store::FileSetDefinition;

// Bare file names; the programs put the database directory in front at start-up.
inline constexpr std::string_view kLockFileName = "datalok";
inline constexpr std::string_view kNotes1FileName = "halv1";
inline constexpr std::string_view kNotes2FileName = "halv2";
inline constexpr std::string_view kCarrierFileName = "halvc";
inline constexpr std::string_view kEmployerFileName = "halve";
inline constexpr std::string_view kFeeScheduleFileName = "halvf";
inline constexpr std::string_view kManagedCarePlanFileName = "mcplan";
inline constexpr std::string_view kPlanCodeFileName = "mcpcode";
inline constexpr std::string_view kProcedureCodeFileName = "mcada";
inline constexpr std::string_view kModifierFileName = "mcmod";
inline constexpr std::string_view kAdministratorFileName = "mcadmin";
inline constexpr std::string_view kFeeLineFileName = "mcfee";

// Data file numbers. The indexes of a file are numbered file + 1, file + 2, ... in the
// order of its index list.
enum : int {
  kLockFile = 0,
  kEmployerFile = 1,
  kCarrierFile = 6,
  kFeeScheduleFile = 9,
  kNotes1File = 11,
  kNotes2File = 13,
  kManagedCarePlanFile = 15,
  kPlanCodeFile = 22,
  kProcedureCodeFile = 24,
  kModifierFile = 26,
  kAdministratorFile = 28,
  kFeeLineFile = 31,
};

// Key numbers.
enum : int {
  kEmployerPlanNumberKey = 2,      // Halvic plan number, unique
  kEmployerNameKey = 3,            // employer name, upper-cased, duplicates
  kEmployerCarrierCodeKey = 4,     // carrier code of the plan, duplicates
  kEmployerPolicyNumberKey = 5,    // policy/group number, duplicates
  kCarrierCodeKey = 7,             // carrier code, unique
  kCarrierNameKey = 8,             // carrier name, duplicates
  kFeeSchedulePlanNumberKey = 10,  // Halvic plan number, unique
  kNotes1Key = 12,                 // plan number + note number, unique
  kNotes2Key = 14,                 // plan number + note number, unique
  kManagedCarePlanIdKey = 16,      // Halvic managed-care plan id, unique
  kManagedCarePlanNameKey = 17,    // plan name, duplicates
  kManagedCarePlanNumberKey = 18,  // plan number, duplicates
  kManagedCareAdministratorIdKey = 19,
  kManagedCareCarrierIdKey = 20,
  kManagedCareAdministratorNameKey = 21,  // administrator name + plan id, unique
  kPlanCodeKey = 23,
  kProcedureCodeKey = 25,
  kModifierKey = 27,
  kAdministratorIdKey = 29,    // administrator or carrier id, unique
  kAdministratorNameKey = 30,  // administrator or carrier name, duplicates
  kFeeLinePlanIdKey = 32,      // plan id, duplicates
  kFeeLineProcedureCodeKey = 33,
  kFeeLineModifierKey = 34,
  kFeeLineKey = 35,  // plan id + procedure code + modifier, unique
};

inline constexpr std::size_t kPlanFileSetCount = 12;

// The twelve definitions in declaration order: "datalok", "halv1", "halv2", "halvc", "halve",
// "halvf", "mcplan", "mcpcode", "mcada", "mcmod", "mcadmin", "mcfee". Mutable: the engine
// writes `assigned_number`, the programs rewrite `file_name` (and the updater the lock file's
// mode). One instance per process.
std::array<FileSetDefinition, kPlanFileSetCount>& PlanFileSets();

// The bare name of definition i (independent of any directory put in front since).
std::string_view PlanFileSetBareName(std::size_t i);

// The definition with that bare name ("halve", "mcfee", ...); nullptr for any other name.
FileSetDefinition* FindPlanFileSet(std::string_view bare_name);

// Rewrites every file name to directory + bare name. The directory is used as given (the
// caller supplies the final separator). Returns false and changes nothing when a name would
// not fit the 260-character buffer with its terminator.
bool PrefixPlanFileNames(std::string_view directory);

// Restores every definition to its static values: bare names, modes, assigned number -1.
void ResetPlanFileSets();

// Called when OpenFileSets meets a set that refuses to open, with the set's bare name and the
// engine's code; a program installs one to tell the user what such a refusal means (the
// viewer: a database that must be rebuilt first). nullptr removes it. Returns the previous.
using OpenRefusedHandler = void (*)(std::string_view bare_name, int error);
OpenRefusedHandler SetOpenRefusedHandler(OpenRefusedHandler handler);

// The file sets one command needs, opened in the order given and closed again, every one
// of them, when this object goes out of scope. If one open fails, those already open are
// closed at once and `ok()` is false.
class OpenFileSets {
 public:
  OpenFileSets(std::initializer_list<std::string_view> bare_names);
  ~OpenFileSets();
  OpenFileSets(const OpenFileSets&) = delete;
  OpenFileSets& operator=(const OpenFileSets&) = delete;

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }  // the engine's code of the failed open (0 = all open)

 private:
  void closeAll();
  std::array<FileSetDefinition*, kPlanFileSetCount> open_{};
  std::size_t count_ = 0;
  int error_ = 0;
};

}  // namespace halv::plan
