// The screenshot run of halvupd: the main window, the update source step, the progress window
// and the Setup dialog saved as pictures, for people on machines without a display.
#pragma once

#include <QStringList>

namespace halv::updater {

// `arguments` begins with "--screenshot-dir" and the folder. Exit code 0, or 1 when a picture
// could not be written.
int RunUpdaterScreenshots(const QStringList& arguments);

}  // namespace halv::updater
