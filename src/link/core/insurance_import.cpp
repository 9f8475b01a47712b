#include "link/core/insurance_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ui.h"
#include "link/core/import_values.h"
#include "link/core/practice_db.h"
#include "practice/database.h"
#include "practice/kvr.h"

namespace halv::link {

using exchange::InsuranceRequest;
using practice::PracticeCoverageRecord;
using practice::PracticeEmployerRecord;
using practice::PracticePaymentRecord;
using practice::PracticePlanRecord;
using practice::PracticeProcedureRecord;

namespace {

// Practice file and key numbers of the import.
enum : int {
  kProcedureFile = 1,
  kProcedureCodeKey = 4,
  kCoverageFile = 34,
  kCoveragePlanKey = 35,
  kEmployerFile = 36,
  kEmployerKey = 37,
  kPaymentFile = 68,
  kPaymentKey = 69,
  kPlanFile = 268,
  kPlanNumberKey = 269,
  kHalvicNumberKey = 275,
};
constexpr int kCodeKeyLength = 10;
constexpr int kPaymentKeyLength = 14;
constexpr int kEmployerKeyLength = 5;
// A payment dated within this many days of today is the office's or a recent import's and
// is left as it is by an update.
constexpr int kPaymentKeepDays = 90;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A request field as text: up to its first zero byte, trailing blanks removed.
std::string Text(std::string_view raw) {
  std::string s(plan::CutAtZero(raw));
  TrimRight(s);
  return s;
}

// A name or address: trailing blanks removed, lower-cased, then every word capitalised.
std::string TitleText(std::string_view raw) {
  std::string s = Text(raw);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  TitleCase(s);
  return s;
}

// An area code and the digits of a telephone number, as the practice system keeps them.
std::string Telephone(std::string_view area, std::string_view number) {
  char digits[practice::kPhoneDigits + 1] = {};
  const std::string n = Text(number);
  practice::KVR_StripPhone(digits, n.c_str());
  return Text(area) + digits;
}

// Percentage of a code letter "A" (20) ... "Q" (100) in steps of 5; -1 for any other code.
int LetterPercentage(char code) { return code >= 'A' && code <= 'Q' ? 20 + 5 * (code - 'A') : -1; }

// The high percentages of "R" ... "Z" shared by preventive, basic and major.
int HighLetterPercentage(char code) {
  switch (code) {
    case 'R':
      return 125;
    case 'S':
      return 130;
    case 'T':
      return 135;
    case 'U':
      return 140;
    case 'V':
      return 145;
    case 'W':
      return 150;
    case 'X':
      return 175;
    case 'Y':
      return 180;
    case 'Z':
      return 200;
    default:
      return -1;
  }
}

bool BeginsWithNone(std::string_view text) {
  if (text.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != "NONE"[i]) return false;
  return true;
}

// The percentage when the code is not in the table: none, or the position's default.
int Fallback(const InsuranceRequest& request, int position, int otherwise) {
  return BeginsWithNone(request.percentageText(position)) ? 0 : otherwise;
}

// One payment entry of the fee schedule.
struct FeeLine {
  std::string code;  // the office's form: "D" or "0" and the procedure field
  std::int32_t cents;
};

// The plan-number part of the coverage and payment keys.
std::array<unsigned char, 4> PlanKey(std::int32_t plan_number) {
  std::array<unsigned char, 4> key{};
  practice::PutInt32(key.data(), plan_number);
  return key;
}

// Whether every change of the running import reached the database. A change that failed
// (its message has been shown) or a read that failed on the way makes the import roll back.
bool g_whole = true;
int Kept(int rc) {
  if (rc != practice::kKdbOk) g_whole = false;
  return rc;
}
// A search whose "not found" is an answer; anything else but success is a failure.
int Searched(int rc) {
  if (rc != practice::kKdbOk && rc != practice::kKdbNotFound) g_whole = false;
  return rc;
}

// Locks taken by the reads of one group end together.
void LockOn() { DbSetLocking(practice::kLockOn); }
void LockOff() { DbSetLocking(practice::kLockOff); }

// Walks the set of `key` for the plan with locking on, each record released again; false
// when a record stays locked by another user.
bool ProbeSet(int key, std::int32_t plan_number, void* record) {
  const auto prefix = PlanKey(plan_number);
  LockOn();
  int rc = DbStartSet(key, prefix.data(), record, 4);
  while (rc == practice::kKdbOk) rc = DbNextInSet(key, record);
  LockOff();
  return rc != practice::kKdbLocked;
}

// Rewrites the current plan record; while another user holds it, asks whether to try again.
int RewritePlan(const PracticePlanRecord& plan) {
  int rc = DbRewrite(kPlanFile, plan.data());
  while (rc == practice::kKdbLocked &&
         practice::KVR_AskRecordLocked(kPlanFile) == practice::kAnswerRetry)
    rc = DbRewrite(kPlanFile, plan.data());
  if (rc != practice::kKdbOk && rc != practice::kKdbLocked) {
    const LastNumbers last = DbLastNumbers();
    practice::KVR_ShowMessage(practice::kDatabaseCategory,
                              MessageNumberFor(kPlanFile, DbOperation::AddOrRewrite, last.error),
                              last.error, last.file);
  }
  return rc;
}

// The slots the import opens, closed again on every path.
class OpenFiles {
 public:
  OpenFiles() {
    ok_ = true;
    for (int slot : {kSlotEmployer, kSlotPlan, kSlotCoverage, kSlotPaymentTable}) {
      if (!DbOpenChecked(slot)) ok_ = false;
      opened_.push_back(slot);
    }
    procedures_ = DbOpenChecked(kSlotProcedureCodes);
    opened_.push_back(kSlotProcedureCodes);
  }
  ~OpenFiles() {
    LockOff();
    for (int slot : opened_) DbCloseChecked(slot);
  }
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  bool ok() const { return ok_; }
  bool procedures() const { return procedures_; }

