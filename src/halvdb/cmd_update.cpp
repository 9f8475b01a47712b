// halvdb update --insurance FOLDER [--refresh] | --managed-care FOLDER [--full]: the
// updater's update runs on the database, without windows. --refresh adds the practice refresh
// (the interface program "Hvlink" beside halvdb takes every plan of the set that the practice
// system holds), unless the folder holds a "DISK.ID". The database is held exclusively, as the
// updater holds it. Messages of the run come out as "caption: text" on stderr, progress on stdout;
// nobody is asked whether to stop.
//
// Exit codes: 0 after "Done!", 2 when the folder holds no valid update ("A valid database
// for the Halvic update cannot be found."), 128 + the signal when Ctrl-C (SIGINT) or SIGTERM
// stopped the run (run_ui.h), 1 otherwise (database in use, files that cannot be opened or
// read or written).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "common/ui.h"
#include "halvdb/registry.h"
#include "halvdb/run_ui.h"
#include "halvdb/session.h"
#include "platform/folder_files.h"
#include "platform/paths.h"
#include "updater/insurance_update.h"
#include "updater/managed_care_update.h"
#include "updater/practice_refresh.h"
#include "updater/update_source.h"

namespace halv::halvdb {
namespace {

// The exit code of a run that found nothing to apply.
constexpr int kExitNoValidUpdate = 2;

struct UpdateCommandOptions {
  std::string insurance;     // update folder of an insurance set
  std::string managed_care;  // folder of an unpacked managed care package
  bool full = false;         // the managed care package is a full package
  bool refresh = false;      // refresh the plans the practice system holds
};

// A set that came on numbered disks ("DISK.ID" in the folder) is never sent on to the
// practice system. As in the updater, the name counts only spelt exactly so: a "disk.id"
// does not stop the refresh.
bool RefreshAllowed(const std::string& folder) {
  const auto listed = platform::listRegularFiles(folder);
  return !listed ||
         std::find(listed->begin(), listed->end(), updater::kNoRefreshMarker) == listed->end();
}

int RunInsurance(const std::string& folder, bool refresh) {
  updater::InsuranceUpdateReport report;
  updater::InsuranceUpdateOptions options;
  if (refresh) {
    options.practice_refresh_allowed = RefreshAllowed(folder);
    options.practice_refresh_wanted = true;
    options.practice_refresh = [](const std::string& f) { return updater::RunPracticeRefresh(f); };
  }
  if (updater::RunInsuranceUpdate(folder, options, &report) == updater::UpdateResult::NoValidUpdate)
    return kExitNoValidUpdate;
  return report.done ? kExitOk : kExitFailure;
}

int RunManagedCare(const std::string& folder, bool full) {
  // Without package markers, a folder with no managed care update file in it is what tells
  // a wrong folder from a set.
  if (!updater::HoldsManagedCareUpdate(folder)) {
    userInterface().message(updater::kManagedCareUpdateCaption, updater::kNoValidUpdateText,
                            Icon::Error, Buttons::Ok);
    return kExitNoValidUpdate;
  }
  updater::ManagedCareUpdateReport report;
  updater::RunManagedCareUpdate(
      folder, full ? updater::ManagedCarePackage::Full : updater::ManagedCarePackage::Update,
      &report);
  return report.done ? kExitOk : kExitFailure;
}

int RunUpdate(const UpdateCommandOptions& options) {
  Session session(Access::Write);
  if (!session.ok()) return kExitFailure;
  int code;
  {
    ScopedRunTextUi ui;
    code = options.insurance.empty() ? RunManagedCare(options.managed_care, options.full)
                                     : RunInsurance(options.insurance, options.refresh);
    std::fflush(stdout);
    if (code != kExitOk && ui.stopSignal() != 0) code = ExitCodeForSignal(ui.stopSignal());
  }
  return code;
}

CLI::Validator NonEmptyFolder() {
  return CLI::Validator(
      [](std::string& value) {
        return value.empty() ? std::string("an empty folder name") : std::string();
      },
      "FOLDER");
}

Command SetupUpdate(CLI::App& app) {
  auto options = std::make_shared<UpdateCommandOptions>();
  auto* sub =
      app.add_subcommand("update", "Apply an update set to the database, as the updater does");
  // One kind of update per run.
  auto* kind = sub->add_option_group("kind", "The kind of update set (exactly one)");
  auto* insurance =
      kind->add_option("--insurance", options->insurance,
                       "Folder of an insurance update set (emplr.001, carr.001, ..., delete.pur)")
          ->type_name("FOLDER")
          ->check(NonEmptyFolder());
  auto* managed_care =
      kind->add_option(
              "--managed-care", options->managed_care,
              "Folder of an unpacked managed care set (ada.001, plans.001, ..., delplan.001)")
          ->type_name("FOLDER")
          ->check(NonEmptyFolder());
  kind->require_option(1);
  sub->add_flag("--refresh", options->refresh,
                "After the insurance run, refresh the plans the practice system holds "
                "(through Hvlink)")
      ->needs(insurance);
  sub->add_flag("--full", options->full,
                "The managed care set is a full package (plans count once), not an update package")
      ->needs(managed_care);
  // --full is a flag of its own: it stands anywhere but between --managed-care and its
  // folder, which would take it for the folder's name.
  sub->footer(
      "Forms:\n"
      "  halvdb update --insurance FOLDER [--refresh]\n"
      "  halvdb update --managed-care FOLDER          (an update package)\n"
      "  halvdb update --managed-care FOLDER --full   (a full package)");
  return {sub, [options] { return RunUpdate(*options); }};
}

const CommandRegistrar kRegistrar{"update", SetupUpdate};

}  // namespace
}  // namespace halv::halvdb
