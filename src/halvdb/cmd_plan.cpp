// halvdb plan NUMBER [--json]: one insurance plan, loaded as the viewer loads it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "store/plan/filesets.h"
#include "store/plan/insurance_plan.h"

namespace halv::halvdb {
namespace {

using nlohmann::ordered_json;
using plan::FeeColumn;
using plan::InsurancePlan;

// Shows one insurance plan as text or as a JSON object, following the same path as the mcplan
// command: setup binds the options, RunPlan passes the loader and both renderers to ShowPlan. The
// loaded InsurancePlan joins an employer record with its carrier, fee schedule, benefit texts and
// notes. The JSON form carries all of these, while the text form only says whether there is a fee
// schedule.
struct PlanOptions {
  std::string number;
  bool json = false;
};

ordered_json CarrierJson(const plan::CarrierRecord& c) {
  return {{"payer_id", FieldOut(c.payerId())},
          {"carrier_code", FieldOut(c.carrierCode())},
          {"carrier_name", FieldOut(c.carrierName())},
          {"address1", FieldOut(c.address1())},
          {"address2", FieldOut(c.address2())},
          {"city", FieldOut(c.city())},
          {"state", FieldOut(c.state())},
          {"zip", FieldOut(c.zip())},
          {"phone_area_code", FieldOut(c.phoneAreaCode())},
          {"phone_number", FieldOut(c.phoneNumber())}};
}

// The used entries of a fee column (procedure code not blank), amounts as stored.
ordered_json FeeColumnJson(const plan::FeeScheduleRecord& f, FeeColumn column) {
  ordered_json entries = ordered_json::array();
  for (int i = 0; i < plan::FeeScheduleRecord::entryCount(column); ++i) {
    // A blank code is skipped and does not end the list, unlike the fee lines of a managed-care
    // plan. With codes in entries 0 and 2 and entry 1 blank, two objects come out, and their index
    // no longer tells the entry number.
    if (plan::FieldText(f.code(column, i)).empty()) continue;
    entries.push_back(
        {{"code", FieldOut(f.code(column, i))}, {"amount", FieldOut(f.amount(column, i))}});
  }
  return entries;
}

ordered_json PlanJsonObject(const InsurancePlan& p) {
  const plan::EmployerRecord& e = p.employer;
  // Every benefit position gets an element, even one with an empty text, so the array index is the
  // benefit position.
  ordered_json benefits = ordered_json::array();
  for (int i = 0; i < plan::kBenefitPositionCount; ++i)
    benefits.push_back(Latin1ToUtf8(p.benefitText(i)));
  // Stays null without a fee schedule. A schedule whose columns are all unused gives an object
  // with three empty arrays instead, so a reader can tell the two apart.
  ordered_json fee_schedule = nullptr;
  if (p.hasFeeSchedule()) {
    fee_schedule = {{"preventive", FeeColumnJson(p.fee_schedule, FeeColumn::Preventive)},
                    {"basic", FeeColumnJson(p.fee_schedule, FeeColumn::Basic)},
                    {"major", FeeColumnJson(p.fee_schedule, FeeColumn::Major)}};
  }
  // ordered_json keeps the members in the order written here. At this level carrier_code is the
  // employer record's field, while carrier_name is taken from the carrier record.
  return {
      {"plan_number", FieldOut(e.halvicPlanNumber())},
      {"employer_name", FieldOut(e.employerName())},
      {"employer_address1", FieldOut(e.address1())},
      {"employer_address2", FieldOut(e.address2())},
      {"employer_city", FieldOut(e.city())},
      {"employer_state", FieldOut(e.state())},
      {"employer_zip", FieldOut(e.zip())},
      {"employer_phone_area_code", FieldOut(e.phoneAreaCode())},
      {"employer_phone_number", FieldOut(e.phoneNumber())},
      {"carrier_code", FieldOut(e.carrierCode())},
      {"carrier_name", FieldOut(p.carrier.carrierName())},
      {"mail_to_name", FieldOut(e.mailToName())},
      {"mail_to_address", FieldOut(e.mailToAddress())},
      {"mail_to_city", FieldOut(e.mailToCity())},
      {"mail_to_state", FieldOut(e.mailToState())},
      {"mail_to_zip", FieldOut(e.mailToZip())},
      {"policy_number", FieldOut(e.policyNumber())},
      {"eligibility_phone_area_code", FieldOut(e.eligibilityAreaCode())},
      {"eligibility_phone_number", FieldOut(e.eligibilityPhone())},
      // Positions matter here: the codes are not trimmed, only cut at a zero byte.
      {"benefit_codes", Latin1ToUtf8(plan::CutAtZero(e.benefitCodes()))},
      {"benefits", benefits},
      {"carrier", CarrierJson(p.carrier)},
      {"notes", Latin1ToUtf8(plan::FormatNotes(p, plan::NotesSeparator::Dialog))},
      {"fee_schedule_exists", p.hasFeeSchedule()},
      {"fee_schedule", fee_schedule},
  };
}

// With its default error handling dump() throws on a string that is not valid UTF-8, so text in
// Latin-1 has to be converted before it enters the object.
std::string PlanJson(const InsurancePlan& p) { return PlanJsonObject(p).dump(2); }

void PrintPlan(const InsurancePlan& p) {
  const plan::EmployerRecord& e = p.employer;
  auto line = [](const char* label, const std::string& value) {
    std::printf("%-18s %s\n", label, value.c_str());
  };
  line("Plan number:", FieldOut(e.halvicPlanNumber()));
  line("Employer:", FieldOut(e.employerName()));
  line("Policy/group:", FieldOut(e.policyNumber()));
  line("Carrier:", FieldOut(e.carrierCode()) + "  " + FieldOut(p.carrier.carrierName()));
  // The separators do not depend on the fields: an empty address still leaves its comma and space
  // in the line.
  line("Mail claims to:", FieldOut(e.mailToName()) + ", " + FieldOut(e.mailToAddress()) + ", " +
                              FieldOut(e.mailToCity()) + " " + FieldOut(e.mailToState()) + " " +
                              FieldOut(e.mailToZip()));
  line("Fee schedule:", p.hasFeeSchedule() ? "yes" : "no");
  std::printf("Benefits:\n");
  for (int i = 0; i < plan::kBenefitPositionCount; ++i) {
    std::printf("  %2d  %s\n", i, Latin1ToUtf8(p.benefitText(i)).c_str());
  }
  std::printf("Notes:\n");
  const std::string notes = plan::FormatNotes(p, plan::NotesSeparator::Dialog);
  // Prints the notes line by line with an indent. For "a\r\n\r\nb" (6 bytes) `at` goes 0, 3, 5 and
  // then 8, giving "a", an empty line and "b". Empty notes print nothing, and a final "\r\n" adds
  // no empty line.
  for (std::size_t at = 0; at < notes.size();) {
    std::size_t end = notes.find("\r\n", at);
    // The last line may have no "\r\n"; it then runs to the end of the text, and `at` lands past
    // the size, which ends the loop.
    if (end == std::string::npos) end = notes.size();
    // The view copies nothing and points into `notes`, which therefore has to stay unchanged
    // during the loop.
    std::printf("  %s\n", Latin1ToUtf8(std::string_view(notes).substr(at, end - at)).c_str());
    at = end + 2;
  }
}

int RunPlan(const PlanOptions& options) {
  return ShowPlan({plan::kEmployerFileName, plan::kCarrierFileName, plan::kFeeScheduleFileName,
                   plan::kNotes1FileName, plan::kNotes2FileName},
                  "insurance", options.number, options.json, plan::LoadInsurancePlan, PlanJson,
                  PrintPlan);
}

Command SetupPlan(CLI::App& app) {
  // Shared with the lambda below because parsing fills the fields only after this function has
  // returned.
  auto options = std::make_shared<PlanOptions>();
  auto* sub = app.add_subcommand("plan", "Show an insurance plan as the viewer loads it");
  AddPlanIdArgument(*sub, options->number, "NUMBER", "Halvic plan number (up to 7 characters)");
  sub->add_flag("--json", options->json, "Print the plan as a JSON object");
  return {sub, [options] { return RunPlan(*options); }};
}

const CommandRegistrar kRegistrar{"plan", SetupPlan};

}  // namespace
}  // namespace halv::halvdb
