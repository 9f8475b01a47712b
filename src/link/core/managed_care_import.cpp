// The managed-care import. The numbered steps below are the order the work is done in:
//  2 choose the plan's fee schedule        7 write the plan record
//  3 base fees from the missing-codes one  8 "All Codes" coverage for a new plan
//  4 open the plan and coverage files      9 name the schedule with the plan id
//  5 look the plan up (new or existing)   10 co-pays, lab fees, supplemental payments
//  6 batch mode, no schedule              11 link plan and schedule
//                                         12 release, close, result
// All of it is one transaction of the practice library: committed at the end when every
// change went through, rolled back otherwise.
#include "link/core/managed_care_import.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/text.h"
#include "common/ui.h"
#include "link/core/fee_schedules.h"
#include "link/core/import_values.h"
#include "link/core/practice_db.h"
#include "practice/database.h"
#include "practice/files.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"
#include "practice/records.h"

namespace halv::link {
namespace {

using namespace practice;

constexpr char kCaption[] = "HVLINK.EXE";
constexpr char kNoFreeSchedule[] =
    "All available FeeSchedule have been used.\nThis Manged Care plan cannot be added.";

// Procedure codes sampled per candidate schedule when looking for a free one.
constexpr int kInUseSample = 40;
// Reads of a procedure code record that changed while it was read, in a row.
constexpr int kChangedReads = 6;

// A fixed-width request text up to its first zero byte.
std::string field(std::string_view raw) { return std::string(CutAtZero(raw)); }

std::string trimmed(std::string_view raw) {
  return std::string(TrimTrailingBlanks(CutAtZero(raw)));
}

std::string trimmedBoth(std::string_view raw) { return FieldString(raw); }

// Lower-cased, then every word capitalised; trailing blanks removed.
std::string titled(std::string_view raw) {
  std::string s = trimmed(raw);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  TitleCase(s);
  return s;
}

// Key values as the records hold them.
struct Int32Key {
  unsigned char bytes[4];
  explicit Int32Key(std::int32_t n) { PutInt32(bytes, n); }
};
struct TextKey {
  unsigned char bytes[14] = {};
  TextKey(std::string_view text, std::size_t length) {
    std::memcpy(bytes, text.data(), std::min({text.size(), length, sizeof bytes}));
  }
};
struct PaymentKey {
  unsigned char bytes[14] = {};
  PaymentKey(std::int32_t plan, std::string_view code) {
    PutInt32(bytes, plan);
    std::memcpy(bytes + 4, code.data(), std::min<std::size_t>(code.size(), 10));
  }
};

// A procedure code record read in key order, with the repeat of a read that met a change.
int readCode(bool first, PracticeProcedureRecord& r) {
  int rc = 0;
  for (int attempt = 0; attempt < kChangedReads; ++attempt) {
    rc = first ? DbFirst(kProcedureCodeKey, r.data()) : DbNext(kProcedureCodeKey, r.data());
    if (rc != kKdbChanged) break;
  }
  return rc;
}

// Calls `visit` for every procedure code record in key order until the walk ends (the last
// record, a read error, or `visit` returning false). The procedure code file must be open.
template <class Visit>
void walkCodes(Visit visit) {
  PracticeProcedureRecord r;
  for (int rc = readCode(true, r); rc == kKdbOk; rc = readCode(false, r))
    if (!visit(r)) return;
}

bool isCharge(const PracticeProcedureRecord& r) {
  return r.kind() == PracticeProcedureRecord::kNotTreatment;
}

// Whether every change of the running import reached the database (see the insurance
// import): a failed change makes the import roll back.
bool g_whole = true;
int Kept(int rc) {
  if (rc != kKdbOk) g_whole = false;
  return rc;
}

// ---- the payment table merge -----------------------------------------------------------

struct Payment {
  std::string code;
  std::int32_t cents;
};

// The plan's payment records whose procedure code the practice system knows, in key order.
// The payment table and procedure code files are open; locking is suspended for the walk.
std::vector<Payment> oldPayments(std::int32_t plan) {
  std::vector<Payment> old;
  const int mode = DbGetLockMode();
  if (mode == kLockOn) DbSetLocking(kLockSuspend);
  const Int32Key prefix(plan);
  PracticePaymentRecord r;
  for (int rc = DbStartSet(kPaymentKey, prefix.bytes, r.data(), 4); rc == kKdbOk;
       rc = DbNextInSet(kPaymentKey, r.data())) {
    PracticeProcedureRecord code;
    const TextKey key(r.code(), 10);
    if (DbFindChecked(kProcedureCodeKey, key.bytes, 10, code.data()) == kKdbOk)
      old.push_back({std::string(r.code()), r.amount()});
  }
  if (mode == kLockOn) DbSetLocking(kLockResume);
  return old;
}

// Finds the plan's payment record of `code` under locking; 0 when it is the current record.
int findPayment(std::int32_t plan, const std::string& code, PracticePaymentRecord& r) {
  DbSetLocking(kLockOn);
  const PaymentKey key(plan, code);
  return DbFindChecked(kPaymentKey, key.bytes, 14, r.data());
}

// Walks both lists in code order: codes only in `fresh` are added, codes only in `old` are
// deleted, codes in both are rewritten when the amount differs. The first failing change
// ends the merge. Both lists are sorted by code and hold each code once.
bool mergePayments(std::int32_t plan, const std::vector<Payment>& old,
                   const std::vector<Payment>& fresh) {
  std::size_t o = 0, n = 0;
  bool ok = true;
  while (ok && !DbFaultSeen() && (o < old.size() || n < fresh.size())) {
    if (o == old.size() || (n < fresh.size() && fresh[n].code < old[o].code)) {
      PracticePaymentRecord r;
      r.setPlanNumber(plan);
      r.setCode(fresh[n].code);
      r.setAmount(fresh[n].cents);
      ok = DbAddChecked(kPaymentFile, r.data()) == kKdbOk;
      ++n;
    } else if (n == fresh.size() || old[o].code < fresh[n].code) {
      PracticePaymentRecord r;
      int rc = findPayment(plan, old[o].code, r);
      if (rc == kKdbOk) rc = DbDeleteChecked(kPaymentFile);
      ok = rc == kKdbOk || rc == kKdbNotFound;  // gone already: nothing to delete
      ++o;
    } else {
      if (old[o].cents != fresh[n].cents) {
        PracticePaymentRecord r;
        int rc = findPayment(plan, old[o].code, r);
        if (rc == kKdbOk) {
          r.setAmount(fresh[n].cents);
          rc = DbRewriteChecked(kPaymentFile, r.data());
          DbUnlockCurrent(kPaymentFile);
        }
        ok = rc == kKdbOk;
      }
      ++o, ++n;
    }
    DbSetLocking(kLockOff);
  }
  return ok;
}

// Sorted by code, each code once: a later line of the same code wins, as its fee does.
void sortPayments(std::vector<Payment>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Payment& a, const Payment& b) { return a.code < b.code; });
  std::vector<Payment> unique;
  for (Payment& p : list) {
    if (!unique.empty() && unique.back().code == p.code)
      unique.back() = std::move(p);
    else
      unique.push_back(std::move(p));
  }
  list = std::move(unique);
}

