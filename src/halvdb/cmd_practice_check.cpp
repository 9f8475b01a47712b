// halvdb practice check | rebuild: the administrator's integrity check and repair of the
// practice database, as `halvdb check` and `halvdb rebuild --all` are for the plan database.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "halvdb/practice_commands.h"
#include "halvdb/session.h"
#include "platform/paths.h"
#include "practice/files.h"
#include "practice/journal.h"
#include "practice/kvrdb.h"
#include "store/check.h"
#include "store/isam.h"

namespace halv::halvdb {
namespace {

// Seconds the repair waits for an import at another workstation to end.
constexpr unsigned kRepairWaitMs = 30000;

std::string Location() {
  const std::string folder = PracticeFolder();
  if (folder.empty()) {
    Fail("no practice database location (use --practice DIR)");
    return {};
  }
  if (!platform::isFolder(folder)) {
    Fail("no practice database at " + folder);
    return {};
  }
  return platform::withFinalSlash(folder);
}

// Reads every set and changes nothing, not even a journal left behind (that is the repair's
// and the next session's work): it is reported.
int RunCheck() {
  const std::string folder = Location();
  if (folder.empty()) return kExitFailure;
  const int started = store::InitISAM(6, 64, 32);
  if (started != store::kOk && started != store::kAlreadyStarted)
    return Fail("cannot start the record store (error " + std::to_string(started) + ")");
  bool sound = true;
  if (practice::JournalPresent(folder)) {
    std::printf(
        "%s: an unfinished change waits to be rolled back (the next session or "
        "\"halvdb practice rebuild\" does it)\n",
        practice::kJournalFileName);
    sound = false;
  }
  for (const practice::PracticeFile& f : practice::PracticeFiles()) {
    const store::CheckResult result = store::CheckFileSet(f.definition(folder, true));
    if (result.sound())
      std::printf("%s (%s): ok, %ld records\n", f.set_name, f.description, result.live_records);
    for (const std::string& problem : result.problems)
      std::printf("%s (%s): %s\n", f.set_name, f.description, problem.c_str());
    sound = sound && result.sound();
  }
  if (started == store::kOk) store::ShutISAM();
  std::fflush(stdout);
  return sound ? kExitOk : kExitFailure;
}

// Rolls back an unfinished change and rebuilds every set, under the practice-wide lock.
int RunRebuild() {
  const std::string folder = Location();
  if (folder.empty()) return kExitFailure;
  std::string log;
  const int rc = practice::KDB_RepairDataBase(folder.c_str(), true, kRepairWaitMs, &log);
  std::fputs(log.c_str(), stdout);
  std::fflush(stdout);
  if (rc == practice::kKdbLocked)
    return Fail(
        "the practice database is busy with an import at another workstation; "
        "nothing was rebuilt");
  if (rc)
    return Fail("the practice database was not rebuilt completely (error " + std::to_string(rc) +
                ")");
  return kExitOk;
}

}  // namespace

Command SetupPracticeCheck(CLI::App& practice) {
  auto* sub =
      practice.add_subcommand("check", "Check every practice file set for damage; changes nothing");
  return {sub, [] { return RunCheck(); }};
}

Command SetupPracticeRebuild(CLI::App& practice) {
  auto* sub = practice.add_subcommand(
      "rebuild",
      "Roll back an unfinished change and rebuild every practice file set (nobody may be "
      "working in the practice database)");
  return {sub, [] { return RunRebuild(); }};
}

}  // namespace halv::halvdb
