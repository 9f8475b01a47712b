// Small helpers of the update runs: formatted message texts.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "common/ui.h"

namespace halv::updater {

// printf-style text.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A message box with the OK button only.
void Show(std::string_view caption, std::string_view text, Icon icon);

}  // namespace halv::updater
