#include "platform/display.h"

#include <cstdlib>
#include <string_view>

namespace halv::platform {

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool displayPresent() {
#if defined(_WIN32)
  return true;
#else
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
#endif
}

bool startedWindowsReachAPerson() {
  if (!Set("QT_QPA_PLATFORM")) return displayPresent();
  // "name[:options][;fallback...]": the first one that loads is used, and the forms without
  // a screen always load.
  std::string_view chosen = std::getenv("QT_QPA_PLATFORM");
  chosen = chosen.substr(0, chosen.find_first_of(":;"));
  return chosen != "offscreen" && chosen != "minimal";
}

}  // namespace halv::platform
