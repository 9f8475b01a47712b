/*
 * Maps the joined command line to a CommandMode by exact comparison.
 */
#include "link/core/command_line.h"

namespace halv::link {

// Arguments {"Ins", "2"} become "Ins 2" and match nothing, while {"Ins2"} does match; no arguments
// give an empty line and so nullopt.
std::optional<CommandMode> ParseCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  using exchange::PlanKind;
  if (line == "Ins") return CommandMode{PlanKind::Insurance, false, false};
  if (line == "Ins2") return CommandMode{PlanKind::Insurance, true, false};
  if (line == "MC") return CommandMode{PlanKind::ManagedCare, false, false};
  if (line == "MC2") return CommandMode{PlanKind::ManagedCare, true, false};
  if (line == "MCAS") return CommandMode{PlanKind::ManagedCare, false, true};
  return std::nullopt;
}

}  // namespace halv::link
