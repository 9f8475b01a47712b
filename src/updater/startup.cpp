/*
 * Matches the conversion command line by exact comparison and stores a run's state as the INI text
 * "0" or "1".
 */
#include "updater/startup.h"

#include "common/settings.h"

namespace halv::updater {

bool IsConversionCommandLine(std::string_view command_line) {
  return command_line == kConversionCommandLine;
}

bool WriteConversionState(bool converted) {
  return WriteProfileString("GENERAL", "halv55to60", converted ? "1" : "0", "KELVORA.INI");
}

}  // namespace halv::updater
