// halvdb: the administrator's command-line tool for the plan database.
//
// Adding a command: write src/halvdb/cmd_<name>.cpp with a setup function that adds a
// subcommand to the CLI11 application and returns it together with what to run, and a
// static registrar. No other file changes; CMake picks up every cmd_*.cpp.
//
//   #include <CLI/CLI.hpp>
//   #include "halvdb/registry.h"
//   #include "halvdb/session.h"
//
//   namespace halv::halvdb {
//   namespace {
//   Command SetupHello(CLI::App& app) {
//     auto* sub = app.add_subcommand("hello", "One line of help");
//     auto name = std::make_shared<std::string>();   // options live as long as the command
//     sub->add_option("NAME", *name)->required();
//     return {sub, [name] {
//               Session session(Access::Read);       // lock file shared, like the viewer
//               if (!session.ok()) return kExitFailure;  // the in-use message is on stderr
//               ...
//               return kExitOk;
//             }};
//   }
//   const CommandRegistrar kRegistrar{"hello", SetupHello};
//   }  // namespace
//   }  // namespace halv::halvdb
//
// Exit codes: kExitOk (0), kExitFailure (1), kExitUsage (2, CLI11's usage errors; add
// validators to options so that bad values are usage errors too). Read commands hold the
// lock file shared (Access::Read), commands that write hold it exclusively (Access::Write).
// Messages of the core come out as "caption: text" on stderr; a command's own errors go
// through Fail().
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <vector>

#include "common/version.h"
#include "halvdb/registry.h"
#include "halvdb/session.h"

int main(int argc, char** argv) {
  using namespace halv::halvdb;
  try {
    InstallTextUi();
    CLI::App app{"Administrator's tool for the Halvic plan database.", "halvdb"};
    // Options start with "-" on every system: on Windows CLI11 would also take "/name" for
    // one, and a path such as "/srv/halvic" would no longer be a path. Set before the
    // subcommands are added, which inherit it.
    app.allow_windows_style_options(false);
    // Global options may also stand after the command ("halvdb plan 1234567 --db DIR").
    app.fallthrough();
    AddGlobalOptions(app);
    app.set_version_flag("--version", halv::VersionText("halvdb"));

    std::vector<Command> commands;
    for (const RegisteredCommand& registered : RegisteredCommands()) {
      commands.push_back(registered.setup(app));
    }
    app.require_subcommand(1);

    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      // Help and version requests exit 0; everything else is a usage error.
      return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }
    for (const Command& command : commands) {
      if (command.subcommand != nullptr && command.subcommand->parsed()) return command.run();
    }
    return kExitUsage;
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}
