// The Rebuild menu: each command rebuilds one or more file sets of the plan database with
// the engine's rebuild, under a progress window without stop button. The caller holds the
// lock file; the sets themselves are closed.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace halv::updater {

enum : int {
  kRebuildEmployerCommand = 32801,
  kRebuildCarrierCommand = 32802,
  kRebuildFeeScheduleCommand = 32803,
  kRebuildNotesCommand = 32804,
  kRebuildAllCommand = 32807,
  kRebuildManagedCarePlanCommand = 32808,
  kRebuildPlanCodeCommand = 32809,
  kRebuildProcedureCodeCommand = 32810,
  kRebuildModifierCommand = 32811,
  kRebuildAdministratorCommand = 32812,
  kRebuildFeeLineCommand = 32813,
};

inline constexpr std::string_view kRebuildCaption = "Kelvora Halvic Rebuild";

struct RebuildStep {
  std::string_view label;     // progress line 0
  std::string_view file_set;  // bare name of the set
};

// The sets of a command in the order they are rebuilt; empty for any other number. The lock
// file "datalok" is in no list.
std::span<const RebuildStep> RebuildSteps(int command);

// Rebuilds the sets of the command. 1, or 0 when the progress window could not be opened.
// The engine's results are not reported: a set that cannot be rebuilt leaves the command to
// go on with the next.
int RunRebuild(int command);

// The same for any list of steps, in the order given (the first-contact rebuild).
int RunRebuildSteps(std::span<const RebuildStep> steps);

// The sets of "All Files" that refuse to open until they are rebuilt (the engine's 14: an
// index file written by another engine, or a set left unclosed by a run cut short), in the
// order of "All Files". Each set is opened and closed again; the caller holds the lock file.
std::vector<RebuildStep> StepsNeedingRebuild();

}  // namespace halv::updater
