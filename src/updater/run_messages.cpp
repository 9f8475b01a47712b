/*
 * Formats message texts into a fixed buffer and shows OK-only boxes through the user interface.
 */
#include "updater/run_messages.h"

#include <algorithm>
#include <cstdio>

namespace halv::updater {

std::string FormatText(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length before cutting, so a 600-character result keeps its first 511.
  return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

void ShowOkMessage(std::string_view caption, std::string_view text, Icon icon) {
  userInterface().message(caption, text, icon, Buttons::Ok);
}

}  // namespace halv::updater