// ---- the import ------------------------------------------------------------------------

class Import {
 public:
  Import(const exchange::ManagedCareRequest& request, const ManagedCareImportOptions& options,
         RejectedCodes& rejected)
      : rq_(request),
        opt_(options),
        rejected_(rejected),
        plan_id_(trimmed(request.plan.halvicPlanNumber())) {}

  // One transaction from the choice of the schedule to the last write: the plan and its
  // schedule are written whole or not at all, and a second workstation waits for it, so two
  // imports never take one free schedule or name it twice.
  ManagedCareImportResult run() {
    const DbFaultRecord faults;  // the first failed operation ends the import's work
    if (plan_id_.empty()) {
      userInterface().message(
          kCaption, "The managed care plan has no plan id; nothing was written.", Icon::Warning);
      return result_;
    }
    if (const int rc = DbBeginTransaction(); rc != kKdbOk) {
      ShowImportNotStarted(rc);
      return result_;
    }
    // Another workstation may have named a schedule since the names were read.
    ResetFeeScheduleNames();
    g_whole = true;
    runInTransaction();
    finish();
    return result_;
  }

 private:
  void runInTransaction() {
    result_.schedule = ChooseFeeSchedule(plan_id_);                             // 2
    baseFees();                                                                 // 3
    if (DbOpenChecked(kSlotPlan) && DbOpenChecked(kSlotCoverage)) runOpened();  // 4
    DbSetLocking(kLockOff);                                                     // 12
    close();
  }

