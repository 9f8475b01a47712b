// halvupd: the command line, the plan database held for the run, the main window.
#pragma once

#include <QStringList>

namespace halv::updater {

// The program. "55to60" alone selects the previous-format conversion; "--screenshot-dir DIR"
// saves pictures of the windows instead of running (for machines without a display); any
// other command line is ignored. Exit code 0, also when the database could not be opened
// (the user has seen why).
int RunUpdater(int argc, char** argv);

// Whether the program's arguments (without the program's name) select the conversion: joined
// by one blank they are exactly "55to60".
bool ConversionRequested(const QStringList& arguments);

}  // namespace halv::updater
