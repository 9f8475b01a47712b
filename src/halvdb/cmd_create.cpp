// halvdb create: a new, empty database (the twelve file sets) in the database folder.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "platform/paths.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"

namespace halv::halvdb {
namespace {

// Shuts the engine down on every way out.
struct EngineGuard {
  ~EngineGuard() { store::ShutISAM(); }
};

int RunCreate() {
  const std::string folder = DatabaseFolder();
  // Our choice: the database folder is the administrator's to make. Its owner, group and
  // mode decide which users of which workstations reach the database, and halvdb cannot
  // guess them; so a missing folder is named plainly instead of being made.
  if (!folder.empty() && !platform::isFolder(folder)) {
    return Fail("cannot create the database: " + folder +
                (platform::nameTaken(folder) ? " is not a folder" : " does not exist"));
  }
  if (!plan::StartPlanEngine(plan::ProgramKind::Updater)) return kExitFailure;
  EngineGuard engine;
  if (!plan::UsePlanDatabaseDirectory(plan::ProgramKind::Updater, folder)) return kExitFailure;

  plan::CreatedDatabase created = plan::CreatePlanDatabase();
  if (!created.existing.empty()) {
    std::string present;
    for (const std::string& file : created.existing)
      present += (present.empty() ? "" : ", ") + file;
    return Fail("database files already exist: " + present + "; nothing created");
  }
  if (!created.ok()) {
    return Fail("cannot create " + created.failed_set + " (error " + std::to_string(created.error) +
                "); nothing was created");
  }
  std::printf("created %zu file sets in %s\n", plan::kPlanFileSetCount,
              platform::withFinalSlash(folder).c_str());
  return kExitOk;
}

Command SetupCreate(CLI::App& app) {
  auto* sub = app.add_subcommand(
      "create",
      "Create the twelve file sets of a new, empty database in an existing folder (refused if "
      "any file exists)");
  return {sub, [] { return RunCreate(); }};
}

const CommandRegistrar kRegistrar{"create", SetupCreate};

}  // namespace
}  // namespace halv::halvdb
