// halvdb rebuild SET... | --all: the engine's rebuild of file sets, holding the database
// exclusively as the updater does.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/statuslog.h"

namespace halv::halvdb {
namespace {

struct RebuildOptions {
  std::vector<std::string> sets;
  bool all = false;
};

// Stage texts (event 109) as "<set>: <text>"; the record counts are not shown.
void ShowStage(long, int event, const char* text, void* context) {
  if ((event & 0xFF) != 109 || text == nullptr) return;
  std::printf("%s: %s\n", static_cast<const std::string*>(context)->c_str(), text);
  std::fflush(stdout);
}

std::uintmax_t StatusLogSize() {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(store::kStatusLogName, ec);
  return ec ? 0 : size;
}

// The listing of rejected keys is named only in the engine's status log: the entry that
// follows the data file's name among the entries written since `from`. Empty when not found.
std::string RejectedKeysListing(std::uintmax_t from, const std::string& data_file) {
  std::ifstream log(store::kStatusLogName, std::ios::binary);
  if (!log) return {};
  log.seekg(static_cast<std::streamoff>(from));
  std::vector<std::string> messages;  // entries are a time stamp line, then "\t" + message
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line[0] == '\t') messages.push_back(line.substr(1));
  }
  std::string listing;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    if (messages[i] == data_file) listing = messages[i + 1];
  }
  return listing;
}

int RunRebuild(const RebuildOptions& options) {
  std::vector<std::string> names(options.sets);
  if (options.all) names.assign(kDataSets.begin(), kDataSets.end());

  Session session(Access::Write);
  if (!session.ok()) return kExitFailure;

  bool all_rebuilt = true;
  for (const std::string& name : names) {
    plan::FileSetDefinition& set = *plan::FindPlanFileSet(name);
    store::SetRebuildProgress(ShowStage, 1000000, const_cast<std::string*>(&name));
    const std::uintmax_t log_size = StatusLogSize();
    const int rc = store::RebuildFileSet(set);
    if (rc == store::kOk) {
      std::printf("%s: rebuilt\n", name.c_str());
    } else if (rc == store::kRebuildRejected) {
      std::string listing = RejectedKeysListing(log_size, std::string(set.file_name) + ".dat");
      if (listing.empty()) listing = std::string("the status log ") + store::kStatusLogName;
      std::printf("%s: %d, rejected keys listed in %s\n", name.c_str(), rc, listing.c_str());
    } else {
      std::printf("%s: error %d\n", name.c_str(), rc);
    }
    all_rebuilt = all_rebuilt && rc == store::kOk;
  }
  store::SetRebuildProgress(nullptr, 1);
  std::fflush(stdout);
  return all_rebuilt ? kExitOk : kExitFailure;
}

Command SetupRebuild(CLI::App& app) {
  auto options = std::make_shared<RebuildOptions>();
  auto* sub =
      app.add_subcommand("rebuild", "Rebuild file sets (data file repaired, indexes built anew)");
  auto* sets =
      sub->add_option("SET", options->sets, "File sets to rebuild, such as halve or mcfee")
          ->check(CLI::IsMember(std::vector<std::string>(kDataSets.begin(), kDataSets.end())));
  auto* all = sub->add_flag("--all", options->all,
                            "The eleven sets of the updater's All Files rebuild, in its order");
  sets->excludes(all);
  sub->require_option(1);
  return {sub, [options] { return RunRebuild(*options); }};
}

const CommandRegistrar kRegistrar{"rebuild", SetupRebuild};

}  // namespace
}  // namespace halv::halvdb
