// halvdb practice create [--sample] [--cdt2]: a new practice database at the location the
// settings give (or --practice DIR), empty or filled as an office would have it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "halvdb/practice_commands.h"
#include "halvdb/session.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "practice/database.h"
#include "practice/kvrdb.h"
#include "practice/sample.h"

namespace halv::halvdb {
namespace {

struct CreateOptions {
  bool sample = false;
  bool cdt2 = false;
};

int RunCreate(const CreateOptions& options) {
  const std::string folder = PracticeFolder();
  if (folder.empty()) return Fail("no practice database location (use --practice DIR)");
  if (std::string error = practice::CreatePracticeDatabase(folder); !error.empty())
    return Fail(error + "; nothing created");
  std::printf("created practice database in %s\n", platform::withFinalSlash(folder).c_str());
  if (!options.sample) return kExitOk;

  practice::PracticeSampleSummary summary;
  const std::string error = practice::FillPracticeSample(folder, !options.cdt2, &summary);
  practice::KDB_CloseDataBase();
  if (!error.empty()) {
    // A half-filled sample is of no use to anybody: the new database goes again.
    for (const std::string& file : practice::PracticeDatabaseFiles(folder))
      platform::removeFile(file);
    return Fail("sample: " + error + "; the new database was removed");
  }
  std::printf(
      "sample: %d procedure codes (%s form), %d fee schedules with %d fees, %d plans with %d "
      "coverage and %d payment table records\n",
      summary.procedure_codes, options.cdt2 ? "0" : "D", summary.fee_schedules, summary.fees,
      summary.plans, summary.coverage, summary.payments);
  return kExitOk;
}

}  // namespace

Command SetupPracticeCreate(CLI::App& practice) {
  auto options = std::make_shared<CreateOptions>();
  auto* sub = practice.add_subcommand("create", "Create a new, empty practice database");
  auto* sample = sub->add_flag("--sample", options->sample,
                               "Fill it as an office would have it: procedure codes, fee "
                               "schedules 1-3, a few plans");
  sub->add_flag("--cdt2", options->cdt2, "Procedure codes in the older \"0\" form (with --sample)")
      ->needs(sample);
  return {sub, [options] { return RunCreate(*options); }};
}

}  // namespace halv::halvdb
