// The viewer's current managed-care plan: the plan record, its 50 plan-code texts, its three
// parties and up to 400 fee lines with their procedure and modifier records. Up to the fee
// lines its bytes are the managed-care request image of the interface file (from offset 18
// on), so the layout below is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/plan/records.h"

namespace halv::plan {

inline constexpr int kFeeLineSlots = 400;
inline constexpr std::size_t kPlanCodeTextSize = 110;

// One fee line with the descriptions of its procedure code and modifier.
struct FeeLineSlot {
  FeeLineRecord fee;
  ProcedureCodeRecord procedure;
  ModifierRecord modifier;
};
static_assert(sizeof(FeeLineSlot) == 84);

struct ManagedCarePlan {
  ManagedCarePlan();  // cleared

  // Text of plan code i (trailing blanks removed at load; empty outside 0..49).
  std::string_view planCodeText(int i) const;
  // A plan is shown when its plan id, trimmed, is not empty.
  bool shown() const;
  // A fee schedule exists when the plan is shown and the first fee slot's plan id is set.
  bool hasFeeSchedule() const;
  // Fee record slot k for k = 0..400: slot 400 is the spare record that the load reads past
  // the last shown line.
  FeeLineRecord& feeRecordSlot(int k);

  ManagedCarePlanRecord plan;
  // Up to 110 characters each; zero-padded, so a full text has no terminator.
  char plan_code_texts[ManagedCarePlanRecord::kPlanCodeCount][kPlanCodeTextSize];
  AdministratorRecord administrator;
  AdministratorRecord carrier;
  AdministratorRecord pre_approval;
  FeeLineSlot fee_lines[kFeeLineSlots];  // in plan-id-key order
  FeeLineRecord spare_fee_line;          // may be read, never shown
};

static_assert(offsetof(ManagedCarePlan, plan_code_texts) == 422);
static_assert(offsetof(ManagedCarePlan, administrator) == 5922);
static_assert(offsetof(ManagedCarePlan, fee_lines) == 6423);
static_assert(offsetof(ManagedCarePlan, spare_fee_line) == 40023);
static_assert(sizeof(ManagedCarePlan) == 40056);

// Every byte of the records and fee-line slots blank, the 50 texts empty.
void ClearManagedCarePlan(ManagedCarePlan& plan);

// Loads the plan with that 7-character plan id, opening "mcplan", "mcpcode", "mcada",
// "mcmod", "mcadmin" and "mcfee" for the time of the load. Returns 0 when loaded. Any other
// length does nothing (101); if a file cannot be opened the plan is left as it was and the
// open's code returned. An unknown id (101) and a read of the plan or its fee lines that
// failed (any other code) leave the plan cleared; a missing party, plan code, procedure
// code or modifier leaves its fields empty (zeros). Messages are the caller's
// (LoadFailureText).
int LoadManagedCarePlan(ManagedCarePlan& plan, std::string_view plan_id);

// Stores the listed fee schedule number in the plan's record in the database, holding the
// record lock from the read to the rewrite, and then in `plan`. Returns 0 when the number is
// stored or already was; else the engine's code (nothing changed). A plan that is not shown
// is never written (returns 101).
int SetListedFeeSchedule(ManagedCarePlan& plan, std::int32_t number);

}  // namespace halv::plan
