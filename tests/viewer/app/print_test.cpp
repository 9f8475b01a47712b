// The print engine on real PDF output, read back with poppler: one page per job, the texts at
// their grid positions within a point, the fonts of the settings, the chains of the fee
// schedule report, the printer choice; then the viewer's Print command, the fee schedule
// windows' Print buttons, Save Report as PDF and the window-less PDF run of the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcessEnvironment>
#include <QPushButton>

#include <memory>

#include "common/settings.h"
#include "gui_support.h"
#include "pdf_probe.h"
#include "report_plans.h"
#include "viewer/app/main_window.h"
#include "viewer/app/report_commands.h"
#include "viewer/app/report_printer.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/report_insurance.h"
#include "viewer/core/report_managed_care.h"
#include "viewer/core/report_page.h"

namespace halv::viewer {
namespace {

using namespace test;
using halv::test::writeFile;
using plan::FeeColumn;
using viewer::CurrentInsurancePlan;
using viewer::CurrentManagedCarePlan;

// Our PDF pages: Letter at 600 dots per inch, the printable area a quarter inch in.
const ReportMetrics kGrid{{600, 600, 4800, 6300}, 0};

double PtX(int i) { return DotsToPoints(kGrid.X(i)); }
double PtY(int j) { return DotsToPoints(kGrid.Y(j)); }
double Pt(int dots) { return DotsToPoints(dots); }

// The height of "W" in a face at an em size in dots: the line height when it is font 1.
int LineHeight(const char* family, int dots, int weight) {
  QFont font;
  font.setFamilies({QString::fromLatin1(family)});
  font.setPixelSize(dots);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return QFontMetrics(font).height();
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Joined(const std::vector<PdfWord>& words) {
  std::string text;
  for (const PdfWord& w : words) text += (text.empty() ? "" : " ") + w.text;
  return text;
}

// The rows of a managed care fee schedule page: codes at the left edge of the table.
int FeeRowsOn(const std::vector<PdfWord>& words) {
  int rows = 0;
  for (const PdfWord& w : words) {
    if (std::abs(w.x_min - Pt(2 * kGrid.X(4))) <= 1.0 &&
        std::isdigit(static_cast<unsigned char>(w.text[0])))
      ++rows;
  }
  return rows;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class PrintTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    out_ = db.world.dir.file("out");
    ::mkdir(out_.c_str(), 0700);
  }
  std::string out(const std::string& name) const { return out_ + "/" + name; }
  static void SetPrinter(const std::string& value) {
    WriteSetting("Report", "Printer", value.c_str(), "KELVORA.INI");
  }
  // The "Printer" setting names a PDF printer writing to `name` in the output folder.
  std::string UsePdfPrinter(const std::string& name = "report.pdf") {
    SetPrinter("Reports,PDF," + out(name));
    return out(name);
  }
  void SetReportFonts(const std::string& lines) {
    writeFile(db.world.inHome("KELVORA.INI"), "[REPORT]\n" + lines);
  }
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> files;
    for (const QString& name :
         QDir(QString::fromStdString(out_)).entryList(QDir::Files, QDir::Name)) {
      files.push_back(name.toStdString());
    }
    return files;
  }

