// halvdb convert [--yes]: the updater's previous-format conversion ("55to60") on the database
// folder. The old insurance files are copied into sets of the current format; on any failure
// the old files are put back as they were.
//
// The conversion first asks the user to make sure there is a backup. Nobody can answer that
// here, so without --yes the warning goes to stderr and nothing is changed (exit 1). Exit
// codes: 0 when converted or already current, 128 + the signal when Ctrl-C (SIGINT) or
// SIGTERM stopped it (the old files are back then), 1 otherwise.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "common/ui.h"
#include "halvdb/registry.h"
#include "halvdb/run_ui.h"
#include "halvdb/session.h"
#include "store/plan/database.h"
#include "updater/conversion.h"

namespace halv::halvdb {
namespace {

struct ConvertOptions {
  bool yes = false;
};

// Closes what OpenPlanDatabase opened, on every way out.
struct DatabaseGuard {
  ~DatabaseGuard() { plan::ClosePlanDatabase(); }
};

void PrintCounts(const updater::ConversionReport& report) {
  for (const updater::ConvertedSet& set : report.sets) {
    std::printf("%s: %ld records copied, %ld deleted and %ld partial records passed over\n",
                set.set.c_str(), set.copied, set.deleted, set.partial);
  }
}

int RunConvert(const ConvertOptions& options) {
  // As the updater's conversion run: the probe is the employer file, no lock file is held.
  if (!plan::OpenPlanDatabase(plan::ProgramKind::UpdaterConversion, DatabaseFolder()))
    return kExitFailure;
  DatabaseGuard guard;
  if (!options.yes && !updater::DatabaseIsCurrent()) {
    userInterface().message(updater::kConversionCaption, updater::kBackupWarningText, Icon::Warning,
                            Buttons::Ok);
    return Fail("nothing converted; run again with --yes once the backup is made");
  }

  updater::ConversionReport report;
  int result;
  int stop_signal;
  {
    ScopedRunTextUi ui;
    result = updater::RunConversion(&report);
    std::fflush(stdout);
    stop_signal = ui.stopSignal();
  }
  PrintCounts(report);
  switch (report.outcome) {
    case updater::ConversionOutcome::AlreadyCurrent:
      std::printf("the database is of the current format already; nothing converted\n");
      return kExitOk;
    case updater::ConversionOutcome::Converted:
      // The conversion makes no managed care files; the programs refuse a database without
      // them.
      std::printf("converted; the managed care files still have to come from an installation\n");
      return result == 1 ? kExitOk : kExitFailure;
    case updater::ConversionOutcome::Stopped:
      Fail("conversion stopped; the old files are back in place");
      return stop_signal != 0 ? ExitCodeForSignal(stop_signal) : kExitFailure;
    case updater::ConversionOutcome::EarlierFilesLeft:
      return Fail("conversion not started: " + report.failure);
    case updater::ConversionOutcome::Failed:
      break;
  }
  std::string text = "conversion failed: " + report.failure;
  text += report.files_aside.empty() ? "; the old files are back in place"
                                     : "; some old files could not be put back (see above)";
  return Fail(text);
}

Command SetupConvert(CLI::App& app) {
  auto options = std::make_shared<ConvertOptions>();
  auto* sub = app.add_subcommand(
      "convert",
      "Convert a database of the previous format (5.x) to the current one, as \"halvupd 55to60\"");
  sub->add_flag("--yes", options->yes,
                "Go on past the warning to make a backup first (it cannot be answered here)");
  return {sub, [options] { return RunConvert(*options); }};
}

const CommandRegistrar kRegistrar{"convert", SetupConvert};

}  // namespace
}  // namespace halv::halvdb
