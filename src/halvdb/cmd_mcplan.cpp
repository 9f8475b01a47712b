// halvdb mcplan ID [--json]: one managed-care plan, loaded as the viewer loads it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "store/plan/filesets.h"
#include "store/plan/managed_care_plan.h"

namespace halv::halvdb {
namespace {

using nlohmann::ordered_json;
using plan::ManagedCarePlan;

// Shows one managed-care plan as text or, with --json, as a JSON object. SetupMcPlan binds the
// arguments to a shared McPlanOptions, and the function it returns calls RunMcPlan once they are
// parsed. RunMcPlan hands ShowPlan the file names, the id, the loader and both renderers. The
// renderers only read the loaded ManagedCarePlan, and both take the number of fee lines from
// FeeLineCount, so they show the same lines.
struct McPlanOptions {
  std::string id;
  bool json = false;
};

ordered_json PartyJson(const plan::AdministratorRecord& a) {
  return {{"id", FieldOut(a.id())},
          {"name", FieldOut(a.name())},
          {"address1", FieldOut(a.address1())},
          {"address2", FieldOut(a.address2())},
          {"city", FieldOut(a.city())},
          {"state", FieldOut(a.state())},
          {"zip", FieldOut(a.zip())},
          {"phone", FieldOut(a.phone())}};
}

// The fee lines the load found: slots up to the first one without a plan id.
int FeeLineCount(const ManagedCarePlan& p) {
  // The bound is tested before the slot is read, so a full table gives kFeeLineSlots without a
  // read past its end. With slots 0, 1 and 3 filled and slot 2 blank the result is 2, and slot 3
  // is not shown.
  int n = 0;
  while (n < plan::kFeeLineSlots && !p.fee_lines[n].fee.halvicPlanNumberTrimmed().empty()) ++n;
  return n;
}

ordered_json McPlanJsonObject(const ManagedCarePlan& p) {
  const plan::ManagedCarePlanRecord& r = p.plan;
  ordered_json codes = ordered_json::array();
  ordered_json texts = ordered_json::array();
  // Blank codes are kept here, so element i of both arrays belongs to plan code position i;
  // skipping one would shift the positions after it.
  for (int i = 0; i < plan::ManagedCarePlanRecord::kPlanCodeCount; ++i) {
    codes.push_back(FieldOut(r.planCode(i)));
    texts.push_back(Latin1ToUtf8(p.planCodeText(i)));
  }
  // Made an array at once: a plan without fee lines then gives [], where a default-constructed
  // value would give null.
  ordered_json lines = ordered_json::array();
  for (int k = 0; k < FeeLineCount(p); ++k) {
    const plan::FeeLineSlot& s = p.fee_lines[k];
    lines.push_back({{"procedure", FieldOut(s.fee.procedureCode())},
                     {"modifier", FieldOut(s.fee.modifier())},
                     {"copay", FieldOut(s.fee.coPay())},
                     {"lab_fee", FieldOut(s.fee.labFee())},
                     {"lab_paid_by", FieldOut(s.fee.labPaidBy())},
                     {"supplemental", FieldOut(s.fee.supplementalPayment())},
                     {"description", FieldOut(s.procedure.description())},
                     {"modifier_description", FieldOut(s.modifier.description())}});
  }
  return {
      {"plan_id", FieldOut(r.halvicPlanNumber())},
      {"plan_name", FieldOut(r.planName())},
      {"plan_number", FieldOut(r.carrierPlanNumber())},
      {"administrator_id", FieldOut(r.administratorId())},
      {"carrier_id", FieldOut(r.carrierId())},
      {"pre_approval_id", FieldOut(r.preApprovalId())},
      {"fee_line_layout", FieldOut(r.feeLineLayout())},
      {"eligibility_phone", FieldOut(r.eligibilityPhone())},
      {"administrator_name", FieldOut(r.administratorName())},
      {"listed_fee_schedule", r.listedFeeSchedule()},
      {"plan_codes", codes},
      {"plan_code_texts", texts},
      {"administrator", PartyJson(p.administrator)},
      {"carrier", PartyJson(p.carrier)},
      {"pre_approval", PartyJson(p.pre_approval)},
      {"fee_schedule_exists", p.hasFeeSchedule()},
      {"fee_lines", lines},
  };
}

std::string McPlanJson(const ManagedCarePlan& p) { return McPlanJsonObject(p).dump(2); }

void PrintMcPlan(const ManagedCarePlan& p) {
  const plan::ManagedCarePlanRecord& r = p.plan;
  auto line = [](const char* label, const std::string& value) {
    std::printf("%-22s %s\n", label, value.c_str());
  };
  line("Plan id:", FieldOut(r.halvicPlanNumber()));
  line("Plan name:", FieldOut(r.planName()));
  line("Plan number:", FieldOut(r.carrierPlanNumber()));
  // The id comes from the plan record, the name from the administrator record loaded beside it.
  // The JSON field administrator_name is the plan record's own name field, so the two need not
  // agree.
  line("Administrator:", FieldOut(r.administratorId()) + "  " + FieldOut(p.administrator.name()));
  line("Carrier:", FieldOut(r.carrierId()) + "  " + FieldOut(p.carrier.name()));
  line("Pre-approvals to:", FieldOut(r.preApprovalId()) + "  " + FieldOut(p.pre_approval.name()));
  line("Eligibility phone:", FieldOut(r.eligibilityPhone()));
  line("Listed fee schedule:", std::to_string(r.listedFeeSchedule()));
  std::printf("Plan codes:\n");
  for (int i = 0; i < plan::ManagedCarePlanRecord::kPlanCodeCount; ++i) {
    if (plan::FieldText(r.planCode(i)).empty()) continue;
    std::printf("  %2d  %-6s %s\n", i, FieldOut(r.planCode(i)).c_str(),
                Latin1ToUtf8(p.planCodeText(i)).c_str());
  }
  std::printf("Fee lines: %d\n", FeeLineCount(p));
  for (int k = 0; k < FeeLineCount(p); ++k) {
    const plan::FeeLineSlot& s = p.fee_lines[k];
    // The widths are minimums, so a longer value moves the columns after it and is not cut. The
    // strings behind c_str() are temporaries that live until printf returns; pointers kept from an
    // earlier statement would dangle.
    std::printf("  %-4s %-2s %7s %6s %1s %6s  %s%s%s\n", FieldOut(s.fee.procedureCode()).c_str(),
                FieldOut(s.fee.modifier()).c_str(), FieldOut(s.fee.coPay()).c_str(),
                FieldOut(s.fee.labFee()).c_str(), FieldOut(s.fee.labPaidBy()).c_str(),
                FieldOut(s.fee.supplementalPayment()).c_str(),
                FieldOut(s.procedure.description()).c_str(), s.fee.hasModifier() ? " / " : "",
                FieldOut(s.modifier.description()).c_str());
  }
}

int RunMcPlan(const McPlanOptions& options) {
  return ShowPlan(
      {plan::kManagedCarePlanFileName, plan::kPlanCodeFileName, plan::kProcedureCodeFileName,
       plan::kModifierFileName, plan::kAdministratorFileName, plan::kFeeLineFileName},
      "managed-care", options.id, options.json, plan::LoadManagedCarePlan, McPlanJson, PrintMcPlan);
}

Command SetupMcPlan(CLI::App& app) {
  // CLI11 keeps references to these fields and writes them during parsing, after this function has
  // returned. The copy of the pointer in the returned lambda keeps them alive until then; a local
  // struct would be gone.
  auto options = std::make_shared<McPlanOptions>();
  auto* sub = app.add_subcommand("mcplan", "Show a managed-care plan as the viewer loads it");
  AddPlanIdArgument(*sub, options->id, "ID", "Halvic managed-care plan id (up to 7 characters)");
  sub->add_flag("--json", options->json, "Print the plan as a JSON object");
  return {sub, [options] { return RunMcPlan(*options); }};
}

// Constructed during static initialisation. Nothing else here is visible outside the file, so a
// linker taking it from a static library could drop it, and the command with it.
const CommandRegistrar kRegistrar{"mcplan", SetupMcPlan};

}  // namespace
}  // namespace halv::halvdb