  std::string out_;
  const int kL = LineHeight("Liberation Sans", 83, 700);  // 10-point Arial bold at 600 dpi
};

TEST_F(PrintTest, InsuranceReportIsOnePageWithItsTextsOnTheGrid) {
  const std::string path = UsePdfPrinter();
  SettingsPrinter printer;
  PrintInsuranceReport(printer, FullInsurancePlan());
  EXPECT_EQ(printer.pages(), 1);
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(PdfPages(path), 1);
  EXPECT_EQ(PdfInfo(path, "Title"), kInsuranceDocumentName);
  const std::vector<std::string> fonts = PdfFonts(path);
  EXPECT_TRUE(Contains(fonts, "LiberationSans-Bold")) << ::testing::PrintToString(fonts);
  EXPECT_TRUE(Contains(fonts, "LiberationSans")) << ::testing::PrintToString(fonts);

  const auto words = PdfWords(path);
  const int top = kGrid.Y(34);
  EXPECT_TRUE(WordAt(words, "Halvic", PtX(4), Pt(top)));
  EXPECT_TRUE(WordAt(words, "0004711", PtX(36), Pt(top)));
  EXPECT_TRUE(WordAt(words, "Carrier:", PtX(4), Pt(top + kL + kL / 2)));
  EXPECT_TRUE(WordAt(words, "Carrier", PtX(4), Pt(top + kL + kL / 2 + 5 * kL)));  // "Carrier Code:"
  EXPECT_TRUE(WordAt(words, "Limits", Pt(kGrid.M() + kGrid.X(4)), Pt(top)));
  EXPECT_TRUE(WordAt(words, "B40", Pt(kGrid.M() + kGrid.X(16)), Pt(top + kL)));
  EXPECT_TRUE(WordAt(words, "Mail", PtX(4), Pt(top + kL + kL / 2 + 7 * kL)));
  std::vector<PdfWord> mail = LineAt(words, Pt(top + kL + kL / 2 + 7 * kL));
  std::erase_if(mail, [](const PdfWord& w) { return w.x_min > Pt(kGrid.M()); });
  EXPECT_EQ(Joined(mail), "Mail Claims To: PINE MUTUAL CLAIMS");
  const std::vector<PdfWord> title_line = LineAt(words, PtY(20));
  ASSERT_FALSE(title_line.empty());
  EXPECT_EQ(Joined(title_line), kInsuranceReportTitle);
  EXPECT_NEAR((title_line.front().x_min + title_line.back().x_max) / 2, Pt(kGrid.W() / 2), 1.0);
}

TEST_F(PrintTest, FontSettingsChangeFacesSizesAndTheLineHeight) {
  const std::string path = UsePdfPrinter();
  // Labels in Courier New at 12 points; values in pitch form, 10 characters per inch.
  SetReportFonts("Font1=*Courier New,12,400,0,0,FALSE,FALSE\nFont4=Courier New,10,6,400\n");
  SettingsPrinter printer;
  PrintInsuranceReport(printer, FullInsurancePlan());
  const std::vector<std::string> fonts = PdfFonts(path);
  EXPECT_TRUE(Contains(fonts, "LiberationMono")) << ::testing::PrintToString(fonts);

  const auto words = PdfWords(path);
  const int mono_l = LineHeight("Liberation Mono", 100, 400);
  ASSERT_NE(mono_l, kL);
  const int top = kGrid.Y(34);
  EXPECT_TRUE(WordAt(words, "Limits", Pt(kGrid.M() + kGrid.X(4)),
                     Pt(top + 2 * mono_l)));  // "Limits on Sealants:"
  // Labels wider than their rectangle are shortened ("Policy #:" before X(26)).
  EXPECT_TRUE(WordAt(words, "Polic:", PtX(4), Pt(top + mono_l + mono_l / 2 + 6 * mono_l)));
  // Every value character 1/10 inch plus one dot wide.
  const PdfWord* policy =
      WordAt(words, "GRP-77", PtX(26), Pt(top + mono_l + mono_l / 2 + 6 * mono_l));
  ASSERT_TRUE(policy);
  EXPECT_NEAR(policy->x_max - policy->x_min, 6 * 61 * 72.0 / 600, 1.0);
}

TEST_F(PrintTest, InsuranceFeeScheduleReportEdgeCases) {
  const std::string path = UsePdfPrinter();
  plan::InsurancePlan plan = FullInsurancePlan();
  plan.carrier.setAddress1("");
  plan.carrier.setAddress2("");
  SetFees(plan,
          {{FeeColumn::Major, 0, "2750", "0000500"}, {FeeColumn::Basic, 26, "2140", "BY RPT"}});
  SettingsPrinter printer;
  PrintInsuranceFeeScheduleReport(printer, plan);
  EXPECT_EQ(PdfPages(path), 1);
  EXPECT_EQ(PdfInfo(path, "Title"), kInsuranceDocumentName);

  const auto words = PdfWords(path);
  // Carrier line: the name, three separators in a row, the city.
  const int title_bottom = kGrid.Y(20) + kL * 3 / 2;
  const int carrier_row = title_bottom + 3 * kL;
  EXPECT_EQ(Joined(LineAt(words, Pt(carrier_row))),
            "Carrier: PINE MUTUAL DENTAL, , , RIVERTON WY 82501, (307)555-0100");
  // 0000500 right-aligned as 5.00 in the first major row.
  const int first_row = carrier_row + kL + 2 * kL + 2 * kL + kL / 2 + kL;
  const std::vector<PdfWord> first = LineAt(words, Pt(first_row));
  ASSERT_EQ(Joined(first), "2750 5.00");
  EXPECT_NEAR(first[1].x_max, Pt(kGrid.X(40) + kGrid.X(20)), 1.0);
  // Row 26: only the basic column.
  EXPECT_EQ(Joined(LineAt(words, Pt(first_row + 26 * kL))), "2140 BY RPT");
  EXPECT_TRUE(WordAt(words, "2140", PtX(104), Pt(first_row + 26 * kL)));
}

TEST_F(PrintTest, ManagedCareReportAndNotesPageAreTwoJobs) {
  const std::string path = UsePdfPrinter("mc.pdf");
  plan::ManagedCarePlan plan = FullManagedCarePlan();
  SetPlanCodeText(plan, 18, "NC");
  {
    SettingsPrinter printer;
    PrintManagedCareReport(printer, plan);
    EXPECT_EQ(printer.pages(), 2);
  }
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"mc-2.pdf", "mc.pdf"}));
  for (const std::string& file : {path, out("mc-2.pdf")}) {
    EXPECT_EQ(PdfPages(file), 1) << file;
    EXPECT_EQ(PdfInfo(file, "Title"), kManagedCareDocumentName) << file;
  }

  const int top = kGrid.Y(34);
  auto words = PdfWords(path);
  EXPECT_TRUE(WordAt(words, "M004711", PtX(36), Pt(top)));
  // "NC" alone under "Sealants:", whatever the texts joined to it would be.
  const int sealants = top + 11 * kL + 12 * 3 * kL;
  EXPECT_TRUE(WordAt(words, "Sealants:", PtX(4), Pt(sealants)));
  EXPECT_TRUE(WordAt(words, "NC", PtX(4), Pt(sealants + kL)));
  for (const PdfWord& w : words) EXPECT_NE(w.text, "T19");
  // The pre-approval party without address lines: name and city line on consecutive lines.
  const double right = Pt(kGrid.M() + kGrid.X(4));
  EXPECT_TRUE(WordAt(words, "CEDAR", right, Pt(top + kL)));
  EXPECT_TRUE(WordAt(words, "CASPER,", right, Pt(top + 2 * kL)));
  EXPECT_TRUE(WordAt(words, "Mail", right, Pt(top + 5 * kL)));
  EXPECT_TRUE(WordAt(words, "LARAMIE,", right, Pt(top + 9 * kL)));

  const auto notes = PdfWords(out("mc-2.pdf"));
  EXPECT_EQ(Joined(LineAt(notes, Pt(kGrid.Y(32) + kL))), kNotesPageHeading);
  EXPECT_TRUE(WordAt(notes, "T40", PtX(4), Pt(kGrid.Y(32) + 2 * kL)));

  // A larger label font: "Administrator Phone:" no longer fits before its value at X(52)
  // and is shortened from the right, its last visible character replaced by ":".
  SetReportFonts("Font1=*Arial,14,700,0,0,TRUE,FALSE\n");
  {
    SettingsPrinter printer;
    PrintManagedCareReport(printer, plan);
  }
  const int L = LineHeight("Liberation Sans", 117, 700);
  words = PdfWords(path);
  const std::vector<PdfWord> phone_row = LineAt(words, Pt(top + 6 * L));
  ASSERT_GE(phone_row.size(), 2u) << Joined(phone_row);
  EXPECT_EQ(phone_row[0].text, "Administrator");
  const std::string& rest = phone_row[1].text;
  EXPECT_EQ(rest.back(), ':');
  EXPECT_LT(rest.size(), std::string("Phone:").size());
  EXPECT_EQ(std::string("Phone").substr(0, rest.size() - 1), rest.substr(0, rest.size() - 1));
  EXPECT_LE(phone_row[1].x_max, PtX(52) + 0.5);
  EXPECT_TRUE(WordAt(words, "(307)555-0122", PtX(52), Pt(top + 6 * L)));
}

