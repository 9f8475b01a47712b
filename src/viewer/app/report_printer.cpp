#include "viewer/app/report_printer.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "common/dates.h"
#include "platform/paths.h"
#include "viewer/app/qt_text.h"
#include "viewer/core/report_insurance.h"
#include "viewer/core/report_managed_care.h"
#include "viewer/core/report_settings.h"

namespace halv::viewer {

namespace {

// PDF pages: US Letter, 600 dots per inch, a quarter inch outside the printable area.
constexpr int kPdfResolution = 600;
constexpr qreal kPdfBorderInches = 0.25;
constexpr int kMaxChainPages = 12;

std::unique_ptr<QPdfWriter> MakePdfWriter(QIODevice& file, const QString& title) {
  auto writer = std::make_unique<QPdfWriter>(&file);
  writer->setResolution(kPdfResolution);
  writer->setPageLayout(
      QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                  QMarginsF(kPdfBorderInches, kPdfBorderInches, kPdfBorderInches, kPdfBorderInches),
                  QPageLayout::Inch));
  writer->setTitle(title);
  writer->setCreator(QStringLiteral("Kelvora Halvic Viewer"));
  return writer;
}

// The faces the reports name, with the metric-compatible faces that stand in for them where
// they are not installed.
QStringList FontFamilies(const std::string& face) {
  struct Substitute {
    const char* face;
    const char* stand_in;
  };
  static constexpr Substitute kSubstitutes[] = {
      {"Arial", "Liberation Sans"},
      {"Courier New", "Liberation Mono"},
      {"Times New Roman", "Liberation Serif"},
  };
  QStringList families{ToQt(face)};
  for (const Substitute& s : kSubstitutes) {
    if (platform::equalsIgnoringCase(face, s.face)) families << QString::fromLatin1(s.stand_in);
  }
  return families;
}

// A report font on the device. The height rule follows the printer font request it stands
// for: a negative height is the em size in dots, a positive one the cell height (ascent and
// descent); with height 0 and a width, the size whose average character width is that width
// (for a fixed-pitch face: every character); with neither, 12 points.
QFont MakeFont(const ReportFontSpec& spec, QPaintDevice& device) {
  QFont font;
  font.setFamilies(FontFamilies(spec.face));
  font.setWeight(static_cast<QFont::Weight>(spec.weight));
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 72;
  // Sizes stay within 1 dot and 1000 points, whatever a setting asks for.
  const qreal largest = 1000.0 * dpi / 72;
  auto set_dots = [&](qreal dots) {
    font.setPointSizeF(std::clamp<qreal>(dots, 1, largest) * 72.0 / dpi);
  };
  if (spec.height < 0) {
    set_dots(-static_cast<qreal>(spec.height));
  } else if (spec.height > 0) {
    set_dots(spec.height);
    const qreal cell = QFontMetricsF(font, &device).height();
    if (cell > 0) set_dots(spec.height * spec.height / cell);
  } else if (spec.width > 0) {
    set_dots(spec.width);
    const qreal average = QFontMetricsF(font, &device).averageCharWidth();
    if (average > 0) set_dots(spec.width * spec.width / average);
  } else {
    set_dots(MulDiv(12, dpi, 72));
  }
  return font;
}

// The twelve fonts of one job with the size of "W" in each.
struct JobFonts {
  std::array<QFont, kReportFontCount> fonts;
  std::array<QSize, kReportFontCount> w;
};

JobFonts BuildFonts(QPaintDevice& device, const PageMetrics& page) {
  JobFonts job;
  for (int slot = 0; slot < kReportFontCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot);
    job.fonts[i] = MakeFont(ParseReportFont(ReadReportFontSetting(slot), page), device);
    const QFontMetrics metrics(job.fonts[i], &device);
    job.w[i] = QSize(metrics.horizontalAdvance(QLatin1Char('W')), metrics.height());
  }
  return job;
}

Qt::Alignment ToAlignment(ReportAlign align) {
  switch (align) {
    case ReportAlign::Center:
      return Qt::AlignHCenter;
    case ReportAlign::Right:
      return Qt::AlignRight;
    case ReportAlign::Left:
      break;
  }
  return Qt::AlignLeft;
}