 private:
  std::vector<int> opened_;
  bool ok_ = false;
  bool procedures_ = false;
};

// Step 9: removes every coverage record of the plan, remembering the deductible type of each
// that has one of the categories' ranges in the current code form.
void RemoveCoverage(std::int32_t plan_number, bool d_codes, int remembered[]) {
  const auto categories = practice::CoverageCategories();
  const auto prefix = PlanKey(plan_number);
  PracticeCoverageRecord coverage;
  LockOn();
  int rc = DbStartSet(kCoveragePlanKey, prefix.data(), coverage.data(), 4);
  while (rc == practice::kKdbOk && !DbFaultSeen()) {
    for (std::size_t i = 0; i < categories.size(); ++i) {
      if (coverage.firstCode() == practice::ProcedureCode(categories[i].first, d_codes) &&
          coverage.lastCode() == practice::ProcedureCode(categories[i].last, d_codes))
        remembered[i] = coverage.deductibleType();
    }
    Kept(DbDeleteChecked(kCoverageFile));
    rc = DbNextInSet(kCoveragePlanKey, coverage.data());
  }
  Searched(rc);
  LockOff();
}

// Step 10: the eleven category records.
void AddCoverage(std::int32_t plan_number, bool d_codes, const CoveragePercentages& pct,
                 const int remembered[]) {
  const int percent_of[] = {pct.preventive, pct.basic,       pct.crowns, pct.basic,
                            pct.basic,      pct.basic,       pct.major,  pct.major,
                            pct.basic,      pct.orthodontic, pct.basic};
  const auto categories = practice::CoverageCategories();
  for (std::size_t i = 0; i < categories.size() && i < std::size(percent_of) && !DbFaultSeen();
       ++i) {
    PracticeCoverageRecord coverage;
    coverage.setPlanNumber(plan_number);
    coverage.setFirstCode(practice::ProcedureCode(categories[i].first, d_codes));
    coverage.setLastCode(practice::ProcedureCode(categories[i].last, d_codes));
    coverage.setPercent(static_cast<std::uint8_t>(std::clamp(percent_of[i], 0, 255)));
    coverage.setName(categories[i].name, 15);
    coverage.setDeductibleType(static_cast<std::uint8_t>(
        remembered[i] >= 0 ? remembered[i] : categories[i].deductible_type));
    Kept(DbAddChecked(kCoverageFile, coverage.data()));
  }
}

// The office's procedure code of a fee entry's procedure field (four digits): "D" or "0" and
// the digits. Our choice: a field that already holds "D" and four digits (as some fee
// schedules carry it) gives those digits too, since "DD0120" can never be a code.
std::string ProcedureCodeOf(std::string field, bool d_codes) {
  if (field.size() == 5 && (field[0] == 'D' || field[0] == 'd') &&
      std::all_of(field.begin() + 1, field.end(), IsDigit))
    field.erase(0, 1);
  return (d_codes ? "D" : "0") + field;
}

// The fee schedule's entries in the order the import takes them: major, basic, preventive.
std::vector<FeeLine> FeeLines(const InsuranceRequest& request, bool d_codes) {
  std::vector<FeeLine> lines;
  const auto& fees = request.plan.fee_schedule;
  for (plan::FeeColumn column :
       {plan::FeeColumn::Major, plan::FeeColumn::Basic, plan::FeeColumn::Preventive}) {
    for (int i = 0; i < plan::FeeScheduleRecord::entryCount(column); ++i) {
      const std::int32_t cents = FeeCents(Text(fees.amount(column, i)));
      if (cents < 0) continue;
      lines.push_back({ProcedureCodeOf(Text(fees.code(column, i)), d_codes), cents});
    }
  }
  return lines;
}

// Step 11 for one entry.
void ImportPayment(const FeeLine& line, std::int32_t plan_number, bool existing,
                   bool procedures_open, std::int32_t today, RejectedCodes& rejected) {
  LockOn();
  if (existing) {
    std::array<unsigned char, kPaymentKeyLength> key{};
    practice::PutInt32(key.data(), plan_number);
    std::memcpy(key.data() + 4, line.code.data(), std::min<std::size_t>(line.code.size(), 10));
    PracticePaymentRecord payment;
    const int rc = DbFindChecked(kPaymentKey, key.data(), kPaymentKeyLength, payment.data());
    if (rc == practice::kKdbOk) {
      if (payment.date() < DaysBefore(today, kPaymentKeepDays)) {
        payment.setAmount(line.cents);
        payment.setDate(today);
        Kept(DbRewriteChecked(kPaymentFile, payment.data()));
      }
      LockOff();
      return;
    }
    if (rc != practice::kKdbNotFound) {  // locked or failing: shown already
      g_whole = false;
      LockOff();
      return;
    }
  }
  PracticeProcedureRecord procedure;
  const int rc =
      procedures_open
          ? DbFindChecked(kProcedureCodeKey, line.code.data(),
                          static_cast<int>(std::min<std::size_t>(line.code.size(), kCodeKeyLength)),
                          procedure.data())
          : practice::kKdbNotFound;
  if (rc == practice::kKdbOk) {
    PracticePaymentRecord payment;
    payment.setPlanNumber(plan_number);
    payment.setCode(line.code, kCodeKeyLength);
    payment.setAmount(line.cents);
    payment.setOfficeFlag(0);
    payment.setDate(today);
    Kept(DbAddChecked(kPaymentFile, payment.data()));
  } else if (rc == practice::kKdbNotFound) {
    rejected.AddRejectedCode(std::string_view(line.code).substr(1));
  } else {
    g_whole = false;
  }
  LockOff();
}

}  // namespace

// ---- the pieces ------------------------------------------------------------------------------

int BenefitYearStartMonth(char code) {
  if (code >= 'G' && code <= 'Q') return 2 + (code - 'G');
  switch (code) {
    case 'R':
    case 'S':
      return 5;
    case 'T':
      return 9;
    default:
      return 1;
  }
}

CoveragePercentages PercentagesOf(const InsuranceRequest& request) {
  CoveragePercentages p;
  const char prev = request.benefitCode(11);
  const char basic = request.benefitCode(13);
  const char major = request.benefitCode(15);
  const char ortho = request.benefitCode(32);
  auto common = [](char code) {
    const int letter = LetterPercentage(code);
    if (letter >= 0) return letter;
    return HighLetterPercentage(code);
  };

  p.preventive = common(prev);
  if (p.preventive < 0) p.preventive = prev == '3' ? 77 : prev == '4' ? 131 : -1;
  if (p.preventive < 0) p.preventive = Fallback(request, 11, 100);

  p.basic = common(basic);
  if (p.basic < 0) {
    switch (basic) {
      case '3':
        p.basic = 77;
        break;
      case '4':
        p.basic = 131;
        break;
      case '5':
        p.basic = 67;
        break;
      case '6':
        p.basic = 10;
        break;
      default:
        p.basic = Fallback(request, 13, 80);
    }
  }

  p.major = common(major);
  if (p.major < 0) p.major = major == '3' ? 131 : Fallback(request, 15, 50);

  p.orthodontic = LetterPercentage(ortho);
  if (p.orthodontic < 0) {
    switch (ortho) {
      case 'R':
        p.orthodontic = 100;
        break;
      case 'Z':
        p.orthodontic = 37;
        break;
      case '1':
        p.orthodontic = 80;
        break;
      case '4':
        p.orthodontic = p.major;
        break;
      default:
        p.orthodontic = Fallback(request, 32, 50);
    }
  }

  const char crowns = request.benefitCode(18);
  p.crowns = (crowns == 'Q' || crowns == 'R' || crowns == 'S' || crowns == 'T') ? p.basic : p.major;
  return p;
}

namespace {
// A part of an amount text as cents, when it is not empty, begins with a digit and reads as
// money (which drops every ","); else -1.
std::int32_t PartAmount(std::string_view part) {
  if (part.empty() || !IsDigit(part.front())) return -1;
  const std::string copy(part);
  const std::int32_t cents = MoneyToCents(copy.c_str());
  return cents == kInvalidMoney ? -1 : cents;
}
}  // namespace

std::int32_t LeadingAmount(std::string_view text) {
  text = plan::CutAtZero(text);
  return PartAmount(text.substr(0, text.find(',')));
}

Deductibles DeductiblesOf(std::string_view text, char code) {
  text = plan::CutAtZero(text);
  const std::size_t comma = text.find(',');
  const std::int32_t individual = LeadingAmount(text);
  // The family amount is everything after the first comma: "100,1,500" is 100 and 1500.
  const std::int32_t family =
      comma == std::string_view::npos ? -1 : PartAmount(text.substr(comma + 1));
  Deductibles d;
  auto I = [&](std::initializer_list<int> types) {
    for (int t : types) d.individual[t] = individual;
  };
  auto F = [&](std::initializer_list<int> types) {
    for (int t : types) d.family[t] = family;
  };
  auto L = [&](std::initializer_list<int> types) {
    for (int t : types) d.lifetime[t] = individual;
  };
  constexpr std::int32_t kDollar = 100;
  switch (code) {
    case '0':
      I({0}), F({0}), d.individual[2] = 25 * kDollar;
      break;
    case '8':
    case 'B':
      I({2}), F({2});
      break;
    case 'C':
      I({1}), F({1});
      break;
    case 'D':
      I({0, 1}), F({0, 1});
      break;
    case 'E':
      I({0, 1, 2}), F({0, 1, 2});
      break;
    case 'F':
      I({1, 2}), F({1, 2});
      break;
    case 'G':
      I({0, 2}), F({0, 2});
      break;
    case 'H':
    case 'L':
    case 'M':
      L({0}), F({0});
      break;
    case 'O':
      L({2}), F({0});
      break;
    case 'P':
    case 'd':
      L({0, 1}), F({0});
      break;
    case 'a':
      L({0}), d.individual[2] = 50 * kDollar, F({0});
      break;
    case 'b':
      L({0, 2}), F({0});
      break;
    case 'c':
      I({2}), F({2}), d.lifetime[0] = d.lifetime[1] = 100 * kDollar;
      break;
    case 'f':
      L({0}), d.individual[2] = 25 * kDollar, F({0});
      break;
    case 'g':
      L({0}), d.individual[2] = 100 * kDollar, F({0});
      break;
    case 'h':
      I({0}), d.individual[2] = 50 * kDollar, F({0});
      break;
    case 'i':
      I({0, 2}), F({0, 2}), d.lifetime[1] = 25 * kDollar;
      break;
    case 'j':
      I({0, 2}), F({0, 2}), d.lifetime[1] = 50 * kDollar;
      break;
    case 'k':
      I({2}), F({2}), d.lifetime[0] = d.lifetime[1] = 50 * kDollar;
      break;
    case 'l':
      I({2}), F({2}), d.lifetime[0] = d.lifetime[1] = 25 * kDollar;
      break;
    default:
      I({0}), F({0});
      break;
  }
  // Amounts that did not read (-1) are not set.
  for (auto* kind : {d.individual, d.lifetime, d.family})
    for (int t = 0; t < practice::kDeductibleTypes; ++t) kind[t] = std::max(kind[t], 0);
  return d;
}

std::int32_t FeeCents(std::string_view amount) {
  amount = plan::CutAtZero(amount);
  if (amount.empty() || amount.size() > 9) return -1;
  std::int32_t cents = 0;
  for (char c : amount) {
    if (!IsDigit(c)) return -1;
    cents = cents * 10 + (c - '0');
  }
  return cents;
}

void FillPracticePlan(const InsuranceRequest& request, bool added, PracticePlanRecord& plan) {
  const auto& e = request.plan.employer;
  const auto& carrier = request.plan.carrier;
  plan.setCarrierName(TitleText(e.mailToName()), 30);
  plan.setGroupPlanName(TitleText(e.employerName()), 30);
  std::string street = TitleText(e.mailToAddress());
  if (street.rfind("P.o.", 0) == 0) street[2] = 'O';
  plan.setStreetAddress(street, 30);
  plan.setCity(TitleText(e.mailToCity()), 15);
  plan.setGroupNumber(Text(e.policyNumber()), 10);
  plan.setBenefitYearStartMonth(
      static_cast<std::uint8_t>(BenefitYearStartMonth(request.benefitCode(5))));
  if (added) {
    plan.setAddedByInterface(1);
    plan.setFeeScheduleNumber(0);
  }
  plan.setImportDate(Today());
  // A maximum that reads is written, 0 included (a plan whose maximum went to $0); only the
  // deductibles are limited to amounts above zero.
  if (const std::int32_t maximum = LeadingAmount(request.benefitText(2)); maximum >= 0)
    plan.setAnnualMaximum(maximum);
  plan.setInactive(0);
  plan.setState(Text(e.mailToState()), 2);
  plan.setZip(Text(e.mailToZip()), 5);
  plan.setTelephone(Telephone(carrier.phoneAreaCode(), carrier.phoneNumber()), 16);
  plan.setHalvicPlanNumber(Text(e.halvicPlanNumber()), 7);
  std::string payer = Text(carrier.payerId());
  TrimLeft(payer);
  plan.setPayerId(payer, 5);

  const Deductibles d = DeductiblesOf(request.benefitText(6), request.benefitCode(8));
  for (int t = 0; t < practice::kDeductibleTypes; ++t) {
    if (d.individual[t] > 0) plan.setIndividualDeductible(t, d.individual[t]);
    if (d.lifetime[t] > 0) plan.setLifetimeDeductible(t, d.lifetime[t]);
    if (d.family[t] > 0) plan.setFamilyDeductible(t, d.family[t]);
  }
}

void FillPracticeEmployer(const InsuranceRequest& request, PracticeEmployerRecord& employer) {
  const auto& e = request.plan.employer;
  employer.setRecordKind(0);
  employer.setName(TitleText(e.employerName()), 30);
  employer.setAddress1(TitleText(e.address1()), 30);
  employer.setCity(TitleText(e.city()), 15);
  employer.setState(Text(e.state()), 2);
  employer.setZip(Text(e.zip()), 5);
  employer.setTelephone(Telephone(e.phoneAreaCode(), e.phoneNumber()), 16);
  employer.setAddress2(Text(e.address2()), 30);
}

// ---- the import -------------------------------------------------------------------------------

int RunInsuranceImport(const InsuranceImportOptions& options, RejectedCodes& rejected) {
  auto request = std::make_unique<InsuranceRequest>();
  if (exchange::ReadInsuranceRequest(*request) != 1) return kResultNotAdded;
  return ImportInsurancePlan(*request, options, rejected);
}

namespace {

// The import inside its transaction; `existing` tells afterwards whether the plan was found.
int ImportInTransaction(const InsuranceRequest& request, const InsuranceImportOptions& options,
                        RejectedCodes& rejected, bool& existing_out) {
  OpenFiles files;
  if (!files.ok() || DbFaultSeen()) return kResultNotAdded;
  // Without its procedure codes the payment table cannot be written whole.
  if (!files.procedures() && request.feeScheduleRead()) g_whole = false;

  // Our choice: a blank Halvic number never stands for a plan the practice system holds.
  // Plans the office entered by hand carry a blank number too, and must never be taken
  // for the Halvic plan and overwritten.
  const std::string halvic = Text(request.halvicPlanNumber());
  const bool blank = halvic.empty();

  // Step 3: the first look-up, without locking.
  PracticePlanRecord plan;
  int rc =
      DbFindChecked(kHalvicNumberKey, halvic.data(), static_cast<int>(halvic.size()), plan.data());
  if (rc != practice::kKdbOk && rc != practice::kKdbNotFound) return kResultNotAdded;
  bool existing = rc == practice::kKdbOk && !blank;

  // Step 4: batch mode refreshes only what the practice system already holds.
  if (options.batch && !existing) return kResultAdded;

  // Step 5: lock probes; nothing is written when another user holds a record.
  auto failed = [&] { return existing ? kResultNotUpdated : kResultNotAdded; };
  if (existing) {
    LockOn();
    rc = DbFindChecked(kHalvicNumberKey, halvic.data(), static_cast<int>(halvic.size()),
                       plan.data());
    LockOff();
    if (rc == practice::kKdbLocked) return failed();
    if (rc == practice::kKdbOk && plan.employerNumber() != 0) {
      PracticeEmployerRecord employer;
      std::array<unsigned char, kEmployerKeyLength> key{};
      practice::PutInt32(key.data() + 1, plan.employerNumber());
      LockOn();
      rc = DbFindChecked(kEmployerKey, key.data(), kEmployerKeyLength, employer.data());
      LockOff();
      if (rc == practice::kKdbLocked) return failed();
    }
    if (plan.planNumber() != 0) {
      PracticeCoverageRecord coverage;
      if (!ProbeSet(kCoveragePlanKey, plan.planNumber(), coverage.data()))
        return existing ? kResultCoverageLockedExisting : kResultCoverageLockedNew;
      PracticePaymentRecord payment;
      if (!ProbeSet(kPaymentKey, plan.planNumber(), payment.data()))
        return existing ? kResultPaymentLockedExisting : kResultPaymentLockedNew;
    }
  }

  // Step 6: the third look-up, with locking on, decides between adding and updating.
  plan.clear();
  LockOn();
  if (!blank) {
    rc = DbFindChecked(kHalvicNumberKey, halvic.data(), static_cast<int>(halvic.size()),
                       plan.data());
    if (rc != practice::kKdbOk && rc != practice::kKdbNotFound) {
      LockOff();
      return kResultNotAdded;
    }
    existing = rc == practice::kKdbOk;
    if (!existing) plan.clear();
  } else {
    existing = false;
  }
  existing_out = existing;
  if (options.batch && !existing) {  // the plan went away in between
    LockOff();
    return kResultAdded;
  }

  // Step 7: the plan record.
  FillPracticePlan(request, !existing, plan);
  rc = existing ? RewritePlan(plan) : DbAddChecked(kPlanFile, plan.data());
  LockOff();
  if (rc != practice::kKdbOk) return failed();
  const std::int32_t plan_number = plan.planNumber();
  const int result = existing ? kResultUpdated : kResultAdded;

  // Step 8: the employer.
  PracticeEmployerRecord employer;
  LockOn();
  bool employer_found = false;
  if (existing && plan.employerNumber() != 0) {
    std::array<unsigned char, kEmployerKeyLength> key{};
    practice::PutInt32(key.data() + 1, plan.employerNumber());
    employer_found = Searched(DbFindChecked(kEmployerKey, key.data(), kEmployerKeyLength,
                                            employer.data())) == practice::kKdbOk;
    if (!employer_found) employer.clear();
  }
  FillPracticeEmployer(request, employer);
  if (DbFaultSeen())
    g_whole = false;  // the employer's look-up failed: nothing more is written
  else if (employer_found)
    Kept(DbRewriteChecked(kEmployerFile, employer.data()));
  else
    Kept(DbAddChecked(kEmployerFile, employer.data()));
  LockOff();

  // Steps 9 and 10: the categories, the old ones removed first.
  int remembered[16];
  std::fill(std::begin(remembered), std::end(remembered), -1);
  if (existing && !DbFaultSeen()) RemoveCoverage(plan_number, options.d_codes, remembered);
  if (!DbFaultSeen()) AddCoverage(plan_number, options.d_codes, PercentagesOf(request), remembered);

  // Step 11: the payment table.
  if (request.feeScheduleRead() && !DbFaultSeen()) {
    rejected.ClearRejectedCodes();
    const std::int32_t today = Today();
    for (const FeeLine& line : FeeLines(request, options.d_codes)) {
      if (DbFaultSeen()) break;
      ImportPayment(line, plan_number, existing, files.procedures(), today, rejected);
    }
  }
  // Our choice: a failed operation ends the work there, with its one message; the import is
  // then rolled back (ImportInsurancePlan) and answers 1 or 3.
  if (DbFaultSeen()) return result;

  // Step 12: the link of plan and employer.
  LockOn();
  PracticePlanRecord linked;
  const auto key = PlanKey(plan_number);
  if (Kept(DbFindChecked(kPlanNumberKey, key.data(), 4, linked.data())) == practice::kKdbOk) {
    linked.setEmployerNumber(employer.employerNumber());
    linked.setPlanNumberCopy(plan_number);
    Kept(DbRewriteChecked(kPlanFile, linked.data()));
  }
  LockOff();
  return result;
}

}  // namespace

// One transaction from the first look-up to the last write: the plan is written whole or
// not at all, and a second workstation importing at the same moment waits for it.
int ImportInsurancePlan(const InsuranceRequest& request, const InsuranceImportOptions& options,
                        RejectedCodes& rejected) {
  // Our choice: a plan without a Halvic number is not added in single mode: no later import
  // could find it again, so every run would add one more. (Batch mode adds no plan anyway.)
  if (Text(request.halvicPlanNumber()).empty() && !options.batch) {
    userInterface().message(exchange::kHvlinkCaption,
                            "The insurance plan has no Halvic plan number; nothing was written.",
                            Icon::Warning, Buttons::Ok);
    return kResultNotAdded;
  }
  if (const int rc = DbBeginTransaction(); rc != practice::kKdbOk) {
    ShowImportNotStarted(rc);
    return kResultNotAdded;
  }
  g_whole = true;
  bool existing = false;
  const DbFaultRecord faults;  // the first failed operation ends the import's work
  const int result = ImportInTransaction(request, options, rejected, existing);
  if (faults.seen()) g_whole = false;  // its one message is shown; the work stopped there
  if (result != kResultAdded && result != kResultUpdated) {
    DbRollbackTransaction();  // nothing was written; the lock ends
    return result;
  }
  if (g_whole && DbCommitTransaction() == practice::kKdbOk) return result;
  const int commit_error = g_whole ? DbLastNumbers().error : 0;
  if (!g_whole) DbRollbackTransaction();
  ShowImportRolledBack(commit_error);
  return existing ? kResultNotUpdated : kResultNotAdded;
}

}  // namespace halv::link