TEST_F(PrintTest, FeeScheduleChainsFortyFourRowsToAJob) {
  struct Case {
    std::size_t rows;
    std::vector<int> per_page;
  };
  const Case cases[] = {{44, {44, 0}}, {100, {44, 44, 12}}};
  for (const Case& c : cases) {
    const std::string path = UsePdfPrinter("fees" + std::to_string(c.rows) + ".pdf");
    SettingsPrinter printer;
    PrintManagedCareFeeScheduleReport(printer, FullManagedCarePlan(), FeeListRows(c.rows));
    ASSERT_EQ(printer.pages(), static_cast<int>(c.per_page.size())) << c.rows;
    for (std::size_t job = 0; job < c.per_page.size(); ++job) {
      const std::string file =
          job == 0 ? path
                   : out("fees" + std::to_string(c.rows) + "-" + std::to_string(job + 1) + ".pdf");
      EXPECT_EQ(PdfPages(file), 1) << file;
      const auto words = PdfWords(file);
      EXPECT_EQ(FeeRowsOn(words), c.per_page[job]) << file;
      // Headings and legend on every page.
      EXPECT_EQ(Joined(LineAt(words, PtY(20))), kManagedCareFeeReportTitle) << file;
      bool legend = false;
      for (const PdfWord& word : words) legend = legend || word.text == "\"Listed";
      EXPECT_TRUE(legend) << file;
    }
  }
}

