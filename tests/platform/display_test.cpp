// Which programs started from here can show a person their windows: the environment the
// windowing system is chosen from, as the programs with windows read it.
#include "platform/display.h"

#include <gtest/gtest.h>

#include "settings_env.h"

namespace halv::platform {
namespace {

TEST(Display, WindowsReachAPersonUnlessTheFormHasNoScreenOrNoDisplayIsThere) {
  struct Case {
    const char* qpa;  // QT_QPA_PLATFORM; nullptr: not set
    const char* display;
    const char* wayland;
    bool present;  // displayPresent
    bool reach;    // startedWindowsReachAPerson
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false, false},
      {nullptr, "", "", false, false},
      {nullptr, ":0", nullptr, true, true},
      {nullptr, nullptr, "wayland-0", true, true},
      {"", nullptr, nullptr, false, false},  // empty: Qt's default, which needs a display
      {"", ":0", nullptr, true, true},
      {"offscreen", ":0", nullptr, true, false},
      {"minimal", ":0", "wayland-0", true, false},
      {"offscreen:fontengine=freetype", ":0", nullptr, true, false},
      {"minimal;xcb", ":0", nullptr, true, false},
      {"xcb", ":0", nullptr, true, true},
      {"wayland;xcb", nullptr, "wayland-0", true, true},
      {"vnc", nullptr, nullptr, false, true},  // its screen is elsewhere, a person may be there
  };
  for (const Case& c : cases) {
    test::ScopedEnv env;
    env.set("QT_QPA_PLATFORM", c.qpa);
    env.set("DISPLAY", c.display);
    env.set("WAYLAND_DISPLAY", c.wayland);
    const std::string label = std::string(c.qpa ? c.qpa : "(unset)") + " / " +
                              (c.display ? c.display : "(unset)") + " / " +
                              (c.wayland ? c.wayland : "(unset)");
    EXPECT_EQ(displayPresent(), c.present) << label;
    EXPECT_EQ(startedWindowsReachAPerson(), c.reach) << label;
  }
}

}  // namespace
}  // namespace halv::platform
