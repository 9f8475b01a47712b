// Whether the windows of the programs started from here reach a person. The programs with
// windows (Qt) pick their windowing system from the environment they inherit:
// QT_QPA_PLATFORM when it is set, else the display (X11 or Wayland) they find. The forms
// without a screen ("offscreen", "minimal") are the unattended ones: nobody is at them, so
// nobody can answer a question there.
#pragma once

namespace halv::platform {

// Whether a display is there for windows: DISPLAY or WAYLAND_DISPLAY set and not empty (on
// Windows, the desktop of the session).
bool displayPresent();

// Whether a program with windows, started now with this process's environment, shows them
// to a person: QT_QPA_PLATFORM (its first choice, options cut off) names a form other than
// "offscreen" and "minimal"; when it is not set (or empty), whether a display is present.
bool startedWindowsReachAPerson();

}  // namespace halv::platform