TEST_F(PrintTest, ThePrinterChoice) {
  // Two fields name no printer: nothing is printed, and win.ini is not asked.
  writeFile(db.world.inHome("win.ini"), "[windows]\ndevice=Desk,PDF," + out("desk.pdf") + "\n");
  SetPrinter("Reports,PDF");
  {
    SettingsPrinter printer;
    PrintInsuranceReport(printer, FullInsurancePlan());
    EXPECT_EQ(printer.pages(), 0);
  }
  EXPECT_TRUE(OutputFiles().empty());

  // An empty setting: win.ini's device.
  SetPrinter("");
  {
    SettingsPrinter printer;
    PrintInsuranceReport(printer, FullInsurancePlan());
    EXPECT_EQ(printer.pages(), 1);
  }
  EXPECT_EQ(PdfPages(out("desk.pdf")), 1);

  // Neither, and no printer on the machine: nothing, silently.
  ::unlink(db.world.inHome("win.ini").c_str());
  {
    SettingsPrinter printer;
    PrintInsuranceReport(printer, FullInsurancePlan());
    EXPECT_EQ(printer.pages(), 0);
  }
  // A named printer that does not exist, and a PDF port that cannot be written.
  for (const std::string& value : {std::string("No Such Printer,winspool,LPT1:"),
                                   "Reports,PDF," + out("missing/report.pdf")}) {
    SetPrinter(value);
    SettingsPrinter printer;
    PrintInsuranceReport(printer, FullInsurancePlan());
    EXPECT_EQ(printer.pages(), 0) << value;
  }
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"desk.pdf"});
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PrintTest, PdfFileTakesEveryJobAsAPageAndIsWrittenWhole) {
  const std::string path = out("all.pdf");
  SetPrinter("Reports,PDF");  // the setting has no say
  PdfFile file(QString::fromStdString(path));
  PrintInsuranceReport(file, FullInsurancePlan());
  PrintManagedCareReport(file, FullManagedCarePlan());
  EXPECT_EQ(file.pages(), 3);
  EXPECT_FALSE(Exists(path));  // nothing until it is complete
  ASSERT_TRUE(file.finish());
  EXPECT_EQ(PdfPages(path), 3);
  EXPECT_EQ(PdfInfo(path, "Title"), kInsuranceDocumentName);

  // A file that cannot be made, and a file without pages: the old contents stay.
  PdfFile missing(QString::fromStdString(out("missing/all.pdf")));
  PrintInsuranceReport(missing, FullInsurancePlan());
  EXPECT_FALSE(missing.finish());
  PdfFile empty(QString::fromStdString(path));
  EXPECT_FALSE(empty.finish());
  EXPECT_EQ(PdfPages(path), 3);
}

