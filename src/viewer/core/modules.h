// The practice system's module programs the viewer starts (chart, family file, ledger,
// appointment book, office manager): fixed program names in the folder of setting EXEPATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halv::viewer {

// The program name of a module command ("kvclin.exe" for Chart, ...); empty for others.
std::string_view ModuleProgramName(int command);

inline constexpr std::string_view kNoModulePathMessage =
    "Unable to find path to Kelvora executibles.";

// The full path of a module command's program: EXEPATH (section "GENERAL", INI argument
// "KELVORA") with a final "/" added when it lacks one, then the program name. When EXEPATH
// is empty the user is told "Unable to find path to Kelvora executibles." (error icon) and
// none comes back; also none for a command that is not a module.
std::optional<std::string> ModuleProgramPath(int command);

}  // namespace halv::viewer