// The text-in-rectangle primitive, and the text box. No "&" processing. A fitted text is
// shortened until it fits the width, so its word break never wraps it: it is laid out as one
// line. A box wraps at word boundaries; lines that start below the box are not drawn and the
// rest is cut at the box.
void DrawReportText(QPainter& painter, const QFont& font, const ReportText& item,
                    const QRect& page) {
  const QRect rect(QPoint(item.rect.left, item.rect.top),
                   QPoint(item.rect.right - 1, item.rect.bottom - 1));
  if (rect.top() > page.bottom() || rect.width() <= 0 || rect.height() <= 0)
    return;  // lost below the page
  QPaintDevice* device = painter.device();
  std::string text = item.text;
  const bool fitted = item.kind == ReportTextKind::Fitted;
  if (fitted) {
    const QFontMetricsF metrics(font, device);
    text = ShortenToWidth(std::move(text), rect.width(), [&](std::string_view s) {
      return static_cast<int>(std::ceil(metrics.horizontalAdvance(ToQt(s))));
    });
  }
  QString shown = ToQt(text);
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);

  QTextLayout layout(shown, font, device);
  QTextOption option(ToAlignment(item.align));
  option.setWrapMode(fitted ? QTextOption::NoWrap : QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(rect.width());
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();

  painter.save();
  painter.setClipRect(rect & page, Qt::IntersectClip);
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    if (line.y() >= rect.height()) break;
    line.draw(&painter, rect.topLeft());
  }
  painter.restore();
}

void PaintPage(QPainter& painter, const JobFonts& fonts, const PageMetrics& metrics,
               const ReportPage& page) {
  const QRect printable(0, 0, metrics.width, metrics.height);
  painter.setClipRect(printable);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  for (const ReportRect& r : page.frames)
    painter.drawRect(QRect(r.left, r.top, r.width() - 1, r.bottom - r.top - 1));
  for (const ReportLine& l : page.lines) painter.drawLine(l.x1, l.y1, l.x2, l.y2);
  for (const ReportText& t : page.texts) {
    const auto slot =
        static_cast<std::size_t>(t.font >= 0 && t.font < kReportFontCount ? t.font : kLabelFont);
    DrawReportText(painter, fonts.fonts[slot], t, printable);
  }
}

using BuildPage = std::function<bool(const ReportMetrics&, ReportPage&)>;

// One print job: output, page metrics, fonts, the report's page, the end of the job.
// Returns what the report returned (true: another page is wanted); false when nothing
// was printed.
bool RunJob(ReportOutput& output, const char* document_name, const BuildPage& build) {
  QPainter* painter = output.beginJob(QString::fromLatin1(document_name));
  if (!painter) return false;
  QPaintDevice& device = *painter->device();
  const PageMetrics page{device.logicalDpiX(), device.logicalDpiY(), device.width(),
                         device.height()};
  const JobFonts fonts = BuildFonts(device, page);
  const ReportMetrics metrics{page, fonts.w[kLabelFont].height()};
  ReportPage content;
  const bool more = build(metrics, content);
  painter->save();
  PaintPage(*painter, fonts, page, content);
  painter->restore();
  output.endJob();
  return more;
}

std::string Today() {
  char date[kShortDateBufferSize] = {};
  return FormatTodayShortDate(date);
}

}  // namespace

// ---- Outputs

struct SettingsPrinter::Job {
  std::unique_ptr<QPrinter> printer;
  std::unique_ptr<QSaveFile> file;
  std::unique_ptr<QPdfWriter> pdf;
  QPainter painter;  // ends before the devices go
};

SettingsPrinter::SettingsPrinter() = default;
SettingsPrinter::~SettingsPrinter() { endJob(); }

