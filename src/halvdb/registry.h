// The command registry of halvdb. Each command file adds itself at start-up with a static
// CommandRegistrar; main.cpp asks every registered command to add its subcommand to the
// application and runs the one that was chosen.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace halv::halvdb {

// Exit codes of every command.
inline constexpr int kExitOk = 0;       // done; for checks: everything sound
inline constexpr int kExitFailure = 1;  // refused, not found, in use, or a problem found
inline constexpr int kExitUsage = 2;    // wrong command line (CLI11's usage error)

// What a command's setup hands back: the subcommand it added and what to run when the
// command line chose it. `run` returns the exit code.
struct Command {
  CLI::App* subcommand = nullptr;
  std::function<int()> run;
};

// Adds the command's subcommand (with its options) to `app`.
using CommandSetup = Command (*)(CLI::App& app);

struct RegisteredCommand {
  std::string_view name;  // orders the commands in the help text
  CommandSetup setup;
};

// Registers a command during static initialisation:
//   namespace { const CommandRegistrar kRegistrar{"create", SetupCreate}; }
class CommandRegistrar {
 public:
  CommandRegistrar(std::string_view name, CommandSetup setup);
};

// Every registered command, sorted by name.
std::vector<RegisteredCommand> RegisteredCommands();

}  // namespace halv::halvdb
