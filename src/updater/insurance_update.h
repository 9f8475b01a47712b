// The insurance update run: applies an update set (deletion lists, then employers,
// carriers, fee schedules and both kinds of notes) to the five insurance files of the plan
// database. The engine is started, the file names carry the database folder and the lock
// file is held by the caller (OpenPlanDatabase).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "updater/run_result.h"

namespace halv::updater {

// Caption of every message of the run, and title of its progress window.
inline constexpr std::string_view kInsuranceUpdateCaption = "Kelvora Halvic Insurance Update";
inline constexpr std::string_view kNoValidUpdateText =
    "A valid database for the Halvic update cannot be found.";

// Update record sizes: the database record's leading bytes and 2 bytes never looked at.
inline constexpr std::size_t kEmployerUpdateSize = 284;     // bytes 0-281 of "halve"
inline constexpr std::size_t kCarrierUpdateSize = 138;      // bytes 0-135 of "halvc"
inline constexpr std::size_t kFeeScheduleUpdateSize = 885;  // bytes 0-882 of "halvf"
inline constexpr std::size_t kNotes1UpdateSize = 46;        // bytes 0-43 of "halv1"
inline constexpr std::size_t kNotes2UpdateSize = 59;        // bytes 0-56 of "halv2"
inline constexpr std::size_t kDeletionEntrySize = 9;        // plan number and 2 bytes

// Family base names ("emplr.001" ...) and the insurance deletion lists, applied in this order.
inline constexpr std::string_view kEmployerFamily = "emplr";
inline constexpr std::string_view kCarrierFamily = "carr";
inline constexpr std::string_view kFeeScheduleFamily = "feesch";
inline constexpr std::string_view kNotes1Family = "notes1";
inline constexpr std::string_view kNotes2Family = "notes2";
inline constexpr std::string_view kDeletePurList = "delete.pur";
inline constexpr std::string_view kDeleteOldList = "delete.old";

struct InsuranceUpdateOptions {
  // The update folder holds no "DISK.ID" (the set may be sent on to the practice system).
  bool practice_refresh_allowed = false;
  // The user asked for the practice refresh.
  bool practice_refresh_wanted = false;
  // The practice refresh step, given the update folder: Finished, or Stopped when the user
  // stopped. Without it no refresh can run and the run behaves as when it is not allowed
  // (employers counted once, no refresh step).
  std::function<StepResult(const std::string& folder)> practice_refresh;
};

// What became of a run, beyond its result.
struct InsuranceUpdateReport {
  bool files_opened = false;  // the five files and the progress window were up
  bool stopped = false;       // the user confirmed a stop
  bool failed = false;        // a fault of the files ended the run (the user was told)
  bool done = false;          // "Done!" was shown
};

// The run: NoValidUpdate when the update folder holds no insurance update record at all
// (the user was told "A valid database for the Halvic update cannot be found."), else Ended
// (also when stopped or when the files could not be opened).
UpdateResult RunInsuranceUpdate(std::string_view folder, const InsuranceUpdateOptions& options = {},
                                InsuranceUpdateReport* report = nullptr);

// Counts the records of the set into records remaining (line 1 "Counting the records...").
// The employer quotient counts twice when `employers_twice`. False when the user stopped.
bool CountInsuranceRecords(const std::string& folder, bool employers_twice);

// Deletes the fee schedule and all first and second notes of the plan (the first 7 bytes of
// `plan_number`). The insurance files are open.
void RemovePlanDependents(std::string_view plan_number);

// The family loaders, given the update folder (with its final "/"): Finished when the family was
// read to its end, Stopped when the user stopped the run.
StepResult LoadEmployerFiles(const std::string& folder);
StepResult LoadCarrierFiles(const std::string& folder);
StepResult LoadFeeScheduleFiles(const std::string& folder);
StepResult LoadNotes1Files(const std::string& folder);
StepResult LoadNotes2Files(const std::string& folder);

// The insurance deletion lists "delete.pur" then "delete.old": Finished, or Stopped when stopped.
StepResult ApplyInsuranceDeletions(const std::string& folder);

}  // namespace halv::updater
