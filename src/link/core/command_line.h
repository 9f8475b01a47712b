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

}  // namespace halv::link
