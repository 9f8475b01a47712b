// The viewer program: start-up in order (the "[" plan id, single instance, plan database,
// initial mode, main window), the event loop, and the closing of the database.
#pragma once

namespace halv::viewer {

// The whole program; returns its exit code. A second start ends with 0 after handing its
// plan id over; a database that cannot be opened ends it with 1 (after the message).
//
// Hidden option for headless machines:
//   halvic --screenshot-dir DIR [--insurance NUMBER] [--managed-care ID]
// opens the database, shows each plan given in its mode and saves the main window and its
// dialogs as PNG files in DIR (a mode without a plan id: its empty main window; see
// docs/viewer.md), then ends: 0 when every picture was saved, 1 otherwise, 2 for a wrong
// command line. It neither uses nor disturbs the
// single-instance channel, and prints messages on stderr instead of showing them.
//
//   halvic --print-pdf FILE [--insurance NUMBER] [--managed-care ID]
// writes the reports of the plans given into one PDF file without a window (RunPrintPdf);
// with no platform named in QT_QPA_PLATFORM it runs on the offscreen platform.
int RunViewer(int argc, char** argv);

}  // namespace halv::viewer
