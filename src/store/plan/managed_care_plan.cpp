#include "store/plan/managed_care_plan.h"

#include <algorithm>
#include <cstring>

#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/plan/search_key.h"

namespace halv::plan {

namespace {

constexpr int kPlanIdLength = 7;

void ReadPlanCodeTexts(ManagedCarePlan& plan) {
  for (int i = 0; i < ManagedCarePlanRecord::kPlanCodeCount; ++i) {
    std::string_view code = plan.plan.planCode(i);
    // A blank code means "no code here"; it is not looked up.
    if (FieldText(code).empty()) continue;
    PlanCodeRecord record;
    if (FindEqualInto(kPlanCodeKey, code, record, '\0') != 0) continue;
    std::string_view text = TrimTrailingBlanks(CutAtZero(record.text()));
    std::memcpy(plan.plan_code_texts[i], text.data(), std::min(text.size(), kPlanCodeTextSize));
  }
}

// The fee lines of the plan in plan-id-key order: up to 400 shown, each with the
// descriptions of its procedure code and modifier; the read that finds a 401st line goes
// into the spare slot. The slots are blank (cleared) before; the first one is zeroed when
// the plan has no fee line at all. 0 when every line was read, else the failed read's code.
int ReadFeeLines(ManagedCarePlan& plan) {
  FeeLineRecord fee;
  fee.zero();
  int read = 0;
  const int rc =
      SearchKey(kFeeLinePlanIdKey, plan.plan.halvicPlanNumber())
          .walkPrefix(kPlanIdLength, fee.data(), [&] {
            plan.feeRecordSlot(read) = fee;
            if (read < kFeeLineSlots) {
              FeeLineSlot& slot = plan.fee_lines[read];
              FindEqualInto(kProcedureCodeKey, slot.fee.procedureCode(), slot.procedure, '\0');
              slot.modifier.zero();
              // No modifier (blank, or starting with a zero byte): no description.
              if (slot.fee.hasModifier())
                FindEqualInto(kModifierKey, slot.fee.modifier(), slot.modifier, '\0');
            }
            return ++read <= kFeeLineSlots;
          });
  if (read == 0) plan.feeRecordSlot(0).zero();
  return rc == store::kNoRecord ? store::kOk : rc;
}

}  // namespace

ManagedCarePlan::ManagedCarePlan() { ClearManagedCarePlan(*this); }

std::string_view ManagedCarePlan::planCodeText(int i) const {
  if (i < 0 || i >= ManagedCarePlanRecord::kPlanCodeCount) return {};
  return CutAtZero({plan_code_texts[i], kPlanCodeTextSize});
}

bool ManagedCarePlan::shown() const { return !plan.halvicPlanNumberTrimmed().empty(); }

bool ManagedCarePlan::hasFeeSchedule() const {
  return shown() && !fee_lines[0].fee.halvicPlanNumberTrimmed().empty();
}

FeeLineRecord& ManagedCarePlan::feeRecordSlot(int k) {
  return k >= 0 && k < kFeeLineSlots ? fee_lines[k].fee : spare_fee_line;
}

void ClearManagedCarePlan(ManagedCarePlan& plan) {
  plan.plan.clear();
  std::memset(plan.plan_code_texts, 0, sizeof plan.plan_code_texts);
  plan.administrator.clear();
  plan.carrier.clear();
  plan.pre_approval.clear();
  for (FeeLineSlot& slot : plan.fee_lines) {
    slot.fee.clear();
    slot.procedure.clear();
    slot.modifier.clear();
  }
  plan.spare_fee_line.clear();
}

int LoadManagedCarePlan(ManagedCarePlan& plan, std::string_view plan_id) {
  if (plan_id.size() != static_cast<std::size_t>(kPlanIdLength)) return store::kNoRecord;
  OpenFileSets sets{kManagedCarePlanFileName, kPlanCodeFileName,      kProcedureCodeFileName,
                    kModifierFileName,        kAdministratorFileName, kFeeLineFileName};
  if (!sets.ok()) return sets.error();

  ClearManagedCarePlan(plan);
  if (const int rc = FindEqualInto(kManagedCarePlanIdKey, plan_id, plan.plan, ' '); rc != 0) {
    ClearManagedCarePlan(plan);
    return rc;
  }

  ReadPlanCodeTexts(plan);
  FindEqualInto(kAdministratorIdKey, plan.plan.administratorId(), plan.administrator, '\0');
  FindEqualInto(kAdministratorIdKey, plan.plan.carrierId(), plan.carrier, '\0');
  FindEqualInto(kAdministratorIdKey, plan.plan.preApprovalId(), plan.pre_approval, '\0');
  // The fee lines are the plan's payments: a walk that fails part way (a damaged "mcfee"
  // index) is a failed load, never a plan with fewer lines, which an import would take for
  // the plan's whole schedule and delete the rest of its payments by.
  if (const int rc = ReadFeeLines(plan); rc != 0) {
    ClearManagedCarePlan(plan);
    return rc;
  }
  return store::kOk;
}

int SetListedFeeSchedule(ManagedCarePlan& plan, std::int32_t number) {
  if (number == plan.plan.listedFeeSchedule()) return store::kOk;
  // Without a plan there is no record to write (a blank id is a key like any other).
  if (!plan.shown()) return store::kNoRecord;
  OpenFileSets sets{kManagedCarePlanFileName};
  if (!sets.ok()) return sets.error();

  SearchKey key(kManagedCarePlanIdKey, plan.plan.halvicPlanNumber());
  int rc = key.buildResult();
  // The record stays locked from the read to the rewrite, so that nobody reads it half
  // written; lock mode 0 afterwards frees the lock whatever happened.
  if (rc == 0) rc = store::SetLockMode(2);
  if (rc == 0) {
    ManagedCarePlanRecord record;
    record.zero();
    rc = key.findEqual(record.data());
    if (rc == 0) {
      record.setListedFeeSchedule(number);
      rc = store::RewriteCurrent(kManagedCarePlanFile, record.data());
      if (rc == 0) plan.plan = record;
    }
  }
  store::SetLockMode(0);
  return rc;
}

}  // namespace halv::plan
