// The interface program's command words: the whole command line (its arguments joined by one
// blank), compared exactly and case-sensitively.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exchange/interface_file.h"

namespace halv::link {

struct CommandMode {
  exchange::PlanKind kind = exchange::PlanKind::Insurance;
  bool batch = false;         // "Ins2", "MC2": wait for command 101, stay until closed
  bool supplemental = false;  // "MCAS": add supplemental payments
};

// "Ins", "Ins2", "MC", "MC2" or "MCAS"; nothing for any other command line (an empty one
// included).
std::optional<CommandMode> ParseCommandLine(const std::vector<std::string>& arguments);

// Command 101's hand-back: writes result `code` into the interface file of `kind` (or
// `path`). When it cannot be written (the writer's own message is shown first), tells the
// person what the import did, since the viewer will find the request still there and can
// only say that the outcome is not known: "The result could not be handed back to the
// viewer (...). Halvic insurance plan was added to Kelvora." Returns WriteResult's 1 or 0.
int HandBackResult(exchange::PlanKind kind, int code, const std::string& path = {});

}  // namespace halv::link
