#include "halvdb/registry.h"

#include <algorithm>

namespace halv::halvdb {

namespace {
// A function-local static: registrars in other files may run before anything of this file.
std::vector<RegisteredCommand>& Registry() {
  static std::vector<RegisteredCommand> commands;
  return commands;
}
}  // namespace

CommandRegistrar::CommandRegistrar(std::string_view name, CommandSetup setup) {
  Registry().push_back({name, setup});
}

std::vector<RegisteredCommand> RegisteredCommands() {
  std::vector<RegisteredCommand> commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const RegisteredCommand& a, const RegisteredCommand& b) { return a.name < b.name; });
  return commands;
}

}  // namespace halv::halvdb
