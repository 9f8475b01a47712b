/*
 * Covers both ends of one import request: the arguments become a command mode, and later the
 * import's result code goes back into the interface file. When that write fails, the outcome is
 * told in words instead, so it is not lost.
 */
#include "link/core/command_line.h"

#include "common/ui.h"

namespace halv::link {

std::optional<CommandMode> ParseCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Two arguments "MC" and "2" join to "MC 2", which matches no command word.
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

int HandBackResult(exchange::PlanKind kind, int code, const std::string& path) {
  if (exchange::WriteResult(kind, code, path) == 1) return 1;
  // Only the message needs this name. If it is empty even for the kind's own file, the text gives
  // KELVORA_HOME as the reason.
  const std::string file = path.empty() ? exchange::InterfaceFilePath(kind) : path;
  const exchange::ResultMessage outcome = exchange::ResultMessageFor(kind, code);
  userInterface().message(exchange::kHvlinkCaption,
                          "The result could not be handed back to the viewer (" +
                              (file.empty() ? std::string("no KELVORA_HOME") : file) +
                              "), which cannot tell what happened.\n" + std::string(outcome.text),
                          outcome.success ? Icon::Information : Icon::Warning, Buttons::Ok);
  return 0;
}

}  // namespace halv::link
