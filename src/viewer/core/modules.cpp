/*
 * Maps a module command to its fixed program name and joins that name to the folder held in a
 * setting. An empty name is the sign for a command that is not a module.
 */
#include "viewer/core/modules.h"

#include "common/settings.h"
#include "common/ui.h"
#include "platform/paths.h"
#include "viewer/core/commands.h"

namespace halv::viewer {

std::string_view ModuleProgramName(int command) {
  switch (command) {
    case kCmdChart:
      return "kvclin.exe";
    case kCmdFamilyFile:
      return "kvhome.exe";
    case kCmdLedger:
      return "kvacct.exe";
    case kCmdAppointments:
      return "kvcal.exe";
    case kCmdOfficeManager:
      return "kvdesk.exe";
    default:
      return {};
  }
}

std::optional<std::string> ModuleProgramPath(int command) {
  std::string_view program = ModuleProgramName(command);
  // Tested before the setting is read, so a command that is no module ends without the message
  // about the path.
  if (program.empty()) return std::nullopt;
  char folder[260] = {};
  if (ReadSetting("GENERAL", "EXEPATH", "", folder, sizeof folder, "KELVORA") == 0) {
    userInterface().message(kViewerCaption, kNoModulePathMessage, Icon::Error, Buttons::Ok);
    return std::nullopt;
  }
  return platform::withFinalSlash(folder) + std::string(program);
}

}  // namespace halv::viewer