  // Commits what was written whole; anything else is rolled back and the result says so.
  void finish() {
    if (DbFaultSeen()) g_whole = false;  // its one message is shown; the work stopped there
    const bool wrote = result_.code == kResultAdded || result_.code == kResultUpdated;
    const bool existing = result_.code == kResultUpdated || result_.code == kResultNotUpdated;
    if (!wrote) {
      DbRollbackTransaction();
      ResetFeeScheduleNames();  // a name written on the way is gone again
      return;
    }
    if (g_whole && DbCommitTransaction() == kKdbOk) return;
    const int commit_error = g_whole ? DbLastNumbers().error : 0;
    if (!g_whole) DbRollbackTransaction();
    ResetFeeScheduleNames();
    ShowImportRolledBack(commit_error);
    result_.code = existing ? kResultNotUpdated : kResultNotAdded;
  }

  void close() {
    DbCloseChecked(kSlotCoverage);
    DbCloseChecked(kSlotPlan);
  }

  // 3: the chosen schedule becomes a copy of the missing-codes schedule (fees missing there
  // are deleted from it); charges and retired codes are left alone.
  void baseFees() {
    const int schedule = result_.schedule;
    if (schedule == 0 || !DbOpenChecked(kSlotProcedureCodes)) return;
    const FeeFileHold fees;
    walkCodes([&](const PracticeProcedureRecord& r) {
      if (r.retired() != 1 && !isCharge(r))
        Kept(SetFee(r.procedureNumber(), schedule,
                    GetFee(r.procedureNumber(), rq_.missingCodesFeeSchedule())));
      return !DbFaultSeen();
    });
    DbCloseChecked(kSlotProcedureCodes);
  }

  void runOpened() {
    // 5: new or existing.
    DbSetLocking(kLockOn);
    const TextKey id(plan_id_, 8);
    const int found = DbFindChecked(kHalvicNumberKey, id.bytes, 8, plan_.data());
    if (found == kKdbNotFound) {
      plan_.clear();
    } else if (found != kKdbOk) {
      return;  // result 1
    }
    const bool existing = found == kKdbOk;
    result_.code = existing ? kResultNotUpdated : kResultNotAdded;
    // 6
    if (opt_.batch && !existing) {
      result_.code = kResultAdded;
      return;
    }
    if (result_.schedule == 0 || DbFaultSeen()) return;
    // 7
    fillPlan(existing);
    const int written = existing ? rewriteAsking(plan_) : DbAddChecked(kPlanFile, plan_.data());
    DbSetLocking(kLockOff);
    if (written != kKdbOk) return;
    result_.code = existing ? kResultUpdated : kResultAdded;
    const std::int32_t plan_number = plan_.planNumber();
    if (!existing && !DbFaultSeen()) addAllCodes(plan_number);  // 8
    const bool named = !DbFaultSeen() && nameSchedule();        // 9
    if (named) fillSchedule(plan_number);                       // 10
    if (DbFaultSeen()) return;                                  // rolled back in finish()
    // 11: the link. A schedule that could not be named got no co-pays: no plan is linked to
    // it, new or existing.
    const bool link = named && (!existing || rq_.reassociateFlag() == 1);
    linkPlan(plan_number, link);
  }

  // The plan record's fields from the request; the record read is the base.
  void fillPlan(bool existing) {
    PracticePlanRecord& p = plan_;
    p.setCarrierName(titled(rq_.pre_approval.name().substr(0, 31)), 31);
    p.setGroupPlanName(titled(rq_.plan.planName()), 30);
    std::string street = titled(rq_.pre_approval.address1());
    if (street.rfind("P.o.", 0) == 0) street[2] = 'O';
    p.setStreetAddress(street, 30);
    p.setCity(titled(rq_.pre_approval.city()), 22);
    p.setAdministratorPhone(trimmed(rq_.administrator.phone()), 13);
    p.setGroupNumber(trimmed(rq_.plan.carrierPlanNumber()), 10);
    if (p.benefitYearStartMonth() > 12) p.setBenefitYearStartMonth(1);
    if (!existing) p.setAddedByInterface(1);
    p.setImportDate(Today());
    p.setState(trimmed(rq_.pre_approval.state()), 2);
    p.setZip(trimmed(rq_.pre_approval.zip()), 10);
    char phone[kPhoneDigits + 1];
    KVR_StripPhone(phone, trimmed(rq_.plan.eligibilityPhone()).c_str());
    p.setTelephone(phone, 16);
    p.setAddress2(titled(rq_.pre_approval.address2()), 30);
    p.setHalvicPlanNumber(plan_id_, 7);
  }

