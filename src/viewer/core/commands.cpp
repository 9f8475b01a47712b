/*
 * Holds the viewer's commands as constant tables and answers lookups in them by command number.
 * The menu and toolbar tables give only numbers and their order; texts, images and tooltips are
 * looked up separately for each number. The mode matters only for images and tooltips, so
 * switching it leaves both orders unchanged. The returned spans and texts point into static data
 * and stay valid for the whole run.
 */
#include "viewer/core/commands.h"

#include <array>

namespace halv::viewer {

namespace {

struct CommandText {
  int command;
  std::string_view text;
};

// Row order has no effect here, since Find searches by number. The "&" marks the letter that
// serves as the keyboard mnemonic.
constexpr std::array kMenuTexts{
    CommandText{kCmdChart, "&Chart"},
    CommandText{kCmdFamilyFile, "&Family File"},
    CommandText{kCmdLedger, "&Ledger"},
    CommandText{kCmdAppointments, "&Appointments"},
    CommandText{kCmdOfficeManager, "&Office Manager"},
    CommandText{kCmdSelectPlan, "&Select Plan"},
    CommandText{kCmdPrint, "&Print"},
    CommandText{kCmdSaveReportPdf, "Save Report as PDF..."},
    CommandText{kCmdAddPlan, "A&dd Plan to Kelvora"},
    CommandText{kCmdGoBack, "Go &Back 1 Record"},
    CommandText{kCmdGoForward, "Go Fo&rward 1 Record"},
    CommandText{kCmdSwitchToInsurance, "S&witch to Insurance"},
    CommandText{kCmdSwitchToManagedCare, "S&witch to Managed Care"},
    CommandText{kCmdClearPlan, "Cl&ear Plan"},
    CommandText{kCmdFeeSchedule, "F&ee Schedule"},
    CommandText{kCmdAbout, "&About Halvic Viewer..."},
    CommandText{kCmdExit, "E&xit"},
};

// The int{...} turns each enumerator into a plain int, so that the array's element type can be
// deduced together with the 0 separators.
constexpr std::array kFileMenu{
    int{kCmdSelectPlan},
    int{kCmdClearPlan},
    0,
    int{kCmdSwitchToInsurance},
    int{kCmdSwitchToManagedCare},
    0,
    int{kCmdAddPlan},
    int{kCmdGoBack},
    int{kCmdGoForward},
    0,
    int{kCmdPrint},
    int{kCmdSaveReportPdf},
    0,
    int{kCmdChart},
    int{kCmdFamilyFile},
    int{kCmdLedger},
    int{kCmdAppointments},
    int{kCmdOfficeManager},
    0,
    int{kCmdExit},
};

// The last button sends kCmdSwitchToInsurance in both modes; only its image and tooltip change
// with the mode.
constexpr std::array kToolbar{
    0,
    int{kCmdChart},
    int{kCmdFamilyFile},
    int{kCmdLedger},
    int{kCmdAppointments},
    int{kCmdOfficeManager},
    0,
    int{kCmdSelectPlan},
    0,
    int{kCmdPrint},
    int{kCmdAddPlan},
    0,
    int{kCmdGoBack},
    int{kCmdGoForward},
    0,
    int{kCmdSwitchToInsurance},
};

// The string resources named by the command number: the insurance-mode tooltips.
constexpr std::array kInsuranceTips{
    CommandText{kCmdChart, "Patient Chart"},
    CommandText{kCmdFamilyFile, "Family File"},
    CommandText{kCmdLedger, "Ledger"},
    CommandText{kCmdAppointments, "Appointments"},
    CommandText{kCmdOfficeManager, "Office Manager"},
    CommandText{kCmdSelectPlan, "Select Insurance Plan"},
    CommandText{kCmdPrint, "Print Insurance Report"},
    CommandText{kCmdAddPlan, "Add Insurance Plan To Kelvora"},
    CommandText{kCmdGoBack, "Previous Insurance Plan"},
    CommandText{kCmdGoForward, "Next Insurance Plan"},
    CommandText{kCmdSwitchToInsurance, "Switch to Managed Care"},
};

// Managed-care mode replaces these; the module buttons keep their texts.
constexpr std::array kManagedCareTips{
    CommandText{kCmdSwitchToInsurance, "Switch to Insurance"},
    CommandText{kCmdSelectPlan, "Select Managed Care Plan"},
    CommandText{kCmdAddPlan, "Add Managed Care Plan To Kelvora"},
    CommandText{kCmdPrint, "Print Managed Care Report"},
    CommandText{kCmdGoBack, "Previous Managed Care Plan"},
    CommandText{kCmdGoForward, "Next Managed Care Plan"},
};

template <std::size_t N>
std::string_view Find(const std::array<CommandText, N>& table, int command) {
  for (const CommandText& entry : table) {
    if (entry.command == command) return entry.text;
  }
  return {};
}

}  // namespace

std::string_view MenuText(int command) { return Find(kMenuTexts, command); }

std::span<const int> FileMenuCommands() { return kFileMenu; }

std::span<const int> ToolbarCommands() { return kToolbar; }

// Relies on the commands from kCmdChart to kCmdGoForward being consecutive and in image order:
// kCmdPrint gives 32790 - 32784 = 6. A new number inside that range would shift the images after
// it.
int ToolbarImage(int command, ViewerMode mode) {
  if (command >= kCmdChart && command <= kCmdGoForward) return command - kCmdChart;
  if (command == kCmdSwitchToInsurance) return mode == ViewerMode::Insurance ? 10 : 11;
  return -1;
}

std::string_view ToolTipText(int command, ViewerMode mode) {
  if (mode == ViewerMode::ManagedCare) {
    // An empty result means "not replaced", so kCmdLedger falls through to the insurance table and
    // keeps "Ledger" in managed-care mode.
    std::string_view replaced = Find(kManagedCareTips, command);
    if (!replaced.empty()) return replaced;
  }
  return Find(kInsuranceTips, command);
}

}  // namespace halv::viewer
