// halvdb create: a new, empty database (the twelve file sets) in the database folder.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"

namespace halv::halvdb {
namespace {

using plan::FileSetDefinition;

// Shuts the engine down on every way out.
struct EngineGuard {
  ~EngineGuard() { store::ShutISAM(); }
};

// The files a set consists of: its data file, and its index file when it has indexes.
std::vector<std::string> FilesOf(const FileSetDefinition& set) {
  std::vector<std::string> files{std::string(set.file_name) + ".dat"};
  if (set.index_count > 0) files.push_back(std::string(set.file_name) + ".idx");
  return files;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // Anything by that name counts, a folder or a dangling link included.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

int RunCreate() {
  const std::string folder = DatabaseFolder();
  if (!plan::StartPlanEngine(plan::ProgramKind::Updater)) return kExitFailure;
  EngineGuard engine;
  if (!plan::UsePlanDatabaseDirectory(plan::ProgramKind::Updater, folder)) return kExitFailure;

  auto& sets = plan::PlanFileSets();
  std::string present;
  for (const FileSetDefinition& set : sets) {
    for (const std::string& file : FilesOf(set)) {
      if (Exists(file)) present += (present.empty() ? "" : ", ") + file;
    }
  }
  if (!present.empty())
    return Fail("database files already exist: " + present + "; nothing created");

  // The lock file comes last: until it exists no program can hold the database, so nobody
  // works on a database that is only partly there.
  std::vector<FileSetDefinition*> order;
  for (std::size_t i = 1; i < sets.size(); ++i) order.push_back(&sets[i]);
  order.push_back(&sets[0]);

  std::vector<FileSetDefinition*> made;  // sets with files this run created
  for (FileSetDefinition* set : order) {
    int rc = store::CreateFileSet(*set);
    // The set's files did not exist a moment ago: whatever of them exists now was made by
    // this run, unless the engine found them there (19: another create at the same moment).
    if (rc != store::kFileExists) made.push_back(set);
    if (rc == 0) rc = store::CloseFileSet(*set);
    if (rc != 0) {
      for (FileSetDefinition* m : made) {
        store::CloseFileSet(*m);
        for (const std::string& file : FilesOf(*m)) platform::removeFile(file);
      }
      return Fail("cannot create " + std::string(set->file_name) + " (error " + std::to_string(rc) +
                  "); nothing was created");
    }
  }
  std::printf("created %zu file sets in %s\n", sets.size(),
              platform::withFinalSlash(folder).c_str());
  return kExitOk;
}

Command SetupCreate(CLI::App& app) {
  auto* sub = app.add_subcommand(
      "create",
      "Create the twelve file sets of a new, empty database (refused if any file exists)");
  return {sub, [] { return RunCreate(); }};
}

const CommandRegistrar kRegistrar{"create", SetupCreate};

}  // namespace
}  // namespace halv::halvdb
