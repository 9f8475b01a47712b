// halvdb export insurance PLAN [--out FILE]
// halvdb export managed-care ID [--missing-codes N] [--out FILE]
// Writes the plan's request into the interface file exactly as the viewer's Add Plan to
// Kelvora does (the same writer), without starting Hvlink. Default: the interface file of the
// kind in KELVORA_HOME.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "exchange/interface_file.h"
#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "store/plan/filesets.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"

namespace halv::halvdb {
namespace {

// Turns one parsed command line into one request file on disk. SetupExport binds the command line
// to an ExportOptions per subcommand, and the action it returns picks the run function for the
// subcommand that was given. That function loads the plan, settles the path with Target, calls the
// exchange writer and lets Written turn the writer's result into an exit code. The insurance side
// has no option for missing_codes and does not read it.
struct ExportOptions {
  std::string id;
  std::string out;
  int missing_codes = 0;
};

// Reports the written file; the writer has shown its own message when it failed.
int Written(int ok, std::string_view what, const std::string& id, const std::string& path) {
  // The writers return 1 for success and 0 for failure, the reverse of a process exit code, so the
  // value cannot be passed on as it is.
  if (ok != 1) return kExitFailure;
  // "%s" needs a terminated string, which a string_view does not promise, hence the copy; the
  // temporary lives until printf returns.
  std::printf("wrote the %s request of plan %s to %s\n", std::string(what).c_str(),
              FieldOut(id).c_str(), path.c_str());
  return kExitOk;
}

std::string Target(const ExportOptions& options, exchange::PlanKind kind) {
  return options.out.empty() ? exchange::InterfaceFilePath(kind) : options.out;
}

int RunExportInsurance(const ExportOptions& options) {
  return WithLoadedPlan<plan::InsurancePlan>(
      {plan::kEmployerFileName, plan::kCarrierFileName, plan::kFeeScheduleFileName,
       plan::kNotes1FileName, plan::kNotes2FileName},
      "insurance", options.id, plan::LoadInsurancePlan, [&](plan::InsurancePlan& p) {
        // The path is settled here rather than left to the writer's own default, so that the
        // success line can name the file.
        const std::string path = Target(options, exchange::PlanKind::Insurance);
        return Written(exchange::WriteInsuranceRequest(p, path), "insurance", options.id, path);
      });
}

int RunExportManagedCare(const ExportOptions& options) {
  return WithLoadedPlan<plan::ManagedCarePlan>(
      {plan::kManagedCarePlanFileName, plan::kPlanCodeFileName, plan::kProcedureCodeFileName,
       plan::kModifierFileName, plan::kAdministratorFileName, plan::kFeeLineFileName},
      "managed-care", options.id, plan::LoadManagedCarePlan, [&](plan::ManagedCarePlan& p) {
        const std::string path = Target(options, exchange::PlanKind::ManagedCare);
        // The missing-codes schedule goes into the request as given, and 0 stands for none chosen.
        // The other settings are read by the writer itself at this moment.
        return Written(exchange::WriteManagedCareRequest(p, options.missing_codes, path),
                       "managed-care", options.id, path);
      });
}

Command SetupExport(CLI::App& app) {
  auto* sub = app.add_subcommand(
      "export", "Write a plan's request into its interface file as the viewer does");
  // Exactly one subcommand must be given; the action below relies on this when it takes "not
  // insurance" to mean managed care.
  sub->require_subcommand(1);

  // CLI11 fills these fields during parsing, after this function has returned, so they live on the
  // heap and the returned action shares ownership.
  auto insurance = std::make_shared<ExportOptions>();
  auto* ins = sub->add_subcommand("insurance", "The insurance request of a plan");
  AddPlanIdArgument(*ins, insurance->id, "PLAN", "Halvic plan number (up to 7 characters)");
  ins->add_option("--out", insurance->out, "Write here instead of the interface file");

  auto managed = std::make_shared<ExportOptions>();
  auto* mc = sub->add_subcommand("managed-care", "The managed-care request of a plan");
  AddPlanIdArgument(*mc, managed->id, "ID", "Halvic managed-care plan id (up to 7 characters)");
  mc->add_option("--missing-codes", managed->missing_codes,
                 "Fee schedule for missing codes, 1-999 (default 0: none chosen)")
      ->check(CLI::Range(0, 999));
  mc->add_option("--out", managed->out, "Write here instead of the interface file");

  return {sub, [ins, insurance, managed] {
            return ins->parsed() ? RunExportInsurance(*insurance) : RunExportManagedCare(*managed);
          }};
}

const CommandRegistrar kRegistrar{"export", SetupExport};

}  // namespace
}  // namespace halv::halvdb
