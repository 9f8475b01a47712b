// Small helpers of the update runs: formatted message texts and engine search keys.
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

// A search key: `value` in a zeroed buffer longer than any key of the plan database,
// converted by the index's segment modes (BuildSearchKey).
struct SearchKey {
  SearchKey(int key_number, std::string_view value);
  char bytes[100] = {};
};

}  // namespace halv::updater
