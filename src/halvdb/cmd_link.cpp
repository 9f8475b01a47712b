// halvdb link insurance PLAN / halvdb link managed-care ID [--supplemental] [--missing-codes N]:
// adds or updates one plan in the practice system the way the viewer's "Add Plan to Kelvora"
// does: the plan's request into the interface file, the interface program "Hvlink" beside
// halvdb started with "Ins" (managed care: "MC", or "MCAS" with --supplemental), and the
// viewer's message for the result code it leaves. Exit 0 when the plan was added or updated
// (results 2 and 4), 1 otherwise.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "exchange/interface_file.h"
#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "platform/process.h"
#include "store/plan/filesets.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"

namespace halv::halvdb {
namespace {

using exchange::PlanKind;

// Runs Hvlink with `command_word` on the request in the interface file of `kind`, waits for
// it to end, and prints the viewer's message for the result it left.
int RunHvlink(PlanKind kind, const std::string& command_word) {
  const std::string hvlink = platform::siblingProgram("Hvlink");
  if (hvlink.empty()) return Fail("cannot tell the folder of halvdb, where Hvlink lives");
  const int pid = platform::startProgram(hvlink, {command_word});
  if (pid < 0) return Fail("cannot start " + hvlink);
  // The program's channel goes when it is done; the process ends right after.
  platform::waitForProgram(pid);

  const exchange::ResultMessage message =
      exchange::ResultMessageFor(kind, exchange::ReadResult(kind));
  std::printf("%.*s\n", static_cast<int>(message.text.size()), message.text.data());
  std::fflush(stdout);
  return message.success ? kExitOk : kExitFailure;
}

struct InsuranceOptions {
  std::string plan;
};

int RunLinkInsurance(const InsuranceOptions& options) {
  auto plan = std::make_unique<plan::InsurancePlan>();
  // The plan is loaded as the viewer loads it; the database is held only for the load.
  const int loaded =
      RunWithPlanFiles({"halve", "halvc", "halvf", "halv1", "halv2"}, "insurance plan", [&] {
        return LoadFailed("insurance", options.plan, plan::LoadInsurancePlan(*plan, options.plan));
      });
  if (loaded != kExitOk) return loaded;
  if (!plan->shown()) return Fail("insurance plan \"" + options.plan + "\" not found");
  if (exchange::WriteInsuranceRequest(*plan) != 1) return kExitFailure;
  return RunHvlink(PlanKind::Insurance, "Ins");
}

struct ManagedCareOptions {
  std::string id;
  bool supplemental = false;
  int missing_codes = 0;  // 0: never chosen, as in a viewer session that asked for none
};

// Whether any fee line's co-pay is a percentage of the listed fee.
bool UsesListedFee(const plan::ManagedCarePlan& p) {
  for (const plan::FeeLineSlot& line : p.fee_lines)
    if (line.fee.coPay().find("%LF") != std::string_view::npos) return true;
  return false;
}

int RunLinkManagedCare(const ManagedCareOptions& options) {
  auto plan = std::make_unique<plan::ManagedCarePlan>();
  const int loaded = RunWithPlanFiles(
      {plan::kManagedCarePlanFileName, plan::kPlanCodeFileName, plan::kProcedureCodeFileName,
       plan::kModifierFileName, plan::kAdministratorFileName, plan::kFeeLineFileName},
      "managed-care", [&] {
        return LoadFailed("managed-care", options.id, plan::LoadManagedCarePlan(*plan, options.id));
      });
  if (loaded != kExitOk) return loaded;
  if (!plan->shown()) return Fail("managed-care plan \"" + FieldOut(options.id) + "\" not found");
  // The viewer asks for a listed fee schedule here; halvdb cannot ask.
  if (UsesListedFee(*plan) && plan->plan.listedFeeSchedule() <= 0) {
    std::fprintf(stderr,
                 "halvdb: the plan has co-pays of the listed fee but no listed fee schedule; "
                 "those co-pays come out as 0 (choose one in the viewer's Add Plan to Kelvora)\n");
  }
  if (exchange::WriteManagedCareRequest(*plan, options.missing_codes) != 1) {
    const exchange::ResultMessage failed = exchange::ResultMessageFor(PlanKind::ManagedCare, 0);
    std::printf("%.*s\n", static_cast<int>(failed.text.size()), failed.text.data());
    return kExitFailure;
  }
  return RunHvlink(PlanKind::ManagedCare, options.supplemental ? "MCAS" : "MC");
}

Command SetupLink(CLI::App& app) {
  auto* sub =
      app.add_subcommand("link", "Add or update a plan in the practice system, as the viewer does");
  sub->require_subcommand(1);

  auto insurance = std::make_shared<InsuranceOptions>();
  auto* ins = sub->add_subcommand("insurance",
                                  "Add or update one insurance plan in Kelvora (through Hvlink)");
  AddPlanIdArgument(*ins, insurance->plan, "PLAN", "Halvic plan number");

  auto managed = std::make_shared<ManagedCareOptions>();
  auto* mc = sub->add_subcommand(
      "managed-care", "Add or update one managed-care plan in Kelvora (through Hvlink MC or MCAS)");
  AddPlanIdArgument(*mc, managed->id, "ID", "Halvic managed-care plan id (up to 7 characters)");
  mc->add_flag("--supplemental", managed->supplemental,
               "Add the supplemental payments to the fee schedule and payment table (MCAS)");
  mc->add_option("--missing-codes", managed->missing_codes,
                 "Kelvora fee schedule for codes without a co-pay, 1-999 (default: none)")
      ->check(CLI::Range(1, 999));

  return {sub, [ins, insurance, managed] {
            return ins->parsed() ? RunLinkInsurance(*insurance) : RunLinkManagedCare(*managed);
          }};
}

const CommandRegistrar kRegistrar{"link", SetupLink};

}  // namespace
}  // namespace halv::halvdb
