// The print engine: every report page is a print job of its own. A job opens its output,
// reads the page metrics, builds the twelve report fonts from their settings and measures
// "W" in each, lets the report build its page (viewer/core/report_*.h) and paints it with
// the text-in-rectangle primitive.
//
// Outputs:
// - `SettingsPrinter`: the printer of the "Printer" setting, else win.ini's "device", else the
//   system's default printer, opened anew for every job. Driver "PDF" writes each job to a
//   PDF file at the port path: the first job of one print to the path itself, job k to the
//   path with "-k" before its extension. A value with fewer than three fields prints nothing.
// - `PdfFile`: every job as the next page of one PDF file (Save Report as PDF, --print-pdf).
// PDF pages are US Letter at 600 dots per inch with a quarter inch outside the printable area
// on every side, as a laser printer gives; each file is written whole or not at all.
#pragma once

#include <QString>
#include <memory>
#include <span>
#include <string>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"

class QPainter;
class QPagedPaintDevice;
class QSaveFile;

namespace halv::viewer {

inline constexpr char kInsuranceDocumentName[] = "Halvic Insurance Report";
inline constexpr char kManagedCareDocumentName[] = "Halvic Managed Care Report";

// Where the jobs' pages go.
class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  // Starts a job with its document name: a painter active on the job's page, or nullptr when
  // nothing is printed (no printer, document refused).
  virtual QPainter* beginJob(const QString& document_name) = 0;
  // Ends the job begun last (the page is done; for a printer, the document too).
  virtual void endJob() = 0;
  // Jobs that got a page so far.
  int pages() const { return pages_; }

 protected:
  int pages_ = 0;
};

// The printer of the settings, read for every job.
class SettingsPrinter : public ReportOutput {
 public:
  SettingsPrinter();
  ~SettingsPrinter() override;
  QPainter* beginJob(const QString& document_name) override;
  void endJob() override;

 private:
  struct Job;
  int jobs_ = 0;  // jobs begun, for the numbered PDF files
  std::unique_ptr<Job> job_;
};

// All jobs as pages of one PDF file, replacing the file only when it is complete.
class PdfFile : public ReportOutput {
 public:
  explicit PdfFile(const QString& path);
  ~PdfFile() override;
  QPainter* beginJob(const QString& document_name) override;
  void endJob() override {}
  // Writes the file; false (and the file left as it was) when it could not be written or
  // no page was printed.
  bool finish();

 private:
  struct Document;
  QString path_;
  std::unique_ptr<Document> document_;
  bool failed_ = false;
};

// One job of each kind; the plans are the viewer's current plans (or copies of them).
void PrintInsuranceReport(ReportOutput& output, const plan::InsurancePlan& plan);
void PrintInsuranceFeeScheduleReport(ReportOutput& output, const plan::InsurancePlan& plan);
// The managed care report and then its notes and limitations page: two jobs.
void PrintManagedCareReport(ReportOutput& output, const plan::ManagedCarePlan& plan);
// The chain of the fee schedule window's rows: job 5, then job 7 while the last job wants
// another page, at most 12 pages in all. Every print starts from the first row.
void PrintManagedCareFeeScheduleReport(ReportOutput& output, const plan::ManagedCarePlan& plan,
                                       std::span<const std::string> rows);

}  // namespace halv::viewer