class ViewerPrintTest : public PrintTest {
 protected:
  MainWindow& window(ViewerMode mode) {
    ViewerExtensions extensions;
    AddReportCommands(extensions, window_ptr_);
    window_ = std::make_unique<MainWindow>(mode, std::string(), std::move(extensions));
    window_ptr_ = window_.get();
    window_->show();
    return *window_;
  }
  std::unique_ptr<MainWindow> window_;
  MainWindow* window_ptr_ = nullptr;
};

TEST_F(ViewerPrintTest, PrintCommandPrintsThePlanShown) {
  const std::string path = UsePdfPrinter();
  MainWindow& w = window(ViewerMode::Insurance);
  QStringList items;
  for (QAction* a : w.menuBar()->actions()[0]->menu()->actions()) items << a->text();
  const qsizetype print = items.indexOf(QStringLiteral("&Print"));
  ASSERT_GE(print, 0);
  EXPECT_EQ(items.value(print + 1), "Save Report as PDF...");
  EXPECT_EQ(w.action(kCmdPrint)->toolTip(), "Print Insurance Report");

  w.command(kCmdPrint);
  w.command(kCmdSwitchToManagedCare);
  w.command(kCmdPrint);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, kNoInsurancePlanToPrint);
  EXPECT_EQ(ui.messages[0].caption, kViewerCaption);
  EXPECT_EQ(ui.messages[0].icon, Icon::Information);
  EXPECT_EQ(ui.messages[1].text, kNoManagedCarePlanToPrint);
  EXPECT_TRUE(OutputFiles().empty());

  w.showPlan(ViewerMode::Insurance, "0000001");
  w.command(kCmdPrint);
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(PdfInfo(path, "Title"), kInsuranceDocumentName);
  EXPECT_TRUE(WordAt(PdfWords(path), "0000001", PtX(36), PtY(34)));

  ::unlink(path.c_str());
  w.showPlan(ViewerMode::ManagedCare, "M100001");
  w.action(kCmdPrint)->trigger();
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"report-2.pdf", "report.pdf"}));
  EXPECT_EQ(PdfInfo(path, "Title"), kManagedCareDocumentName);
  EXPECT_TRUE(WordAt(PdfWords(path), "M100001", PtX(36), PtY(34)));
  EXPECT_EQ(ui.messages.size(), 2u);
}

