// The viewer's current insurance plan: the plan's records side by side with its 43 decoded
// benefit texts. Its bytes are, in this order, the insurance request image of the interface
// file (7264 bytes), so the layout below is fixed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/plan/benefits.h"
#include "store/plan/records.h"

namespace halv::plan {

inline constexpr int kNotesSlots = 15;
inline constexpr std::size_t kBenefitTextSize = 100;  // 99 characters and a terminator

struct InsurancePlan {
  InsurancePlan();  // cleared

  // The text of benefit position p (empty outside 0..42).
  std::string_view benefitText(int position) const;
  // A plan is shown when its plan number, trimmed, is not empty.
  bool shown() const;
  // A fee schedule exists when the plan is shown and the fee schedule's plan number is set.
  bool hasFeeSchedule() const;

  EmployerRecord employer;
  char benefit_texts[kBenefitPositionCount][kBenefitTextSize];  // zero-terminated
  CarrierRecord carrier;
  FeeScheduleRecord fee_schedule;
  NotesRecord1 notes1[kNotesSlots];  // in note-number order
  NotesRecord2 notes2[kNotesSlots];
};

static_assert(sizeof(InsurancePlan) == 7264);
static_assert(offsetof(InsurancePlan, benefit_texts) == 286);
static_assert(offsetof(InsurancePlan, carrier) == 4586);
static_assert(offsetof(InsurancePlan, fee_schedule) == 4726);
static_assert(offsetof(InsurancePlan, notes1) == 5614);
static_assert(offsetof(InsurancePlan, notes2) == 6334);

// Every record byte (unused notes slots included) blank, every benefit text empty.
void ClearInsurancePlan(InsurancePlan& plan);

// Loads the plan with that 7-character plan number: opens "halve", "halvc", "halvf",
// "halv1" and "halv2" for the time of the load and runs ReadInsurancePlan. Any other length
// does nothing (101); if a file cannot be opened the plan is left as it was and the open's
// code returned. Messages are the caller's (LoadFailureText).
int LoadInsurancePlan(InsurancePlan& plan, std::string_view plan_number);

// The load itself, with the five insurance files already open (the updater keeps them open
// for a whole run): clears the plan, reads employer, carrier, fee schedule and up to 15
// notes of each kind, and decodes the benefits. Returns 0 when loaded; 101 for an unknown
// plan number; any other code when a read failed (a damaged index, say). In both failures
// the plan is left cleared: a plan with part of its records is never shown or handed on.
// A missing carrier or fee schedule (101) is no failure: that record stays blank.
int ReadInsurancePlan(InsurancePlan& plan, std::string_view plan_number);

enum class NotesSeparator {
  MainWindow,  // ",   "
  Dialog,      // "\r\n"
};

// The notes of the plan as one text: each non-empty note text, blanks trimmed at both ends,
// followed by the separator; notes 1 first, then notes 2. May end with a separator.
std::string FormatNotes(const InsurancePlan& plan, NotesSeparator separator);

// The same into a caller's buffer, zero-terminated. The buffer must hold at least
// kNotesBufferSize characters; with a smaller size nothing is written and false comes back.
inline constexpr std::size_t kNotesBufferSize = 3000;
bool FormatNotes(const InsurancePlan& plan, NotesSeparator separator, char* out, std::size_t size);

}  // namespace halv::plan
