/*
 * Connects the print commands to the report functions by choosing the plan of the mode and an
 * output for its pages. The interactive commands work on the plan already shown, and the two plan
 * report commands show a message when there is none. The headless run instead loads plans into the
 * same current plan objects and answers with stderr text and an exit code. Pages sent to a PdfFile
 * reach the target path once finish() succeeds, while SettingsPrinter completes each job as it is
 * printed.
 */
#include "viewer/app/report_commands.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ui.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/dialog_support.h"
#include "viewer/app/fee_schedule_dialog.h"
#include "viewer/app/headless_run.h"
#include "viewer/app/main_window.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/report_printer.h"
#include "viewer/app/tabbed_list.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/fee_schedule_lines.h"

namespace halv::viewer {

namespace {

using viewer::CurrentInsurancePlan;
using viewer::CurrentManagedCarePlan;

// True when the mode shows a plan; else says so.
bool PlanToPrint(ViewerMode mode) {
  const bool insurance = mode == ViewerMode::Insurance;
  if (insurance ? CurrentInsurancePlan().shown() : CurrentManagedCarePlan().shown()) return true;
  userInterface().message(kViewerCaption,
                          insurance ? kNoInsurancePlanToPrint : kNoManagedCarePlanToPrint,
                          Icon::Information, Buttons::Ok);
  return false;
}

// The Print command's pages.
void PrintPlanPages(ReportOutput& output, ViewerMode mode) {
  if (mode == ViewerMode::Insurance) {
    PrintInsuranceReport(output, CurrentInsurancePlan());
  } else {
    PrintManagedCareReport(output, CurrentManagedCarePlan());
  }
}

// Goes into the file name that SaveReportAsPdf() suggests.
std::string PlanId(ViewerMode mode) {
  return std::string(mode == ViewerMode::Insurance
                         ? CurrentInsurancePlan().employer.halvicPlanNumberTrimmed()
                         : CurrentManagedCarePlan().plan.halvicPlanNumberTrimmed());
}

// The rows of a fee schedule window's list, as the report takes them.
std::vector<std::string> ListRows(FeeScheduleDialog& dialog) {
  // The texts are turned back from Qt strings into single-byte record text, in the order the list
  // shows them.
  std::vector<std::string> rows;
  QListWidget& list = dialog.list();
  for (int i = 0; i < list.count(); ++i) rows.push_back(FromQt(list.item(i)->text()));
  return rows;
}

// Loads a plan for the PDF run; false, with a message, when there is no such plan or it
// could not be read.
template <class Plan>
bool LoadToPrint(Plan& plan, const std::string& id, int (*load)(Plan&, std::string_view),
                 const char* kind) {
  // The type of `plan` and the plan type taken by `load` must agree, or the template does not
  // compile.
  const int rc = load(plan, id);
  // A missing record is let through here, because the shown() test below reports it as not found;
  // other codes get the load failure text.
  if (rc != store::kOk && rc != store::kNoRecord) {
    std::fprintf(stderr, "halvic: %s\n", plan::LoadFailureText(kind, id, rc).c_str());
    return false;
  }
  if (plan.shown()) return true;
  std::fprintf(stderr, "halvic: %s plan not found: %s\n", kind, id.c_str());
  return false;
}

}  // namespace

void PrintPlanReport(ViewerMode mode) {
  // The check comes before the wait cursor, so its message box appears with the normal cursor.
  if (!PlanToPrint(mode)) return;
  WaitCursor wait;
  SettingsPrinter printer;
  // The managed care report runs as two jobs, the report and its notes page, so the printer gets
  // two documents.
  PrintPlanPages(printer, mode);
}

void SaveReportAsPdf(ViewerMode mode, QWidget* parent) {
  if (!PlanToPrint(mode)) return;
  QFileDialog dialog(parent, QStringLiteral("Save Report as PDF"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("PDF files (*.pdf)"));
  dialog.setDefaultSuffix(QStringLiteral("pdf"));
  dialog.setDirectory(QDir::home());
  // The suffix is part of the suggestion; the default suffix above serves names the user types
  // without one. A plan number of 1234 suggests "Halvic 1234.pdf".
  dialog.selectFile(QStringLiteral("Halvic %1.pdf").arg(ToQt(PlanId(mode))));
  // Cancelling ends the command without a message and before any file is opened.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  bool written = false;
  {
    // The block ends the wait cursor and closes the PDF output before the message below can
    // appear.
    WaitCursor wait;
    PdfFile file(path);
    PrintPlanPages(file, mode);
    // The print functions return nothing, so a failed page shows up here. PdfFile writes through
    // QSaveFile, so an existing file at the path keeps its content unless this succeeds.
    written = file.finish();
  }
  if (!written) {
    userInterface().message(kViewerCaption,
                            "The report could not be written to " + FromQt(path) + ".",
                            Icon::Warning, Buttons::Ok);
  }
}

void PrintFeeSchedule(ViewerMode mode, FeeScheduleDialog& dialog) {
  WaitCursor wait;
  SettingsPrinter printer;
  if (mode == ViewerMode::Insurance) {
    // The insurance report is built from the plan itself; the managed care one also needs the rows
    // of the window's list.
    PrintInsuranceFeeScheduleReport(printer, CurrentInsurancePlan());
  } else {
    PrintManagedCareFeeScheduleReport(printer, CurrentManagedCarePlan(), ListRows(dialog));
  }
}

void AddReportCommands(ViewerExtensions& extensions, MainWindow* const& window) {
  // The lambdas capture the caller's pointer by reference because the window may not exist yet; a
  // copy taken now could stay null for good. The pointer variable must therefore outlive the
  // commands. While it is null, the commands do nothing.
  extensions.commands[kCmdPrint] = [&window] {
    if (window) PrintPlanReport(window->mode());
  };
  extensions.commands[kCmdSaveReportPdf] = [&window] {
    if (window) SaveReportAsPdf(window->mode(), window);
  };
  extensions.print_fee_schedule = [](ViewerMode mode, FeeScheduleDialog& dialog) {
    PrintFeeSchedule(mode, dialog);
  };
}

int RunPrintPdf(const QStringList& arguments) {
  return RunHeadless(
      arguments, QStringLiteral("--print-pdf"),
      "halvic --print-pdf FILE [--insurance NUMBER] [--managed-care ID]",
      [](const HeadlessRequest& request) {
        // Tested before the output is created, so a command line without a plan touches no file.
        if (request.insurance.empty() && request.managed_care.empty()) {
          std::fprintf(stderr, "halvic: no plan given (--insurance NUMBER or --managed-care ID)\n");
          return 2;
        }
        // The file is opened by the first page, not here. Each early return below skips finish(),
        // so pages already drawn are dropped and the target path is left as it was.
        PdfFile file(request.output);
        if (!request.insurance.empty()) {
          // Loading fills the program's current plan, the same object the interactive commands
          // print from.
          plan::InsurancePlan& plan = CurrentInsurancePlan();
          if (!LoadToPrint(plan, request.insurance, plan::LoadInsurancePlan, "insurance")) return 1;
          PrintInsuranceReport(file, plan);
          if (plan.hasFeeSchedule()) PrintInsuranceFeeScheduleReport(file, plan);
        }
        if (!request.managed_care.empty()) {
          plan::ManagedCarePlan& plan = CurrentManagedCarePlan();
          if (!LoadToPrint(plan, request.managed_care, plan::LoadManagedCarePlan, "managed care"))
            return 1;
          PrintManagedCareReport(file, plan);
          // The rows the fee schedule window would list.
          if (plan.hasFeeSchedule())
            PrintManagedCareFeeScheduleReport(file, plan, ManagedCareFeeScheduleLines(plan));
        }
        // Each report page counts as one: an insurance plan with a fee schedule gives 2, and a
        // managed care plan without one gives 2 with its notes page, so both together make 4.
        const int pages = file.pages();
        // This also catches an output that could not be opened or a page that could not be added
        // earlier, since PdfFile remembers the failure.
        if (!file.finish()) {
          std::fprintf(stderr, "halvic: cannot write %s\n",
                       request.output.toLocal8Bit().constData());
          return 1;
        }
        std::printf("%s: %d pages\n", request.output.toLocal8Bit().constData(), pages);
        return 0;
      });
}

}  // namespace halv::viewer
