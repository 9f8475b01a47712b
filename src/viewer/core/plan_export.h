// "A&dd Plan to Kelvora" (command 32791) and its result check (command 501) for both modes,
// without Qt. The viewer writes the current plan into its interface file, starts Hvlink with
// a command word, waits on the event loop (with the wait cursor) while Hvlink is at work, and
// shows the message for the result Hvlink left in the file as soon as it has ended. The window
// side (dialogs, starting the program, the wait cursor, posting 501, asking whether Hvlink
// is still at work) is `ExportHost`; the rules of the
// dialogs are functions here, so the dialogs only show and collect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/plan/managed_care_plan.h"
#include "viewer/core/commands.h"

namespace halv::viewer {

inline constexpr std::string_view kNoInsurancePlanToAdd =
    "There is no insurance plan to add to Kelvora.";
inline constexpr std::string_view kNoManagedCarePlanToAdd =
    "There is no managed care plan to add to Kelvora.";
inline constexpr std::string_view kAddPlanQuestion =
    "Are you sure you want to add or update this plan in Kelvora?";
inline constexpr std::string_view kManagedCareNotExported =
    "Halvic managed care plan was not added to or updated in Kelvora!";
inline constexpr std::string_view kFeeScheduleRangeMessage =
    "Fee Schedule must be in the range \"1\" - \"999\"";
inline constexpr std::string_view kManagedCareSetupCaption = "Halvic Managed Care Setup";
inline constexpr std::string_view kListedFeeCaption = "Select Fee Schedule for Managed Care Plan";

// Hvlink's command words.
inline constexpr std::string_view kHvlinkInsurance = "Ins";
inline constexpr std::string_view kHvlinkManagedCare = "MC";
inline constexpr std::string_view kHvlinkManagedCareSupplemental = "MCAS";

// How often the result check looks again while Hvlink is at work (the host also runs the
// check the moment the Hvlink it started has ended).
inline constexpr int kResultCheckIntervalMs = 100;

// Dialog 172 keeps at most this many characters in its fee schedule edit.
inline constexpr std::size_t kMissingCodesEditLength = 49;
// Dialog 170's listed fee schedule edit takes at most three characters.
inline constexpr std::size_t kListedFeeEditLength = 3;

// What the confirmation dialog (172 or 173) gave on Yes.
struct ManagedCareConfirmation {
  bool supplemental = false;
  // Dialog 172 only: the fee schedule for missing codes it accepted (1..999).
  std::optional<int> missing_codes_schedule;
};

// The window side of the export.
class ExportHost {
 public:
  virtual ~ExportHost() = default;
  // Dialog 172 (`ask_missing_codes`, with its fee schedule edit, which checks its entry with
  // `AcceptMissingCodesText`) or 173. Nothing for any answer but Yes.
  virtual std::optional<ManagedCareConfirmation> confirmManagedCare(bool ask_missing_codes) = 0;
  // Dialog 170 for the current managed-care plan; its OK runs `AcceptListedFeeText`. True
  // when it closed with OK.
  virtual bool selectListedFeeSchedule() = 0;
  // Starts Hvlink from the viewer's own folder with the command word as its one argument;
  // whether it started is not looked at (the result check finds out). The wait cursor shows
  // from here until waitOver(); events go on being handled meanwhile.
  virtual void startHvlink(std::string_view command_word) = 0;
  // Hvlink has ended: the wait cursor goes (nothing when none shows).
  virtual void waitOver() = 0;
  // Posts command 501 to the main window: at once, or after `delay_ms`; a check still
  // pending is replaced, so that one wait never shows two messages.
  virtual void postResultCheck(int delay_ms) = 0;
  // Whether Hvlink is still at work: its channel "HvLink" answers.
  virtual bool hvlinkRunning() = 0;
};

// The export's state for the viewer's session: the last confirmation's choices.
class PlanExport {
 public:
  explicit PlanExport(ExportHost& host) : host_(host) {}

  // Command 32791 in `mode`.
  void addPlan(ViewerMode mode);
  // Command 501 in `mode`: looks again later while Hvlink is at work, else shows the result.
  void checkResult(ViewerMode mode);

  // The fee schedule for missing codes: 0 until dialog 172 accepted one in this session.
  int missingCodesSchedule() const { return missing_codes_schedule_; }
  bool supplemental() const { return supplemental_; }

 private:
  void addInsurancePlan();
  void addManagedCarePlan();

  ExportHost& host_;
  int missing_codes_schedule_ = 0;
  bool supplemental_ = false;
};

// Whether "MCSETUP5" (section "GENERAL", default "0") asks for the missing-codes fee
// schedule: dialog 172 unless its first character is "0".
bool AskForMissingCodesSchedule();

// Dialog 172's check of its edit: the first 49 characters read as a C decimal conversion
// does ("007" is 7, "12abc" is 12, "abc" is 0); 1..999 is accepted. Otherwise the range
// message (warning, caption "Halvic Managed Care Setup") and nothing.
std::optional<int> AcceptMissingCodesText(std::string_view text);

// Whether any of the plan's 400 co-pay texts contains "%LF" (a co-pay of the listed fee).
bool NeedsListedFeeSchedule(const plan::ManagedCarePlan& plan);

// What dialog 170 shows when it opens: the plan name (trimmed) and the listed fee schedule
// when it is above 0, else an empty edit.
std::string ListedFeeDialogPlanName(const plan::ManagedCarePlan& plan);
std::string ListedFeeDialogInitialText(const plan::ManagedCarePlan& plan);

// Dialog 170's OK: the text must be 1 to 3 digits with a value 1..999, else the range
// message (warning, caption "Select Fee Schedule for Managed Care Plan") and false (the
// dialog stays). A value that differs from the plan's listed fee schedule is stored with
// SetListedFeeSchedule; the dialog closes (true) also when that failed, the plan then
// keeping its old value.
bool AcceptListedFeeText(plan::ManagedCarePlan& plan, std::string_view text);

}  // namespace halv::viewer
