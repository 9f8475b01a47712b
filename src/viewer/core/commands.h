// The viewer's command numbers, its menu and toolbar as data, and the toolbar tooltips.
// The window code builds its menu and toolbar from these tables and dispatches every
// command by its number, so menu item, toolbar button and internal message share one path.
#pragma once

#include <span>
#include <string_view>

namespace halv::viewer {

// Which kind of plan the window shows and the commands act on. The numbers are the
// program's own (managed care 0, insurance 1).
enum class ViewerMode { ManagedCare = 0, Insurance = 1 };

// Caption of every message box of the viewer and the start of the window caption.
inline constexpr std::string_view kViewerCaption = "Kelvora Halvic Viewer";

enum Command : int {
  kCmdAbout = 104,
  kCmdExit = 105,
  kCmdLookUp = 500,        // look up the plan named by the setting HalvLookupID
  kCmdExportResult = 501,  // the export started: wait for the interface program
  kCmdChart = 32784,
  kCmdFamilyFile = 32785,
  kCmdLedger = 32786,
  kCmdAppointments = 32787,
  kCmdOfficeManager = 32788,
  kCmdSelectPlan = 32789,
  kCmdPrint = 32790,
  kCmdAddPlan = 32791,
  kCmdGoBack = 32792,
  kCmdGoForward = 32793,
  kCmdSwitchToInsurance = 32794,
  kCmdClearPlan = 32795,
  kCmdFeeSchedule = 32797,
  kCmdLayout = 32799,
  kCmdSwitchToManagedCare = 32800,
  // Ours: the Print command's pages into a PDF file the user picks (File menu, after Print).
  kCmdSaveReportPdf = 32850,
};

// Menu item text of a command ("&Chart", "S&witch to Insurance", ...); empty for commands
// without a menu item.
std::string_view MenuText(int command);

// The "&File" pop-up of menu 109 in order; 0 stands for a separator.
std::span<const int> FileMenuCommands();

// Toolbar 131 in order; 0 stands for a separator. The last button is the mode switch.
std::span<const int> ToolbarCommands();

// Index of a command's image in the strip of 12 toolbar images; -1 for none. The mode
// switch shows image 10 in insurance mode and 11 in managed-care mode.
int ToolbarImage(int command, ViewerMode mode);
inline constexpr int kToolbarImageCount = 12;
inline constexpr int kToolbarImageSize = 20;  // pixels, square

// The tooltip of a toolbar button in a mode; empty for commands without one.
std::string_view ToolTipText(int command, ViewerMode mode);

}  // namespace halv::viewer