QPainter* SettingsPrinter::beginJob(const QString& document_name) {
  endJob();
  ++jobs_;
  const PrinterSelection selection = ReadPrinterSelection();
  auto job = std::make_unique<Job>();
  QPaintDevice* device = nullptr;
  if (selection.source == PrinterSource::SystemDefault) {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return nullptr;
    job->printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  } else if (!selection.choice) {
    return nullptr;  // fewer than three fields: nothing is printed
  } else if (IsPdfDriver(*selection.choice)) {
    job->file = std::make_unique<QSaveFile>(
        QString::fromLocal8Bit(PdfJobPath(selection.choice->port, jobs_)));
    if (!job->file->open(QIODevice::WriteOnly)) return nullptr;
    job->pdf = MakePdfWriter(*job->file, document_name);
    device = job->pdf.get();
  } else {
    const QPrinterInfo info =
        QPrinterInfo::printerInfo(QString::fromLocal8Bit(selection.choice->device));
    if (info.isNull()) return nullptr;
    job->printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  if (job->printer) {
    job->printer->setDocName(document_name);
    device = job->printer.get();
  }
  if (!job->painter.begin(device)) return nullptr;
  ++pages_;
  job_ = std::move(job);
  return &job_->painter;
}

void SettingsPrinter::endJob() {
  if (!job_) return;
  const bool ended = job_->painter.end();
  if (job_->file && ended) job_->file->commit();
  job_.reset();
}

struct PdfFile::Document {
  explicit Document(const QString& path) : file(path) {}
  QSaveFile file;
  std::unique_ptr<QPdfWriter> writer;
  QPainter painter;
};

PdfFile::PdfFile(const QString& path) : path_(path) {}
PdfFile::~PdfFile() = default;

QPainter* PdfFile::beginJob(const QString& document_name) {
  if (failed_) return nullptr;
  if (!document_) {
    document_ = std::make_unique<Document>(path_);
    if (!document_->file.open(QIODevice::WriteOnly)) {
      failed_ = true;
      return nullptr;
    }
    document_->writer = MakePdfWriter(document_->file, document_name);
    if (!document_->painter.begin(document_->writer.get())) {
      failed_ = true;
      return nullptr;
    }
  } else if (!document_->writer->newPage()) {
    failed_ = true;
    return nullptr;
  }
  ++pages_;
  return &document_->painter;
}

bool PdfFile::finish() {
  if (!document_ || failed_) return false;
  const bool ended = document_->painter.end();
  return ended && document_->file.commit();
}

// ---- Reports

void PrintInsuranceReport(ReportOutput& output, const plan::InsurancePlan& plan) {
  RunJob(output, kInsuranceDocumentName, [&](const ReportMetrics& m, ReportPage& page) {
    page = InsuranceReportPage(plan, m);
    return false;
  });
}

void PrintInsuranceFeeScheduleReport(ReportOutput& output, const plan::InsurancePlan& plan) {
  RunJob(output, kInsuranceDocumentName, [&](const ReportMetrics& m, ReportPage& page) {
    page = InsuranceFeeScheduleReportPage(plan, m);
    return false;
  });
}

void PrintManagedCareReport(ReportOutput& output, const plan::ManagedCarePlan& plan) {
  const std::string today = Today();
  RunJob(output, kManagedCareDocumentName, [&](const ReportMetrics& m, ReportPage& page) {
    page = ManagedCareReportPage(plan, m, today);
    return false;
  });
  RunJob(output, kManagedCareDocumentName, [&](const ReportMetrics& m, ReportPage& page) {
    page = ManagedCareNotesPage(plan, m);
    return false;
  });
}

void PrintManagedCareFeeScheduleReport(ReportOutput& output, const plan::ManagedCarePlan& plan,
                                       std::span<const std::string> rows) {
  const std::string today = Today();
  FeeReportCursor cursor;
  const BuildPage next_page = [&](const ReportMetrics& m, ReportPage& page) {
    return ManagedCareFeeSchedulePage(plan, rows, cursor, m, today, page);
  };
  bool more = RunJob(output, kManagedCareDocumentName, next_page);
  for (int page = 1; more && page < kMaxChainPages; ++page)
    more = RunJob(output, kManagedCareDocumentName, next_page);
}

}  // namespace halv::viewer
