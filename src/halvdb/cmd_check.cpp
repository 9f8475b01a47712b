// halvdb check [SET...]: the integrity check of file sets, holding the database shared as
// the viewer does. Changes nothing.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "store/check.h"
#include "store/plan/filesets.h"

namespace halv::halvdb {
namespace {

// Every set that can be named: the eleven data sets, then the lock file (data file only).
std::vector<std::string> CheckableSets() {
  std::vector<std::string> names(kDataSets.begin(), kDataSets.end());
  names.emplace_back(plan::kLockFileName);
  return names;
}

int RunCheck(const std::vector<std::string>& named) {
  const std::vector<std::string> names = named.empty() ? CheckableSets() : named;
  Session session(Access::Read);
  if (!session.ok()) return kExitFailure;

  bool all_sound = true;
  for (const std::string& name : names) {
    const store::CheckResult result = store::CheckFileSet(*plan::FindPlanFileSet(name));
    if (result.sound()) std::printf("%s: ok\n", name.c_str());
    for (const std::string& problem : result.problems) {
      std::printf("%s: %s\n", name.c_str(), problem.c_str());
    }
    all_sound = all_sound && result.sound();
  }
  std::fflush(stdout);
  return all_sound ? kExitOk : kExitFailure;
}

Command SetupCheck(CLI::App& app) {
  auto names = std::make_shared<std::vector<std::string>>();
  auto* sub =
      app.add_subcommand("check", "Check file sets for damage (all of them when none is named)");
  sub->add_option("SET", *names, "File sets to check, such as halve or datalok")
      ->check(CLI::IsMember(CheckableSets()));
  return {sub, [names] { return RunCheck(*names); }};
}

const CommandRegistrar kRegistrar{"check", SetupCheck};

}  // namespace
}  // namespace halv::halvdb
