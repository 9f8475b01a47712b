// The screenshot run of halvic: each given plan shown in its mode, the main window and its
// dialogs saved as pictures, for people on machines without a display.
#pragma once

#include <QStringList>

namespace halv::viewer {

// `arguments` begins with "--screenshot-dir". Returns the exit code (see RunViewer).
int RunScreenshots(const QStringList& arguments);

}  // namespace halv::viewer
