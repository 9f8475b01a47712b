// halvdb link insurance PLAN: adds or updates one insurance plan in the practice system the
// way the viewer's "Add Plan to Kelvora" does: the plan's request into the interface file,
// the interface program "Hvlink" beside halvdb started with "Ins", and the viewer's message
// for the result code it leaves. Exit 0 when the plan was added or updated (results 2 and
// 4), 1 otherwise.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "export/interface_file.h"
#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "link/core/channel.h"
#include "platform/process.h"
#include "store/plan/insurance_plan.h"

namespace halv::halvdb {
namespace {

struct LinkOptions {
  std::string plan;
};

int RunLinkInsurance(const LinkOptions& options) {
  auto plan = std::make_unique<plan::InsurancePlan>();
  // The plan is loaded as the viewer loads it; the database is held only for the load.
  const int loaded = RunWithPlanFiles({"halve", "halvc", "halvf", "halv1", "halv2"},
                                      "insurance plan", [&] {
                                        plan::LoadInsurancePlan(*plan, options.plan);
                                        return kExitOk;
                                      });
  if (loaded != kExitOk) return loaded;
  if (!plan->shown()) return Fail("insurance plan \"" + options.plan + "\" not found");
  if (exchange::WriteInsuranceRequest(*plan) != 1) return kExitFailure;

  const std::string hvlink = platform::siblingProgram("Hvlink");
  const int pid = platform::startProgram(hvlink, {"Ins"});
  if (pid < 0) return Fail("cannot start " + hvlink);
  // The program's channel goes when it is done; the process ends right after.
  platform::waitForProgram(pid);

  const int code = exchange::ReadResult(exchange::PlanKind::Insurance);
  const exchange::ResultMessage message =
      exchange::ResultMessageFor(exchange::PlanKind::Insurance, code);
  std::printf("%.*s\n", static_cast<int>(message.text.size()), message.text.data());
  std::fflush(stdout);
  return message.success ? kExitOk : kExitFailure;
}

Command SetupLink(CLI::App& app) {
  auto options = std::make_shared<LinkOptions>();
  auto* sub = app.add_subcommand("link", "Add or update a plan in the practice system, as the viewer does");
  sub->require_subcommand(1);
  auto* insurance =
      sub->add_subcommand("insurance", "Add or update one insurance plan in Kelvora (through Hvlink)");
  AddPlanIdArgument(*insurance, options->plan, "PLAN", "Halvic plan number");
  return {sub, [options] { return RunLinkInsurance(*options); }};
}

const CommandRegistrar kRegistrar{"link", SetupLink};

}  // namespace
}  // namespace halv::halvdb
