#include "updater/rebuild_commands.h"

#include <cstdint>
#include <string>

#include "store/isam.h"
#include "store/plan/filesets.h"
#include "updater/progress.h"

namespace halv::updater {

namespace {

constexpr RebuildStep kEmployer{"Employer", "halve"};
constexpr RebuildStep kCarrier{"Carrier", "halvc"};
constexpr RebuildStep kFeeSchedule{"Fee Schedule", "halvf"};
constexpr RebuildStep kNotes1{"First Notes", "halv1"};
constexpr RebuildStep kNotes2{"Second Notes", "halv2"};
constexpr RebuildStep kPlan{"Plan", "mcplan"};
constexpr RebuildStep kPlanCode{"Benefit Code", "mcpcode"};
constexpr RebuildStep kProcedureCode{"ADA Code", "mcada"};
constexpr RebuildStep kModifier{"Fee Description", "mcmod"};
constexpr RebuildStep kAdministrator{"Administrator", "mcadmin"};
// Has the same label as the "halvf" step; labels are only shown, and the set is found by its
// file_set name.
constexpr RebuildStep kFeeLine{"Fee Schedule", "mcfee"};

constexpr RebuildStep kEmployerSteps[] = {kEmployer};
constexpr RebuildStep kCarrierSteps[] = {kCarrier};
constexpr RebuildStep kFeeScheduleSteps[] = {kFeeSchedule};
constexpr RebuildStep kNotesSteps[] = {kNotes1, kNotes2};
constexpr RebuildStep kPlanSteps[] = {kPlan};
constexpr RebuildStep kPlanCodeSteps[] = {kPlanCode};
constexpr RebuildStep kProcedureCodeSteps[] = {kProcedureCode};
constexpr RebuildStep kModifierSteps[] = {kModifier};
constexpr RebuildStep kAdministratorSteps[] = {kAdministrator};
constexpr RebuildStep kFeeLineSteps[] = {kFeeLine};
constexpr RebuildStep kAllSteps[] = {kEmployer, kCarrier,       kFeeSchedule, kNotes1,
                                     kNotes2,   kPlan,          kPlanCode,    kProcedureCode,
                                     kModifier, kAdministrator, kFeeLine};

// Records reported by the engine during the current command (events 100 and 105).
std::uint32_t g_rebuild_counter = 0;

void RebuildProgress(long /*engine counter*/, int event, const char* text, void* /*context*/) {
  // Only the low byte selects the event; higher bits are ignored.
  switch (event & 0xFF) {
    case 100:
    case 105:
      ++g_rebuild_counter;
      break;
    case 109:
      SetProgressLine(text ? text : "", 1);
      break;
    default:
      break;
  }
  // Tested after every event, so "0" appears before the first record is counted, and after that
  // the line changes at 1000, 2000 and so on.
  if (g_rebuild_counter % 1000 == 0) SetProgressLine(std::to_string(g_rebuild_counter), 2);
}

}  // namespace

std::span<const RebuildStep> RebuildSteps(int command) {
  switch (command) {
    case kRebuildEmployerCommand:
      return kEmployerSteps;
    case kRebuildCarrierCommand:
      return kCarrierSteps;
    case kRebuildFeeScheduleCommand:
      return kFeeScheduleSteps;
    case kRebuildNotesCommand:
      return kNotesSteps;
    case kRebuildManagedCarePlanCommand:
      return kPlanSteps;
    case kRebuildPlanCodeCommand:
      return kPlanCodeSteps;
    case kRebuildProcedureCodeCommand:
      return kProcedureCodeSteps;
    case kRebuildModifierCommand:
      return kModifierSteps;
    case kRebuildAdministratorCommand:
      return kAdministratorSteps;
    case kRebuildFeeLineCommand:
      return kFeeLineSteps;
    case kRebuildAllCommand:
      return kAllSteps;
    default:
      return {};
  }
}

// An unknown command gives an empty list: the window opens and closes, nothing is rebuilt, and the
// result is still 1.
int RunRebuild(int command) { return RunRebuildSteps(RebuildSteps(command)); }

int RunRebuildSteps(std::span<const RebuildStep> steps) {
  if (!OpenProgress(kRebuildCaption, "Hide this button!", true)) return 0;
  SetProgressLine("", 1);
  store::SetRebuildProgress(RebuildProgress, 1);
  g_rebuild_counter = 0;
  for (const RebuildStep& step : steps) {
    SetProgressLine(step.label, 0);
    // A name that is not found is passed over without a message, and its label stays up until the
    // next step.
    if (plan::FileSetDefinition* set = plan::FindPlanFileSet(step.file_set)) {
      store::RebuildFileSet(*set);
    }
  }
  CloseProgress();
  return 1;
}

std::vector<RebuildStep> StepsNeedingRebuild() {
  std::vector<RebuildStep> needed;
  for (const RebuildStep& step : kAllSteps) {
    plan::FileSetDefinition* set = plan::FindPlanFileSet(step.file_set);
    if (set == nullptr) continue;
    const int rc = store::OpenFileSet(*set);
    // Only a set that did open is closed again.
    if (rc == 0) store::CloseFileSet(*set);
    // Other open errors are left out of the list, since only this result asks for a rebuild.
    if (rc == store::kNotClosedProperly) needed.push_back(step);
  }
  return needed;
}

}  // namespace halv::updater