  // Rewrites the plan record; while it stays locked, the person may try again.
  static int rewriteAsking(PracticePlanRecord& p) {
    int rc = DbRewrite(kPlanFile, p.data());
    while (rc == kKdbLocked && KVR_AskRecordLocked(kPlanFile) == kAnswerRetry)
      rc = DbRewrite(kPlanFile, p.data());
    if (rc != kKdbOk) {
      KVR_ShowMessage(kDatabaseCategory,
                      MessageNumberFor(kPlanFile, DbOperation::AddOrRewrite, DbLastNumbers().error),
                      DbLastNumbers().error, DbLastNumbers().file);
    }
    return rc;
  }

  // 8: a new plan covers every code, at 0 percent, with no deductible.
  void addAllCodes(std::int32_t plan_number) {
    PracticeCoverageRecord c;
    c.setPlanNumber(plan_number);
    c.setFirstCode(opt_.d_codes ? "D00000" : "000000");
    c.setLastCode(opt_.d_codes ? "D99999" : "999999");
    c.setName("All Codes");
    c.setPercent(0);
    c.setDeductibleType(255);
    Kept(DbAddChecked(kCoverageFile, c.data()));
  }

  // 9
  bool nameSchedule() {
    std::string name;
    FeeScheduleName(result_.schedule, name);
    if (name == plan_id_) return true;
    if (!name.empty()) return false;  // the schedule belongs to something else
    return Kept(SetFeeScheduleName(result_.schedule, plan_id_)) == kKdbOk;
  }

  // 10
  void fillSchedule(std::int32_t plan_number) {
    const bool codes = DbOpenChecked(kSlotProcedureCodes);
    const bool payments = codes && DbOpenChecked(kSlotPaymentTable);
    std::vector<Payment> old;
    if (payments) old = oldPayments(plan_number);  // a
    rejected_.ClearRejectedCodes();                // b
    std::vector<Payment> fresh;
    const FeeFileHold fees;
    for (int i = 0; i < exchange::ManagedCareRequest::kFeeLines && !DbFaultSeen(); ++i) {  // c
      if (!rq_.feeLineBelongs(i)) continue;
      const plan::FeeLineRecord& line = rq_.fee_lines[i].fee;
      PracticeProcedureRecord procedure;
      if (!findProcedure(line, procedure)) continue;
      const std::int32_t number = procedure.procedureNumber();
      std::int32_t cents =
          CoPayCents(trimmedBoth(line.coPay()), rq_.ucrFeeSchedule(), rq_.listedFeeSchedule(),
                     [&](int schedule) { return GetFee(number, schedule); });
      if (rq_.patientLabFee() == 1 && line.labPaidBy() == "P") {  // e
        const std::int32_t lab = MoneyToCents(trimmedBoth(line.labFee()).c_str());
        if (lab != kInvalidMoney) cents += lab;
      }
      if (cents < 0) cents = 0;  // f
      if (opt_.supplemental) {   // g
        const std::int32_t extra = MoneyToCents(trimmedBoth(line.supplementalPayment()).c_str());
        if (extra > 0) {
          cents += extra;
          // Our choice: the payment is kept under the procedure code the line was found by
          // (its record's own text: "D1234", "01234" or "D1234.AB"). So it always names a
          // code Kelvora knows, and the next import finds it among the plan's payments to
          // change or delete; a code in the other form would be a payment no later import
          // sees, whose add then fails on the duplicate key every time.
          fresh.push_back({std::string(procedure.code()), extra});
        }
      }
      Kept(SetFee(number, result_.schedule, cents));  // h
    }
    if (payments) {  // i
      sortPayments(fresh);
      if (!mergePayments(plan_number, old, fresh)) g_whole = false;
      DbCloseChecked(kSlotPaymentTable);
    }
    if (codes) DbCloseChecked(kSlotProcedureCodes);
  }

  // The practice system's procedure of a fee line: the code in the "0" form, else in the "D"
  // form; a code known in neither is rejected.
  bool findProcedure(const plan::FeeLineRecord& line, PracticeProcedureRecord& r) {
    std::string code = FeeLineProcedureCode(line.procedureCode(), line.modifier());
    if (code.size() > 10) code.resize(10);
    const TextKey zero(code, 10);
    if (DbFindChecked(kProcedureCodeKey, zero.bytes, 10, r.data()) == kKdbOk) return true;
    code[0] = 'D';
    const TextKey d(code, 10);
    if (DbFindChecked(kProcedureCodeKey, d.bytes, 10, r.data()) == kKdbOk) return true;
    rejected_.AddRejectedCode(code.substr(1));
    return false;
  }

