// The message texts of the update runs: printf-style formatting, the OK-only box, shared texts.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "common/ui.h"

namespace halv::updater {

// Ours: a read or write of the database files that the system refused ends an update run
// (progress.h, WatchDatabaseFaults).
inline constexpr std::string_view kDatabaseFaultText =
    "The database files could not be read or written. The update did not finish: rebuild all "
    "files (Rebuild, All Files), then run the update again.";

// printf-style text.
#if defined(__MINGW32__)
// mingw-w64's "printf" is Microsoft's; the C99 one (__USE_MINGW_ANSI_STDIO) is gnu_printf.
std::string FormatText(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

// A message box with the OK button only.
void ShowOkMessage(std::string_view caption, std::string_view text, Icon icon);

}  // namespace halv::updater
