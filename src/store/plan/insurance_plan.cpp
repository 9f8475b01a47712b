#include "store/plan/insurance_plan.h"

#include <algorithm>
#include <cstring>

#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/plan/search_key.h"

namespace halv::plan {

namespace {

constexpr int kPlanNumberLength = 7;

// Reads the notes of one plan into the slots in key order, at most as many as there are
// slots; further notes are not read. The slots are blank (cleared) before, so a slot
// without a note stays blank. 0 when every note was read (or the slots are full), else the
// code of the read that failed.
template <class Notes, std::size_t N>
int ReadNotes(int key_number, std::string_view plan_number, Notes (&slots)[N]) {
  Notes note;
  std::size_t filled = 0;
  const int rc = SearchKey(key_number, plan_number).walkPrefix(kPlanNumberLength, note.data(), [&] {
    slots[filled++] = note;
    return filled < N;
  });
  return rc == store::kNoRecord ? store::kOk : rc;
}

}  // namespace

InsurancePlan::InsurancePlan() { ClearInsurancePlan(*this); }

std::string_view InsurancePlan::benefitText(int position) const {
  if (position < 0 || position >= kBenefitPositionCount) return {};
  return CutAtZero({benefit_texts[position], kBenefitTextSize});
}

bool InsurancePlan::shown() const { return !employer.halvicPlanNumberTrimmed().empty(); }

bool InsurancePlan::hasFeeSchedule() const {
  return shown() && !fee_schedule.halvicPlanNumberTrimmed().empty();
}

void ClearInsurancePlan(InsurancePlan& plan) {
  plan.employer.clear();
  std::memset(plan.benefit_texts, 0, sizeof plan.benefit_texts);
  plan.carrier.clear();
  plan.fee_schedule.clear();
  for (auto& n : plan.notes1) n.clear();
  for (auto& n : plan.notes2) n.clear();
}

int LoadInsurancePlan(InsurancePlan& plan, std::string_view plan_number) {
  if (plan_number.size() != static_cast<std::size_t>(kPlanNumberLength)) return store::kNoRecord;
  OpenFileSets sets{kEmployerFileName, kCarrierFileName, kFeeScheduleFileName, kNotes1FileName,
                    kNotes2FileName};
  if (!sets.ok()) return sets.error();
  return ReadInsurancePlan(plan, plan_number);
}

int ReadInsurancePlan(InsurancePlan& plan, std::string_view plan_number) {
  ClearInsurancePlan(plan);
  int rc = FindEqualInto(kEmployerPlanNumberKey, plan_number, plan.employer, ' ');
  if (rc != 0) {
    ClearInsurancePlan(plan);
    return rc;
  }

  // A missing carrier or fee schedule (101) leaves that record blank and the load goes on.
  // Any other failure (a damaged index, say) is a failed load: the plan is cleared rather
  // than shown, printed or handed on without its fee schedule or notes.
  rc = FindEqualInto(kCarrierCodeKey, plan.employer.carrierCode(), plan.carrier, ' ');
  if (rc == store::kNoRecord) rc = store::kOk;
  if (rc == store::kOk) {
    rc = FindEqualInto(kFeeSchedulePlanNumberKey, plan_number, plan.fee_schedule, ' ');
    if (rc == store::kNoRecord) rc = store::kOk;
  }
  if (rc == store::kOk) rc = ReadNotes(kNotes1Key, plan_number, plan.notes1);
  if (rc == store::kOk) rc = ReadNotes(kNotes2Key, plan_number, plan.notes2);
  if (rc != store::kOk) {
    ClearInsurancePlan(plan);
    return rc;
  }

  auto texts = DecodeBenefits(plan.employer);
  for (int p = 0; p < kBenefitPositionCount; ++p) {
    std::size_t n = std::min(texts[p].size(), kBenefitTextSize - 1);
    std::memcpy(plan.benefit_texts[p], texts[p].data(), n);
  }
  return store::kOk;
}

std::string FormatNotes(const InsurancePlan& plan, NotesSeparator separator) {
  std::string_view sep = separator == NotesSeparator::Dialog ? "\r\n" : ",   ";
  std::string text;
  auto append = [&](const auto& slots) {
    for (const auto& note : slots) {
      if (note.bytes[0] == '\0') break;
      std::string_view words = note.noteTextTrimmed();
      if (words.empty()) continue;
      text.append(words);
      text.append(sep);
    }
  };
  append(plan.notes1);
  append(plan.notes2);
  return text;
}

bool FormatNotes(const InsurancePlan& plan, NotesSeparator separator, char* out, std::size_t size) {
  if (out == nullptr || size < kNotesBufferSize) return false;
  std::string text = FormatNotes(plan, separator);
  // 30 notes of at most 48 characters and a 4-character separator each stay far below 3000.
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return true;
}

}  // namespace halv::plan
