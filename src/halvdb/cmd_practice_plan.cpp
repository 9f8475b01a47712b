// halvdb practice plan HALVIC_ID [--json]: the practice plan linked to a Halvic plan number
// (key 275), with its employer, coverage, payment table and fee schedule.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "halvdb/practice_commands.h"
#include "halvdb/session.h"
#include "practice/files.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"
#include "practice/records.h"

namespace halv::halvdb {
namespace {

using namespace practice;
using nlohmann::ordered_json;

// Looks up one plan by its Halvic number and shows it with the records that belong to it. RunPlan
// opens a PracticeSession, Load fills a PracticePlan, and ToJson or Print then writes it without
// further database reads. The plan record comes first because it supplies the keys for the rest:
// employer number, plan number and fee schedule number. A missing employer or schedule name is
// tolerated, while a failed read ends the command before any of the plan is shown.
struct PlanOptions {
  std::string id;
  bool json = false;
};

struct Fee {
  // Holds the procedure's code, or "#" and the procedure number when no code is found for it.
  std::string code;
  std::int32_t cents;
};

struct PracticePlan {
  PracticePlanRecord plan;
  // Empty when the plan's employer number is 0 and also when no employer record has that number.
  std::optional<PracticeEmployerRecord> employer;
  std::vector<PracticeCoverageRecord> coverage;
  std::vector<PracticePaymentRecord> payments;
  // Says that the plan refers to a schedule, not that a name or any fees were found for it.
  bool has_schedule = false;
  std::string schedule_name;
  std::vector<Fee> fees;
};

// A read that failed for another reason than "not there".
int ReadFailure(const PracticeSession& session, const std::string& what) {
  // The number comes from the session's last error, so call this right after the failed read,
  // before another database call.
  const int error = KDB_GetLastErrorNum(session.handle());
  return Fail("cannot read " + what + " (error " + std::to_string(error) + ": " +
              PracticeErrorMeaning(error) + ")");
}

// Every record of a set (or of a whole key when `prefix` is null) into `out`.
template <class Record>
bool ReadAll(const PracticeSession& session, FileHandle file, int key, const void* prefix,
             int prefix_length, std::vector<Record>& out) {
  Record r;
  int rc;
  if (prefix) {
    // The call returns a set handle, not a result, so the outcome of reading the first record into
    // r is asked from the session before r is stored.
    const SetHandle set = KDB_StartSet(file, key, 0, prefix, r.data(), prefix_length);
    rc = KDB_GetLastResultNum(session.handle());
    for (; rc == kKdbOk; rc = KDB_NextRecInSet(set, r.data())) out.push_back(r);
  } else {
    for (rc = KDB_FirstRec(file, key, r.data()); rc == kKdbOk;
         rc = KDB_NextRec(file, key, r.data()))
      out.push_back(r);
  }
  // Both loops stop at the first result other than kKdbOk. Running out of records gives
  // kKdbNotFound, so an empty set counts as success; after any other result `out` may hold part of
  // the records.
  return rc == kKdbNotFound;
}

int Load(PracticeSession& session, const std::string& id, PracticePlan& p) {
  const FileHandle plans = session.open(kPlanFile);
  if (!plans) return kExitFailure;
  // The key is 8 bytes padded with zeros: "A12" becomes those three characters and five zeros. The
  // copy has no length check of its own and relies on the option's limit of 7 characters.
  unsigned char key[8] = {};
  std::copy(id.begin(), id.end(), key);
  int rc = KDB_FindRec(plans, kHalvicNumberKey, key, p.plan.data());
  if (rc == kKdbNotFound) return Fail("practice plan \"" + id + "\" not found");
  if (rc) return ReadFailure(session, "the insurance plan file");

  // Used for two key layouts in turn: first the employer key, then the plan number as prefix for
  // coverage and payments.
  unsigned char number[6] = {};
  if (p.plan.employerNumber() != 0) {
    const FileHandle employers = session.open(kEmployerFile);
    if (!employers) return kExitFailure;
    PutInt32(number + 1, p.plan.employerNumber());  // record kind 0, then the number
    PracticeEmployerRecord e;
    rc = KDB_FindRec(employers, kEmployerNumberKey, number, e.data());
    if (rc == kKdbOk)
      p.employer = e;
    else if (rc != kKdbNotFound)
      return ReadFailure(session, "the employer file");
  }
  // The plan number now starts at byte 0, over the employer key. What that key left in byte 4 does
  // no harm, because both sets below use a prefix of 4 bytes.
  PutInt32(number, p.plan.planNumber());
  const FileHandle coverage = session.open(kCoverageFile);
  if (!coverage) return kExitFailure;
  if (!ReadAll(session, coverage, kCoveragePlanKey, number, 4, p.coverage))
    return ReadFailure(session, "the coverage file");
  const FileHandle payments = session.open(kPaymentFile);
  if (!payments) return kExitFailure;
  if (!ReadAll(session, payments, kPaymentKey, number, 4, p.payments))
    return ReadFailure(session, "the payment table");

  const int schedule = p.plan.feeScheduleNumber();
  // Without a schedule the plan is already complete; has_schedule stays false, and neither the fee
  // file nor the procedure file is opened.
  if (schedule <= 0) return kExitOk;
  const FileHandle fees = session.open(kFeeFile);
  // Becomes 0 when either file fails to open, so one test covers both.
  const FileHandle procedures = fees ? session.open(kProcedureFile) : 0;
  if (!procedures) return kExitFailure;
  p.has_schedule = true;
  // The fee key is a procedure number in 4 bytes, then the schedule number in 2, low byte first:
  // schedule 300 (0x012C) gives 2C 01. The record with procedure number 0 carries the schedule's
  // name; if it is missing, the name stays empty.
  unsigned char name_key[6] = {};
  name_key[4] = static_cast<unsigned char>(schedule & 0xFF);
  name_key[5] = static_cast<unsigned char>(schedule >> 8);
  PracticeFeeRecord name;
  rc = KDB_FindRec(fees, kFeeKey, name_key, name.data());
  if (rc == kKdbOk)
    p.schedule_name = name.scheduleName();
  else if (rc != kKdbNotFound)
    return ReadFailure(session, "the fee file");

  std::vector<PracticeProcedureRecord> codes;
  std::vector<PracticeFeeRecord> all;
  if (!ReadAll(session, procedures, kProcedureCodeKey, nullptr, 0, codes))
    return ReadFailure(session, "the procedure codes");
  // The schedule number stands last in the key, so no prefix selects the fees of one schedule. The
  // whole file is read and filtered below.
  if (!ReadAll(session, fees, kFeeKey, nullptr, 0, all))
    return ReadFailure(session, "the fee file");
  // Maps procedure numbers to codes; if a number occurs twice, the later record wins.
  std::map<std::int32_t, std::string> code_of;
  for (const PracticeProcedureRecord& c : codes)
    code_of[c.procedureNumber()] = std::string(c.code());
  for (const PracticeFeeRecord& f : all) {
    // Procedure number 0 marks the record with the schedule's name, which is not a fee.
    if (f.scheduleNumber() != schedule || f.procedureNumber() == 0) continue;
    // A fee without a matching procedure is kept, not dropped: number 17 is shown as "#17".
    auto it = code_of.find(f.procedureNumber());
    p.fees.push_back(
        {it != code_of.end() ? it->second : "#" + std::to_string(f.procedureNumber()), f.amount()});
  }
  // The records arrive in key order, by procedure number. Sorting compares the codes as text, so
  // "#100" comes before "#17", and both come before codes that start with a digit or letter.
  std::sort(p.fees.begin(), p.fees.end(),
            [](const Fee& a, const Fee& b) { return a.code < b.code; });
  return kExitOk;
}

// Calls `get` once for each deductible type. The array has no labels, so its order (standard,
// preventive, other) is part of the output format.
template <class Get>
ordered_json Three(Get get) {
  return ordered_json::array(
      {get(kStandardDeductible), get(kPreventiveDeductible), get(kOtherDeductible)});
}

ordered_json ToJson(const PracticePlan& p) {
  const PracticePlanRecord& r = p.plan;
  // Stays null when no employer was loaded, so the "employer" member is present in either case.
  ordered_json employer = nullptr;
  if (p.employer) {
    const PracticeEmployerRecord& e = *p.employer;
    employer = {{"employer_number", e.employerNumber()},
                {"name", FieldOut(e.name())},
                {"address1", FieldOut(e.address1())},
                {"address2", FieldOut(e.address2())},
                {"city", FieldOut(e.city())},
                {"state", FieldOut(e.state())},
                {"zip", FieldOut(e.zip())},
                {"telephone", FieldOut(e.telephone())}};
  }
  // Created as an array from the start, so a plan without coverage gives [] and not null.
  ordered_json coverage = ordered_json::array();
  for (const PracticeCoverageRecord& c : p.coverage) {
    coverage.push_back({{"first_code", FieldOut(c.firstCode())},
                        {"last_code", FieldOut(c.lastCode())},
                        {"name", FieldOut(c.name())},
                        {"percent", c.percent()},
                        {"deductible_type", c.deductibleType()}});
  }
  ordered_json payments = ordered_json::array();
  for (const PracticePaymentRecord& pay : p.payments) {
    payments.push_back({{"code", FieldOut(pay.code())},
                        {"amount_cents", pay.amount()},
                        {"date", pay.date()},
                        {"office_flag", pay.officeFlag()}});
  }
  // Null means the plan has no schedule; a schedule without fees is an object with an empty "fees"
  // array.
  ordered_json schedule = nullptr;
  if (p.has_schedule) {
    ordered_json fees = ordered_json::array();
    for (const Fee& f : p.fees)
      fees.push_back({{"code", Latin1ToUtf8(f.code)}, {"amount_cents", f.cents}});
    schedule = {
        {"number", r.feeScheduleNumber()}, {"name", FieldOut(p.schedule_name)}, {"fees", fees}};
  }
  // ordered_json keeps members in the order written here, so moving a line changes the output.
  // Amounts stay whole cents, unlike the formatted text of Print.
  return {
      {"halvic_plan_number", FieldOut(r.halvicPlanNumber())},
      {"plan_number", r.planNumber()},
      {"plan_number_copy", r.planNumberCopy()},
      {"employer_number", r.employerNumber()},
      {"carrier_name", FieldOut(r.carrierName())},
      {"group_plan_name", FieldOut(r.groupPlanName())},
      {"street_address", FieldOut(r.streetAddress())},
      {"address2", FieldOut(r.address2())},
      {"city", FieldOut(r.city())},
      {"state", FieldOut(r.state())},
      {"zip", FieldOut(r.zip())},
      {"telephone", FieldOut(r.telephone())},
      {"administrator_phone", FieldOut(r.administratorPhone())},
      {"group_number", FieldOut(r.groupNumber())},
      {"payer_id", FieldOut(r.payerId())},
      {"benefit_year_start_month", r.benefitYearStartMonth()},
      {"added_by_interface", r.addedByInterface()},
      {"inactive", r.inactive()},
      {"import_date", r.importDate()},
      {"annual_maximum_cents", r.annualMaximum()},
      {"fee_schedule_number", r.feeScheduleNumber()},
      {"deductibles",
       {{"individual", Three([&](int t) { return r.individualDeductible(t); })},
        {"lifetime", Three([&](int t) { return r.lifetimeDeductible(t); })},
        {"family", Three([&](int t) { return r.familyDeductible(t); })}}},
      {"employer", employer},
      {"coverage", coverage},
      {"payment_table", payments},
      {"fee_schedule", schedule},
  };
}

// KVR_FormatMoney writes into a buffer of the caller, which must hold kMoneyTextSize characters;
// the returned string is a copy and outlives it.
std::string Money(std::int32_t cents) {
  char text[kMoneyTextSize];
  KVR_FormatMoney(text, cents);
  return text;
}

// Shows a shorter selection than ToJson, leaving out the deductibles and the payer ID, for
// example. Employer and fee schedule are omitted when absent, but the coverage and payment table
// headings appear even with nothing below them.
void Print(const PracticePlan& p) {
  const PracticePlanRecord& r = p.plan;
  auto line = [](const char* label, const std::string& value) {
    std::printf("%-17s %s\n", label, value.c_str());
  };
  line("Halvic plan:", FieldOut(r.halvicPlanNumber()));
  line("Plan number:", std::to_string(r.planNumber()));
  line("Carrier:", FieldOut(r.carrierName()));
  line("Group plan:", FieldOut(r.groupPlanName()));
  line("Address:", FieldOut(r.streetAddress()) + ", " + FieldOut(r.city()) + " " +
                       FieldOut(r.state()) + " " + FieldOut(r.zip()));
  line("Telephone:", FieldOut(r.telephone()));
  line("Group number:", FieldOut(r.groupNumber()));
  line("Annual maximum:", Money(r.annualMaximum()));
  line("Imported:", std::to_string(r.importDate()));
  if (p.employer)
    line("Employer:", FieldOut(p.employer->name()) + ", " + FieldOut(p.employer->city()));
  std::printf("Coverage:\n");
  for (const PracticeCoverageRecord& c : p.coverage) {
    std::printf("  %-16s %-6s - %-6s %3d%%  deductible type %d\n", FieldOut(c.name()).c_str(),
                FieldOut(c.firstCode()).c_str(), FieldOut(c.lastCode()).c_str(), c.percent(),
                c.deductibleType());
  }
  std::printf("Payment table:\n");
  for (const PracticePaymentRecord& pay : p.payments) {
    std::printf("  %-8s %10s  %d\n", FieldOut(pay.code()).c_str(), Money(pay.amount()).c_str(),
                pay.date());
  }
  if (p.has_schedule) {
    std::printf("Fee schedule %d %s:\n", r.feeScheduleNumber(), FieldOut(p.schedule_name).c_str());
    for (const Fee& f : p.fees)
      std::printf("  %-8s %10s\n", Latin1ToUtf8(f.code).c_str(), Money(f.cents).c_str());
  }
}

int RunPlan(const PlanOptions& options) {
  PracticeSession session;
  if (!session.ok()) return kExitFailure;
  auto p = std::make_unique<PracticePlan>();
  // Depends on kExitOk being 0: any other value is the exit code of a failure that has already
  // been reported.
  if (int rc = Load(session, options.id, *p)) return rc;
  if (options.json)
    std::fputs((ToJson(*p).dump(2) + "\n").c_str(), stdout);
  else
    Print(*p);
  return kExitOk;
}

}  // namespace

Command SetupPracticePlan(CLI::App& practice) {
  // Shared between the parser, which fills it, and the run function, which reads it after this
  // function has returned.
  auto options = std::make_shared<PlanOptions>();
  auto* sub = practice.add_subcommand("plan", "Show the practice plan of a Halvic plan number");
  sub->add_option("HALVIC_ID", options->id, "Halvic plan number (1 to 7 characters)")
      ->required()
      ->transform(CLI::Validator(
          [](std::string& value) -> std::string {
            // Trailing blanks go first. For a value of blanks only, find_last_not_of gives npos,
            // and npos + 1 wraps to 0, so everything is erased.
            value.erase(value.find_last_not_of(' ') + 1);
            // The min covers the emptied value, where npos would otherwise be the count. "  A12 "
            // has become "  A12" by now and ends as "A12".
            value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
            // Checked after trimming, so outer blanks don't count. The limit of 7 also leaves a
            // zero byte at the end of the 8-byte key in Load.
            if (value.empty() || value.size() > 7) return "must be 1 to 7 characters";
            return {};
          },
          "ID"));
  sub->add_flag("--json", options->json, "Print the plan as a JSON object");
  return {sub, [options] { return RunPlan(*options); }};
}

}  // namespace halv::halvdb