  // 11
  void linkPlan(std::int32_t plan_number, bool link) {
    DbSetLocking(kLockOn);
    const Int32Key key(plan_number);
    PracticePlanRecord p;
    if (Kept(DbFindChecked(kPlanNumberKey, key.bytes, 4, p.data())) == kKdbOk) {
      p.setPlanNumberCopy(plan_number);
      if (link) p.setFeeScheduleNumber(static_cast<std::int16_t>(result_.schedule));
      Kept(DbRewriteChecked(kPlanFile, p.data()));
    }
    DbSetLocking(kLockOff);
  }

  const exchange::ManagedCareRequest& rq_;
  const ManagedCareImportOptions& opt_;
  RejectedCodes& rejected_;
  const std::string plan_id_;
  PracticePlanRecord plan_;
  ManagedCareImportResult result_;
};

}  // namespace

ManagedCareImportResult RunManagedCareImport(const ManagedCareImportOptions& options,
                                             RejectedCodes& rejected, const std::string& path) {
  auto request = std::make_unique<exchange::ManagedCareRequest>();  // 40 KB: off the stack
  if (!exchange::ReadManagedCareRequest(*request, path)) return {};
  return ImportManagedCare(*request, options, rejected);
}

ManagedCareImportResult ImportManagedCare(const exchange::ManagedCareRequest& request,
                                          const ManagedCareImportOptions& options,
                                          RejectedCodes& rejected) {
  return Import(request, options, rejected).run();
}

int ChooseFeeSchedule(std::string_view plan_id) {
  int n = 0;
  std::string name;
  for (bool more = NextFeeScheduleName(true, n, name); more;
       more = NextFeeScheduleName(false, n, name))
    if (!plan_id.empty() && name == plan_id) return n;

  // The sample is the same for every candidate: read once.
  std::vector<std::int32_t> sample;
  if (DbOpenChecked(kSlotProcedureCodes)) {
    walkCodes([&](const PracticeProcedureRecord& r) {
      if (!isCharge(r)) sample.push_back(r.procedureNumber());
      return sample.size() < kInUseSample;
    });
    DbCloseChecked(kSlotProcedureCodes);
  }
  // Without the procedure codes (or the fees) no schedule can be told free: choosing one
  // anyway could take a schedule of the office's for the plan.
  if (DbFaultSeen()) return 0;
  const FeeFileHold fees;
  for (bool more = NextFeeScheduleName(true, n, name); more && !DbFaultSeen();
       more = NextFeeScheduleName(false, n, name)) {
    if (!name.empty()) continue;
    const bool in_use = std::any_of(sample.begin(), sample.end(), [&](std::int32_t procedure) {
      return GetFee(procedure, n) > 0 || DbFaultSeen();
    });
    if (!in_use) return n;
  }
  if (DbFaultSeen()) return 0;  // its message is shown; no schedule is chosen
  userInterface().message(kCaption, kNoFreeSchedule, Icon::None, Buttons::Ok);
  return 0;
}

std::int32_t CoPayCents(std::string_view copay, int ucr_schedule, int listed_schedule,
                        const std::function<std::int32_t(int schedule)>& fee_of) {
  for (const auto& [mark, schedule] : {std::pair{"%UC", ucr_schedule}, {"%LF", listed_schedule}}) {
    const std::size_t at = copay.find(mark);
    if (at == std::string_view::npos) continue;
    std::string percent(copay.substr(0, at));
    TrimRight(percent);
    // The percentage read as money gives hundredths of a percent: 80 -> 8000, 12.5 -> 1250.
    const std::int32_t hundredths = MoneyToCents(percent.c_str());
    const std::int32_t fee = fee_of(schedule);
    if (fee <= 0 || hundredths == kInvalidMoney) return 0;
    return static_cast<std::int32_t>(static_cast<long long>(fee) * hundredths / 10000);
  }
  return MoneyToCents(std::string(copay).c_str());
}

std::string FeeLineProcedureCode(std::string_view ada_code, std::string_view modifier) {
  std::string code = "0" + field(ada_code.substr(0, 4));
  const std::string_view mod = modifier.substr(0, 2);
  if (!mod.empty() && mod != "  " && mod[0] != '\0') code += "." + field(mod);
  TrimRight(code);
  return code;
}

}  // namespace halv::link