TEST_F(ViewerPrintTest, FeeScheduleWindowsPrintTheirReports) {
  const std::string path = UsePdfPrinter();
  MainWindow& w = window(ViewerMode::Insurance);
  int presses = 0;
  std::vector<int> rows_printed;
  auto count_rows = [&] { return FeeRowsOn(PdfWords(path)); };
  ModalHandler handler([&](QDialog& d) {
    auto* print = d.findChild<QPushButton*>(QStringLiteral("1019"));
    ASSERT_TRUE(print);
    // Printing twice from one window prints the whole table both times.
    for (int i = 0; i < 2; ++i) {
      ::unlink(path.c_str());
      print->click();
      ++presses;
      rows_printed.push_back(count_rows());
    }
    d.findChild<QPushButton*>(QStringLiteral("2"))->click();
  });

  w.showPlan(ViewerMode::Insurance, "0000001");
  w.command(kCmdFeeSchedule);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(PdfPages(path), 1);
  EXPECT_EQ(Joined(LineAt(PdfWords(path), PtY(20))), kInsuranceFeeReportTitle);

  rows_printed.clear();
  w.showPlan(ViewerMode::ManagedCare, "M100001");
  w.command(kCmdFeeSchedule);
  EXPECT_EQ(presses, 4);
  EXPECT_EQ(rows_printed, (std::vector<int>{3, 3}));  // the window's three lines
  const auto words = PdfWords(path);
  EXPECT_EQ(Joined(LineAt(words, PtY(20))), kManagedCareFeeReportTitle);
  bool sealant = false;
  for (const PdfWord& word : words) sealant = sealant || word.text == "1351.01";
  EXPECT_TRUE(sealant);
}

TEST_F(ViewerPrintTest, SaveReportAsPdfWritesTheFileChosen) {
  SetPrinter("Reports,PDF");  // prints nothing; the PDF is written all the same
  MainWindow& w = window(ViewerMode::ManagedCare);
  const std::string path = out("chosen.pdf");
  bool cancel = true;
  ModalHandler handler([&](QDialog& d) {
    auto* files = qobject_cast<QFileDialog*>(&d);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
    if (cancel) {
      files->reject();
      return;
    }
    files->selectFile(QString::fromStdString(out("chosen")));  // the suffix is added
    d.accept();  // QFileDialog::accept, through the dialog
  });
  w.command(kCmdSaveReportPdf);
  EXPECT_EQ(handler.count, 0);  // no plan: only the message
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kNoManagedCarePlanToPrint);

  w.showPlan(ViewerMode::ManagedCare, "M100001");
  w.command(kCmdSaveReportPdf);
  EXPECT_EQ(handler.count, 1);
  EXPECT_TRUE(OutputFiles().empty());
  cancel = false;
  w.command(kCmdSaveReportPdf);
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"chosen.pdf"});
  EXPECT_EQ(PdfPages(path), 2);  // the report and its notes page
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(PrintTest, ProgramWritesThePdfWithoutAWindow) {
  const QString path = QString::fromStdString(out("plans.pdf"));
  // No platform named and no display: the run goes offscreen by itself.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    environment.remove(QString::fromLatin1(name));
  QByteArray output;
  EXPECT_EQ(RunProgram({"--print-pdf", path, "--insurance", "0000001", "--managed-care", "M100001"},
                       &output, &environment),
            0)
      << output.toStdString();
  // The insurance report and its fee schedule; the managed care report, its notes page and
  // one page of fee lines.
  EXPECT_EQ(PdfPages(path.toStdString()), 5);
  const auto words = PdfWords(path.toStdString());
  EXPECT_TRUE(WordAt(words, "0000001", PtX(36), PtY(34), 1));
  EXPECT_TRUE(WordAt(words, "M100001", PtX(36), PtY(34), 3));

  EXPECT_EQ(RunProgram({"--print-pdf", path, "--insurance", "0009999"}), 1);
  EXPECT_EQ(RunProgram({"--print-pdf", QString::fromStdString(out("missing/x.pdf")), "--insurance",
                        "0000001"}),
            1);
  EXPECT_EQ(RunProgram({"--print-pdf", path}), 2);
  EXPECT_EQ(RunProgram({"--print-pdf", path, "--managed-care", "M1"}), 2);
  EXPECT_EQ(RunProgram({"--print-pdf"}), 2);
  EXPECT_EQ(PdfPages(path.toStdString()), 5);  // failed runs left the file alone
}

}  // namespace
}  // namespace halv::viewer
