// The managed care update run: applies an unpacked managed care package (deletion lists,
// then ADA codes, modifiers, administrators, plans, fees and plan codes) to the six managed
// care files of the plan database, and copies each administrator's name into its plans.
// The engine is started, the file names carry the database folder and the lock file is held
// by the caller (OpenPlanDatabase for the updater).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "updater/run_result.h"

namespace halv::updater {

// Caption of every message of the run, and title of its progress window.
inline constexpr std::string_view kManagedCareUpdateCaption = "Kelvora Halvic Managed Care Update";

// Update record sizes: the database record's leading bytes and 2 bytes never looked at.
inline constexpr std::size_t kProcedureCodeUpdateSize = 39;   // all 37 bytes of "mcada"
inline constexpr std::size_t kModifierUpdateSize = 16;        // all 14 bytes of "mcmod"
inline constexpr std::size_t kAdministratorUpdateSize = 169;  // all 167 bytes of "mcadmin"
inline constexpr std::size_t kPlanUpdateSize = 384;           // bytes 0-381 of "mcplan"
inline constexpr std::size_t kFeeLineUpdateSize = 35;         // all 33 bytes of "mcfee"
inline constexpr std::size_t kPlanCodeUpdateSize = 118;       // all 116 bytes of "mcpcode"
// Deletion list entries: the key and 2 bytes.
inline constexpr std::size_t kPlanDeletionSize = 9;           // plan id
inline constexpr std::size_t kPlanCodeDeletionSize = 8;       // plan code
inline constexpr std::size_t kAdministratorDeletionSize = 9;  // administrator id

// The single files of the ADA codes and modifiers (counted as families, read as one file),
// the numbered families, and the deletion lists in the order they are applied.
inline constexpr std::string_view kProcedureCodeFamily = "ada";
inline constexpr std::string_view kModifierFamily = "modifier";
inline constexpr std::string_view kProcedureCodeUpdateFile = "ada.001";
inline constexpr std::string_view kModifierUpdateFile = "modifier.001";
inline constexpr std::string_view kAdministratorFamily = "admin";
inline constexpr std::string_view kPlanFamily = "plans";
inline constexpr std::string_view kFeeLineFamily = "fee";
inline constexpr std::string_view kPlanCodeFamily = "pcode";
inline constexpr std::string_view kPlanDeletionList = "delplan.001";
inline constexpr std::string_view kPlanCodeDeletionList = "delcode.001";
inline constexpr std::string_view kAdministratorDeletionList = "deladmin.001";

// The package flag: a full package ("mcfc", "MCFULL.EXE") or an update package ("mcmc",
// "MCUPDATE.EXE"). An update package counts its plan records twice.
enum class ManagedCarePackage { Full = 0, Update = 1 };

// What became of a run; the run itself reports only to the user.
struct ManagedCareUpdateReport {
  bool files_opened = false;  // the six files and the progress window were up
  bool stopped = false;       // the user confirmed a stop
  bool failed = false;        // a fault of the files ended the run (the user was told)
  bool done = false;          // "Done!" was shown
};

// The run on the unpack folder ("/" added when missing).
void RunManagedCareUpdate(std::string_view folder, ManagedCarePackage package,
                          ManagedCareUpdateReport* report = nullptr);

// Whether the folder holds anything of a managed care update set: one of the single files
// or deletion lists, or a member of a numbered family, that opens as an update file. The
// package markers stand for this where the package comes on diskettes or in a folder; a
// folder unpacked by other means has no marker, so this is what tells a set from a wrong
// folder.
bool HoldsManagedCareUpdate(std::string_view folder);

// Whether `name` is one the run reads: "ada.001", "modifier.001", a deletion list, or a
// member 001 to 999 of the administrator, plan, fee or plan code family, in any case.
bool IsManagedCareUpdateFileName(std::string_view name);

// Counts the records of the set into records remaining (line 1 "Counting the records...").
// False when the user stopped.
bool CountManagedCareRecords(const std::string& folder, ManagedCarePackage package);

// The managed care deletion lists "delplan.001", "delcode.001", "deladmin.001", given the
// unpack folder with its final "/": Finished, or Stopped when the user stopped. The six
// files are open.
StepResult ApplyManagedCareDeletions(const std::string& folder);

// The loaders, given the unpack folder with its final "/": Finished at their end, Stopped
// when the user stopped. The six files are open.
//
// ADA codes and modifiers replace their table whole. The stored table is cleared only when
// "ada.001" (or "modifier.001") opens and holds at least one whole record: a package that
// does not bring the file, or brings it empty, leaves the table as it is.
StepResult LoadProcedureCodeFile(const std::string& folder);
StepResult LoadModifierFile(const std::string& folder);
StepResult LoadAdministratorFiles(const std::string& folder);
// Plans: added or replaced (the plan number normalised, the listed fee schedule kept for a
// replaced plan), every fee of a written plan deleted.
StepResult LoadPlanFiles(const std::string& folder);
StepResult LoadFeeLineFiles(const std::string& folder);
StepResult LoadPlanCodeFiles(const std::string& folder);

// The administrator-name pass: every plan, in administrator order, gets the name of its
// administrator when that has a name other than the one the plan holds.
StepResult UpdateAdministratorNames();

}  // namespace halv::updater
