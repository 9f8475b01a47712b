/*
 * Runs the add-plan command and its later result check, with all window work left to the host.
 * Adding tests that a plan is shown, asks the user, writes the request and then has the host start
 * Hvlink and post a check, which reposts itself until Hvlink has ended. In managed care both
 * dialog answers must be in place before the write, since it takes the missing-codes schedule as
 * an argument and the plan with its listed fee schedule.
 */
#include "viewer/core/plan_export.h"

#include <algorithm>
#include <string>

#include "common/settings.h"
#include "common/ui.h"
#include "exchange/interface_file.h"
#include "store/plan/insurance_plan.h"
#include "viewer/core/current_plan.h"

namespace halv::viewer {

using exchange::PlanKind;

namespace {

PlanKind KindOf(ViewerMode mode) {
  return mode == ViewerMode::Insurance ? PlanKind::Insurance : PlanKind::ManagedCare;
}

void RangeMessage(std::string_view caption) {
  userInterface().message(caption, kFeeScheduleRangeMessage, Icon::Warning, Buttons::Ok);
}

}  // namespace

void PlanExport::addPlan(ViewerMode mode) {
  if (mode == ViewerMode::Insurance)
    addInsurancePlan();
  else
    addManagedCarePlan();
}

void PlanExport::addInsurancePlan() {
  UserInterface& ui = userInterface();
  const plan::InsurancePlan& plan = viewer::CurrentInsurancePlan();
  if (!plan.shown()) {
    ui.message(kViewerCaption, kNoInsurancePlanToAdd, Icon::Information, Buttons::Ok);
    return;
  }
  if (ui.message(kViewerCaption, kAddPlanQuestion, Icon::Question, Buttons::YesNo) != Answer::Yes)
    return;
  if (exchange::WriteInsuranceRequest(plan) == 1) {
    host_.startHvlink(kHvlinkInsurance);
  }
  // Also after a failed write: the check then reports what the file holds.
  host_.postResultCheck(0);
}

void PlanExport::addManagedCarePlan() {
  UserInterface& ui = userInterface();
  plan::ManagedCarePlan& plan = viewer::CurrentManagedCarePlan();
  if (!plan.shown()) {
    ui.message(kViewerCaption, kNoManagedCarePlanToAdd, Icon::Information, Buttons::Ok);
    return;
  }
  std::optional<ManagedCareConfirmation> confirmed =
      host_.confirmManagedCare(AskForMissingCodesSchedule());
  // Nothing is stored before this point, so any answer but Yes keeps the choices of the last
  // confirmation.
  if (!confirmed) return;
  supplemental_ = confirmed->supplemental;
  // Without a new schedule the one accepted earlier in the session stays in use, or 0 when there
  // was none.
  if (confirmed->missing_codes_schedule)
    missing_codes_schedule_ = *confirmed->missing_codes_schedule;

  if (NeedsListedFeeSchedule(plan) && !host_.selectListedFeeSchedule()) {
    ui.message(kViewerCaption, kManagedCareNotExported, Icon::Warning, Buttons::Ok);
    return;
  }
  // Unlike the insurance path, a failed write ends here: Hvlink is not started and no check is
  // posted.
  if (exchange::WriteManagedCareRequest(plan, missing_codes_schedule_) != 1) {
    ui.message(kViewerCaption, kManagedCareNotExported, Icon::Warning, Buttons::Ok);
    return;
  }
  host_.startHvlink(supplemental_ ? kHvlinkManagedCareSupplemental : kHvlinkManagedCare);
  host_.postResultCheck(0);
}

// Looks once and returns. The waiting lies in the reposted check, so the event loop keeps running
// between looks.
void PlanExport::checkResult(ViewerMode mode) {
  if (host_.hvlinkRunning()) {
    host_.postResultCheck(kResultCheckIntervalMs);
    return;
  }
  // Called before the message, so that the wait cursor is gone while the user reads it.
  host_.waitOver();
  exchange::ShowResultMessage(KindOf(mode), exchange::ReadResult(KindOf(mode)));
}

bool AskForMissingCodesSchedule() {
  char value[16] = {};
  ReadSetting("GENERAL", "MCSETUP5", "0", value, sizeof value, kPracticeIniArgument);
  // Only the first character counts: "0" and "05" give false, "1" and an empty value give true.
  return value[0] != '0';
}

std::optional<int> AcceptMissingCodesText(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kMissingCodesEditLength));
  int value = exchange::DecimalValue(text.data(), text.size());
  if (value >= 1 && value <= 999) return value;
  RangeMessage(kManagedCareSetupCaption);
  return std::nullopt;
}

bool NeedsListedFeeSchedule(const plan::ManagedCarePlan& plan) {
  for (const plan::FeeLineSlot& line : plan.fee_lines) {
    // The whole 7-byte field, zeros and blanks included: "%LF" anywhere in it counts.
    if (line.fee.coPay().find("%LF") != std::string_view::npos) return true;
  }
  return false;
}

std::string ListedFeeDialogPlanName(const plan::ManagedCarePlan& plan) {
  return std::string(plan.plan.planNameTrimmed());
}

std::string ListedFeeDialogInitialText(const plan::ManagedCarePlan& plan) {
  std::int32_t listed = plan.plan.listedFeeSchedule();
  return listed > 0 ? std::to_string(listed) : std::string();
}

bool AcceptListedFeeText(plan::ManagedCarePlan& plan, std::string_view text) {
  // Tested before std::stoi, which throws on text without a number. Everything refused here
  // becomes 0 and fails the range test, so "12a" and "1000" get the same message as "0".
  const bool digits =
      !text.empty() && text.size() <= kListedFeeEditLength &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int value = digits ? std::stoi(std::string(text)) : 0;
  if (value < 1 || value > 999) {
    RangeMessage(kListedFeeCaption);
    return false;
  }
  // A failed store leaves the plan's old value; the export goes on with it.
  if (value != plan.plan.listedFeeSchedule()) plan::SetListedFeeSchedule(plan, value);
  return true;
}

}  // namespace halv::viewer
