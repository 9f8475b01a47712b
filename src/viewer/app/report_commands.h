// The viewer's printing: the Print command (32790), Save Report as PDF on the File menu, the
// Print buttons (1019) of the fee schedule windows, and the window-less PDF run.
#pragma once

#include <QStringList>
#include <string_view>

#include "viewer/core/commands.h"

class QWidget;

namespace halv::viewer {

class FeeScheduleDialog;
class MainWindow;
struct ViewerExtensions;

inline constexpr std::string_view kNoInsurancePlanToPrint = "There is no insurance plan to print.";
inline constexpr std::string_view kNoManagedCarePlanToPrint =
    "There is no managed care plan to print.";

// Print: the insurance report, or the managed care report and its notes page, of the plan
// shown in `mode`, on the printer of the settings; without a plan, the mode's message.
void PrintPlanReport(ViewerMode mode);

// The same pages into a PDF file the user picks, whatever the "Printer" setting says.
void SaveReportAsPdf(ViewerMode mode, QWidget* parent);

// The Print button of a fee schedule window: the insurance fee schedule report, or the
// managed care fee schedule report of the window's list rows.
void PrintFeeSchedule(ViewerMode mode, FeeScheduleDialog& dialog);

// Hands the commands above to the main window; `window` points at it once it exists.
void AddReportCommands(ViewerExtensions& extensions, MainWindow* const& window);

// halvic --print-pdf FILE [--insurance NUMBER] [--managed-care ID]
// Opens the database (HALVPATH), loads each plan given and writes its reports, one page per
// job, into FILE: the insurance report and, when the plan has one, its fee schedule report;
// the managed care report, its notes page and, when the plan has fee lines, its fee schedule
// report. No window, no single-instance channel; messages go to stderr. Exit 0 when the file
// was written, 1 otherwise (database, plan not found, file not writable), 2 for a wrong
// command line.
int RunPrintPdf(const QStringList& arguments);

}  // namespace halv::viewer
