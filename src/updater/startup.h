// The updater's command line and the INI key that tells whoever started a conversion run
// how it ended.
#pragma once

#include <string_view>

namespace halv::updater {

// The command line that selects the previous-format conversion.
inline constexpr std::string_view kConversionCommandLine = "55to60";

// True only for exactly "55to60": the program's arguments joined by one blank, nothing
// before or after (a trailing blank or a leading "/" is another command line).
bool IsConversionCommandLine(std::string_view command_line);

// Writes "halv55to60" of section "GENERAL" straight into the INI file "KELVORA.INI" (not
// through the settings store): "0" when a conversion run starts, "1" after a conversion that
// succeeded. Nothing of ours reads it back. False when the file could not be written.
bool WriteConversionState(bool converted);

}  // namespace halv::updater
