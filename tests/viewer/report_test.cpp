// The printed reports' Qt-free core: the primitive's shortening, the font and printer
// settings, the composite values, and where each report puts its texts on the grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "report_plans.h"
#include "settings_env.h"
#include "viewer/core/report_insurance.h"
#include "viewer/core/report_managed_care.h"
#include "viewer/core/report_settings.h"

namespace halv::viewer {
namespace {

using halv::test::SettingsWorld;
using halv::test::writeFile;
using plan::FeeColumn;
using namespace test;

// A Letter page at 600 dots per inch with a quarter inch border, and the line height of
// 10-point Arial bold there.
constexpr PageMetrics kPage{600, 600, 4800, 6300};
// With a line height of 93, fractions of a line are cut to whole dots: a quarter is 23, a half 46,
// one and a half 139, one and three quarters 162. The expectations below add these cut values one
// by one, so two half lines make 92 and not 93.
const ReportMetrics kMetrics{kPage, 93};

// The one text of the page with this value; fails the test when there is not exactly one.
const ReportText& One(const ReportPage& page, std::string_view value) {
  // Static because the function returns a reference, which must stay valid after the call. With no
  // match or several, the caller gets this empty text, so its later checks fail without reading a
  // missing element.
  static const ReportText none;
  const auto found = page.find(value);
  EXPECT_EQ(found.size(), 1u) << value;
  return found.size() == 1 ? *found.front() : none;
}

// The texts drawn at a left edge, top to bottom.
std::vector<const ReportText*> AtLeft(const ReportPage& page, int left, int font = -1) {
  // Holds pointers into page.texts, so the result is usable only while that page lives unchanged.
  // A negative font accepts texts in any font.
  std::vector<const ReportText*> found;
  for (const ReportText& t : page.texts) {
    if (t.rect.left == left && (font < 0 || t.font == font)) found.push_back(&t);
  }
  // Texts with the same top keep the order in which the page lists them.
  std::stable_sort(found.begin(), found.end(),
                   [](auto* a, auto* b) { return a->rect.top < b->rect.top; });
  return found;
}

TEST(ReportPrimitiveTest, ShortensFromTheRightKeepingAFinalColon) {
  // Ten units for each character make the widths easy to follow. At 180 there is room for 18
  // characters: the final colon takes one and the first 17 of the text take the rest, giving
  // "Administrator Pho:".
  const auto ten_per_character = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
  struct Case {
    const char* text;
    int width;
    const char* shown;
  };
  const Case cases[] = {
      {"Administrator Phone:", 200, "Administrator Phone:"},  // fits
      {"Administrator Phone:", 180, "Administrator Pho:"},
      {"Administrator Phone:", 150, "Administrator :"},
      {"ABCDEF", 35, "ABC"},
      {":", 5, ""},
      {"A:", 10, ":"},
      {"", 0, ""},
      {"ANYTHING", 0, ""},
      {"ANYTHING", -5, ""},
  };
  // When even one character is too wide, as with ":" at width 5, the result is empty. Zero and
  // negative widths give an empty text as well.
  for (const Case& c : cases)
    EXPECT_EQ(ShortenToWidth(c.text, c.width, ten_per_character), c.shown) << c.text;
}

TEST(ReportGridTest, PositionsEveryThirtySecondOfAnInchTruncated) {
  // The two resolutions differ so that a mix-up of X and Y would show. The cut comes after the
  // multiplication: 287 * 300 / 32 is 2690.6 and gives 2690, while 287 steps of a cut 9 would give
  // only 2583. M() is half of the 2400 dots of width.
  const ReportMetrics m{{300, 600, 2400, 6300}, 50};
  EXPECT_EQ(m.X(1), 9);  // 9.375
  EXPECT_EQ(m.X(287), 2690);
  EXPECT_EQ(m.Y(1), 18);  // 18.75
  EXPECT_EQ(m.Y(383), 7181);
  EXPECT_EQ(m.M(), 1200);
}

TEST(ReportFontTest, BothFormsDefaultsAndEmptyValues) {
  struct Case {
    std::string value;
    ReportFontSpec spec;
  };
  // A leading star means name, points, weight, and the height is stored as a negative number of
  // dots: 10 points give 10 * 600 / 72 = 83.3, so -83. Without the star the second field is
  // characters per inch and sets the width: 10 gives 600 / 10 + 1 = 61. The third field leaves no
  // trace in the result. Weights stop at 1000 and names at 31 characters.
  const Case cases[] = {
      {std::string(ReportFontDefault(0)), {"Arial", -142, 0, 700}},  // 17 * 600 / 72 = 141.67
      {std::string(ReportFontDefault(1)), {"Arial", -83, 0, 700}},
      {std::string(ReportFontDefault(4)), {"Arial", -75, 0, 400}},
      {std::string(ReportFontDefault(9)), {"Courier New", -92, 0, 400}},
      {std::string(ReportFontDefault(11)), {"Courier New", 0, 51, 600}},  // 600 / 12 + 1
      {"", {"Courier New", -100, 0, 400}},                                // empty: 12 points
      {"*Verdana,12,400", {"Verdana", -100, 0, 400}},                     // fields left out
      {"Courier New,10,6,400", {"Courier New", 0, 61, 400}},
      {"Courier New,16.5,6", {"Courier New", 0, 37, 400}},      // 36.36; no weight: normal
      {"Courier New,0.5,6,400", {"Courier New", 0, 601, 400}},  // raised to 1
      {"Courier New,abc", {"Courier New", 0, 601, 400}},
      {"*Arial,big,heavy", {"Arial", 0, 0, 400}},
      {"*Arial,10,5000", {"Arial", -83, 0, 1000}},
      {"*,10,700", {"Arial", -83, 0, 700}},
      {"*" + std::string(40, 'F') + ",10,400", {std::string(31, 'F'), -83, 0, 400}},
      {"*Arial,99999999999,400", {"Arial", -MulDiv(2147483647, 600, 72), 0, 400}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseReportFont(c.value, kPage), c.spec) << c.value;
}

// Halves move away from zero on both sides, so 37.5 becomes 38 and -37.5 becomes -38. A zero
// divisor returns -1 instead of dividing.
TEST(ReportFontTest, MulDivRoundsHalfAwayFromZero) {
  EXPECT_EQ(MulDiv(9, 300, 72), 38);  // 37.5
  EXPECT_EQ(MulDiv(7, 300, 72), 29);  // 29.17
  EXPECT_EQ(MulDiv(-9, 300, 72), -38);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(ReportFontTest, SettingsComeFromTheIniFileAlone) {
  SettingsWorld world;
  // The keys differ in the case of their first letter and both are found. Font3 is present but
  // empty, which must stay empty and not turn into the default; Font4 is absent here, so it does
  // get the default.
  writeFile(world.inHome("KELVORA.INI"), "[Report]\nfont1=*Tahoma,12,400\nFont3=\n");
  // A value in the registry hive is not the report font's.
  writeFile(world.userHive(),
            "[Software\\Kelvora Dental Systems, Inc.\\KELVORA\\REPORT]\nFont4=*Hive,9,400\n");
  EXPECT_EQ(ReadReportFontSetting(1), "*Tahoma,12,400");
  EXPECT_EQ(ReadReportFontSetting(3), "");
  EXPECT_EQ(ReadReportFontSetting(4), ReportFontDefault(4));
  EXPECT_EQ(ReadReportFontSetting(11), "Courier New,12,66,600");
}

TEST(PrinterSettingTest, ThreeFieldsNameAPrinter) {
  struct Case {
    const char* value;
    std::optional<PrinterChoice> choice;
  };
  // The first two commas split the value and the third field takes the rest, so a file name may
  // contain commas. Blanks around a field are dropped. A missing or empty field means that no
  // printer is named.
  const Case cases[] = {
      {"Office Laser,winspool,LPT1:", PrinterChoice{"Office Laser", "winspool", "LPT1:"}},
      {" Reports , pdf , /srv/out/a,b.pdf ", PrinterChoice{"Reports", "pdf", "/srv/out/a,b.pdf"}},
      {"Office Laser,winspool", std::nullopt},
      {"Office Laser,,LPT1:", std::nullopt},
      {"Office Laser,winspool,", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePrinterValue(c.value), c.choice) << c.value;
  // The driver name is compared as a whole and without regard to case.
  EXPECT_TRUE(IsPdfDriver({"x", "Pdf", "y"}));
  EXPECT_FALSE(IsPdfDriver({"x", "PDFX", "y"}));
}

TEST(PrinterSettingTest, SettingThenWinIniThenSystemDefault) {
  SettingsWorld world;
  // Nothing is stored yet, so the choice is left to the system default.
  EXPECT_EQ(ReadPrinterSelection().source, PrinterSource::SystemDefault);

  writeFile(world.inHome("win.ini"), "[windows]\ndevice=Front Desk,winspool,Ne00:\n");
  PrinterSelection selection = ReadPrinterSelection();
  EXPECT_EQ(selection.source, PrinterSource::WinIni);
  EXPECT_EQ(selection.choice, (PrinterChoice{"Front Desk", "winspool", "Ne00:"}));

  // The setting wins, from the registry first; with two fields it names no printer and
  // nothing falls back to win.ini.
  WriteSetting("Report", "Printer", "Reports,PDF,/tmp/out.pdf", "KELVORA.INI");
  selection = ReadPrinterSelection();
  EXPECT_EQ(selection.source, PrinterSource::Setting);
  EXPECT_EQ(selection.choice, (PrinterChoice{"Reports", "PDF", "/tmp/out.pdf"}));
  // win.ini still names a usable printer at this point, so a fallback would show up as the source
  // WinIni.
  WriteSetting("Report", "Printer", "Reports,PDF", "KELVORA.INI");
  selection = ReadPrinterSelection();
  EXPECT_EQ(selection.source, PrinterSource::Setting);
  EXPECT_FALSE(selection.choice);
}

TEST(PrinterSettingTest, PdfJobFilesAreNumberedAfterTheFirst) {
  SettingsWorld world;
  struct Case {
    const char* port;
    int job;
    std::string path;
  };
  // The first job keeps the name as given; later ones get their number before the extension. A dot
  // in a folder name, or one that starts the file name, does not begin an extension, so the number
  // goes at the end there. A relative name is placed under the home folder, with backslashes
  // turned into slashes.
  const Case cases[] = {
      {"/srv/out/report.pdf", 1, "/srv/out/report.pdf"},
      {"/srv/out/report.pdf", 2, "/srv/out/report-2.pdf"},
      {"/srv/out.d/report", 12, "/srv/out.d/report-12"},
      {"/srv/out/.pdf", 3, "/srv/out/.pdf-3"},
      {"reports\\today.pdf", 2, world.home + "/reports/today-2.pdf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PdfJobPath(c.port, c.job), c.path) << c.port << " " << c.job;
}

TEST(InsuranceReportValuesTest, AgeLimitTexts) {
  struct Case {
    const char *under, *student, *text;
    bool joined;
  };
  // A number gets wording around it, while other text is used as it stands. Two numbers are linked
  // with OR, and only then is joined set; the ortho row uses this to choose its line. In the other
  // cases the two parts are put together with nothing between them.
  const Case cases[] = {
      {"19", "23", "TO AGE 19 OR TO AGE 23 IF FULL TIME STUDENT", true},
      {"19", "NO LIMIT IF FULL TIME STUDENT", "TO AGE 19NO LIMIT IF FULL TIME STUDENT", false},
      {"", "", "", false},
      {"", "23", "TO AGE 23 IF FULL TIME STUDENT", false},
      {"NONE", "23", "NONETO AGE 23 IF FULL TIME STUDENT", false},
      {"19", "", "TO AGE 19", false},
  };
  for (const Case& c : cases) {
    const AgeLimitText age = AgeLimit(c.under, c.student);
    EXPECT_EQ(age.text, c.text) << c.under << "/" << c.student;
    EXPECT_EQ(age.joined, c.joined) << c.under << "/" << c.student;
  }
}

TEST(InsuranceReportValuesTest, PercentSigns) {
  struct Case {
    const char *text, *no_word, *shown;
  };
  // The second value is the word that means no coverage in that row, and only that word is spared:
  // NOT stays bare where the word is NOT, but becomes NOT% where the word is NONE. An empty text
  // and one starting with a blank or a dash get no sign.
  const Case cases[] = {
      {"100", "NOT", "100%"},  {"NOT", "NOT", "NOT"},
      {"", "NOT", ""},         {"NONE", "NONE", "NONE"},
      {"NOT", "NONE", "NOT%"}, {"-", "NONE", "-"},
      {" 80", "NONE", " 80"},  {"80 AFTER 1 YR", "NONE", "80 AFTER 1 YR%"},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentValue(c.text, c.no_word), c.shown) << c.text;
}

TEST(InsuranceReportValuesTest, XrayThresholdAndCityLine) {
  plan::InsurancePlan plan;
  SetBenefit(plan, 37, "ON REQUEST");
  for (const char* threshold : {"", "0", " 5"}) {
    // An empty, zero or blank-led threshold counts as no amount, so the row shows just the second
    // text.
    SetBenefit(plan, 36, threshold);
    EXPECT_EQ(XrayThresholdRows(plan), std::vector<std::string>{"ON REQUEST"}) << threshold;
  }
  // With an amount there are two rows, and the second text gets AND in front because it now
  // continues the first.
  SetBenefit(plan, 36, "300");
  EXPECT_EQ(XrayThresholdRows(plan),
            (std::vector<std::string>{"FOR TREATMENT COSTS ABOVE $300", "AND ON REQUEST"}));

  plan::CarrierRecord carrier;
  EXPECT_EQ(CarrierCityLine(carrier), "");
  carrier.setCity("RIVERTON");
  carrier.setState("WY");
  carrier.setZip("82501");
  // The city keeps its trailing blanks here, unlike in the fee report's address line, where it is
  // followed by a single blank.
  EXPECT_EQ(CarrierCityLine(carrier), "RIVERTON        WY   82501");
}

TEST(InsuranceReportValuesTest, NotesLines) {
  plan::InsurancePlan plan;
  // A plan without notes still gives one line, so the notes block of the report is not left empty.
  EXPECT_EQ(InsuranceNotesLines(plan), std::vector<std::string>{std::string(kNoInsuranceNotes)});

  // The first slot of the first kind empty, the second kind present.
  plan.notes2[0].setHalvicPlanNumber("0004711");
  plan.notes2[0].setNoteText("  SECOND KIND  ");
  EXPECT_EQ(InsuranceNotesLines(plan), std::vector<std::string>{"SECOND KIND"});

  // A slot with an empty text ends its kind; a zero byte as well.
  for (int i = 0; i < 3; ++i) plan.notes1[i].setHalvicPlanNumber("0004711");
  plan.notes1[0].setNoteText("ONE");
  plan.notes1[2].setNoteText("NEVER SHOWN");
  plan.notes2[1].zero();
  plan.notes2[2].setNoteText("NEVER SHOWN EITHER");
  EXPECT_EQ(InsuranceNotesLines(plan), (std::vector<std::string>{"ONE", "SECOND KIND"}));
}

TEST(InsuranceReportValuesTest, FeeReportAddressLineKeepsEmptyParts) {
  // Empty parts keep their commas, so the address always has the same number of parts.
  EXPECT_EQ(FeeReportAddressLine("  PINE MUTUAL DENTAL  ", "", "   ", "RIVERTON       ", "WY",
                                 "82501", "307", "555-0100"),
            "PINE MUTUAL DENTAL, , , RIVERTON WY   82501, (307)555-0100");
}

TEST(InsuranceReportLayoutTest, FrameTitleColumnsAndFirstRows) {
  const ReportMetrics& m = kMetrics;
  const ReportPage page = InsuranceReportPage(FullInsurancePlan(), m);
  // The list comparison also checks the count: one frame and one line, the latter running down the
  // middle between the two columns.
  EXPECT_EQ(page.frames, (std::vector<ReportRect>{{m.X(0), m.Y(32), m.W(), m.H()}}));
  EXPECT_EQ(page.lines, (std::vector<ReportLine>{{m.M(), m.Y(32), m.M(), m.H()}}));
  const ReportText& title = One(page, kInsuranceReportTitle);
  EXPECT_EQ(title.font, kTitleFont);
  EXPECT_EQ(title.align, ReportAlign::Center);
  EXPECT_EQ(title.rect, (ReportRect{0, m.Y(20), m.W(), m.Y(20) + 139}));  // 1.5 L truncated

  const ReportText& plan_label = One(page, "Halvic Plan #:");
  EXPECT_EQ(plan_label.rect, (ReportRect{m.X(4), m.Y(34), m.X(36), m.Y(34) + 93}));
  EXPECT_EQ(plan_label.font, kLabelFont);
  const ReportText& plan_number = One(page, "0004711");
  EXPECT_EQ(plan_number.rect, (ReportRect{m.X(36), m.Y(34), m.M(), m.Y(34) + 93}));
  EXPECT_EQ(plan_number.font, kValueFont);
  // Y(34) is 637 dots, so with a full line and a cut half line the carrier block starts at 637 +
  // 93 + 46 = 776.
  EXPECT_EQ(One(page, "Carrier:").rect.top, m.Y(34) + 93 + 46);  // half a line below
  EXPECT_EQ(One(page, "RIVERTON        WY   82501").font, kSmallValueFont);
  EXPECT_EQ(One(page, "Limits on Cleanings:").rect,
            (ReportRect{m.M() + m.X(4), m.Y(34), m.W(), m.Y(34) + 93}));
  EXPECT_EQ(One(page, "B40").rect,
            (ReportRect{m.M() + m.X(16), m.Y(34) + 93, m.W(), m.Y(34) + 186}));

  EXPECT_EQ(One(page, "Mail Claims To:").rect.right, m.X(38));
  // Names print at their full field width, so the search text needs the 12 blanks that fill the 18
  // characters up to 30. Without them One finds nothing.
  EXPECT_EQ(One(page, "PINE MUTUAL CLAIMS" + std::string(12, ' ')).rect.left, m.X(38));
  EXPECT_EQ(One(page, "YES").rect.left, m.X(46));
  EXPECT_EQ(One(page, "PM123").rect.left, m.X(34));
  EXPECT_EQ(One(page, "100%").rect.left, m.X(48));
  EXPECT_EQ(One(page, "TO AGE 19 OR TO AGE 23 IF FULL TIME STUDENT").rect.left, m.X(16));
  // The report puts fixed words before the text of position 24, so B24 alone would not be found.
  EXPECT_EQ(One(page, "NEEDED EVERY B24").rect.left, m.X(16));
  // Sub-labels: font 2, the rectangle up to the value.
  const auto individual = page.find("Individual:");
  ASSERT_EQ(individual.size(), 2u);
  EXPECT_EQ(individual[0]->font, kSmallBoldFont);
  EXPECT_EQ(individual[0]->rect.right, m.X(63));
  EXPECT_EQ(individual[0]->rect.top, One(page, "Plan Maximum:").rect.top);
  // Top and bottom come from the value B21, so this checks that label and value share a line
  // without fixing how far down it is.
  EXPECT_EQ(One(page, "Required Age for Coverage:").rect,
            (ReportRect{m.M() + m.X(16), One(page, "B21").rect.top, m.M() + m.X(66),
                        One(page, "B21").rect.bottom}));
  EXPECT_EQ(One(page, "Scope:").rect.top, One(page, "B16").rect.top + 93);
}

TEST(InsuranceReportLayoutTest, CarrierBlockKeepsItsHeight) {
  const ReportMetrics& m = kMetrics;
  plan::InsurancePlan full = FullInsurancePlan();
  // The page is a temporary that lives until the end of this statement. Copying the number out is
  // fine; keeping the reference from One would not be.
  const int code_top = One(InsuranceReportPage(full, m), "Carrier Code:").rect.top;

  // Losing both address lines and the city line makes the block three lines shorter, and the
  // report has to make up for that before the next row.
  plan::InsurancePlan bare = full;
  bare.carrier.setAddress1("");
  bare.carrier.setAddress2("");
  bare.carrier.setCity("");
  bare.carrier.setState("");
  bare.carrier.setZip("");
  const ReportPage page = InsuranceReportPage(bare, m);
  // The phone right under the name; "Carrier Code:" where it stands with a full address.
  EXPECT_EQ(One(page, "(307)555-0100").rect.top,
            One(page, "PINE MUTUAL DENTAL" + std::string(12, ' ')).rect.top + 93);
  EXPECT_EQ(One(page, "Carrier Code:").rect.top, code_top);
  // Name, two address lines, city and phone are the five lines counted here: 637 + 93 + 46 + 465 =
  // 1241.
  EXPECT_EQ(code_top, m.Y(34) + 93 + 46 + 5 * 93);
}

TEST(InsuranceReportLayoutTest, OrthoAgeMovesToTheNextLineWhenJoined) {
  const ReportMetrics& m = kMetrics;
  plan::InsurancePlan plan = FullInsurancePlan();
  // Positions 33 and 34 are the two ortho age limits. With the second one empty the text is short
  // and stays beside its label.
  SetBenefit(plan, 33, "19");
  SetBenefit(plan, 34, "");
  ReportPage page = InsuranceReportPage(plan, m);
  const ReportText& label = One(page, "Ortho Age Covered:");
  EXPECT_EQ(label.rect.right, m.M() + m.X(49));
  EXPECT_EQ(One(page, "TO AGE 19").rect,
            (ReportRect{m.M() + m.X(49), label.rect.top, m.W(), label.rect.bottom}));
  // Kept as a number because the page is replaced below, which ends the life of the texts that
  // label refers to.
  const int notes_top = One(page, "Notes and Limitations:").rect.top;
  EXPECT_EQ(notes_top, label.rect.top + 93 + 139);

  SetBenefit(plan, 34, "25");
  page = InsuranceReportPage(plan, m);
  const ReportText& joined = One(page, "TO AGE 19 OR TO AGE 25 IF FULL TIME STUDENT");
  EXPECT_EQ(joined.rect.left, m.M() + m.X(16));
  EXPECT_EQ(joined.rect.top, One(page, "Ortho Age Covered:").rect.top + 93);
  // The joined sentence takes a line of its own, so everything after it moves down by exactly 93.
  EXPECT_EQ(One(page, "Notes and Limitations:").rect.top, notes_top + 93);
  // The plan has no notes, so the standard line stands there, one line below the moved heading.
  EXPECT_EQ(One(page, kNoInsuranceNotes).rect.top, notes_top + 2 * 93);
}

TEST(InsuranceFeeReportLayoutTest, HeadingTableAndLegend) {
  const ReportMetrics& m = kMetrics;
  plan::InsurancePlan plan = FullInsurancePlan();
  // The entries sit at the column limits: rows 25 and 16 are the last of the major and preventive
  // columns, and row 26 is the first without a major entry.
  SetFees(plan, {{FeeColumn::Major, 25, "2790", "0000500"},
                 {FeeColumn::Basic, 26, "2140", "BY RPT"},
                 {FeeColumn::Preventive, 16, "1110", "0000000"}});
  plan.employer.setEmployerName("ORCHARD VALLEY SCHOOLS");
  const ReportPage page = InsuranceFeeScheduleReportPage(plan, m);

  EXPECT_EQ(page.frames, (std::vector<ReportRect>{{m.X(0), m.Y(16), m.W(), m.H()}}));
  // Y(20) is 375, so the title ends at 375 + 139 = 514. The positions down to the table are built
  // on this value, so a wrong title height shows in many checks at once.
  const int title_bottom = m.Y(20) + 139;
  EXPECT_EQ(One(page, kInsuranceFeeReportTitle).rect.bottom, title_bottom);
  ASSERT_FALSE(page.lines.empty());
  EXPECT_EQ(page.lines[0],
            (ReportLine{m.X(4), title_bottom + 186, m.W() - m.X(4), title_bottom + 186}));
  const ReportText& carrier =
      One(page, "PINE MUTUAL DENTAL, PO BOX 12, DEPT 4, RIVERTON WY   82501, (307)555-0100");
  EXPECT_EQ(carrier.rect, (ReportRect{m.X(19), title_bottom + 279, m.W(), title_bottom + 372}));
  EXPECT_EQ(One(page, "Employer:").rect.top, carrier.rect.top + 93);
  const ReportText& major = One(page, "Major");
  EXPECT_EQ(major.rect,
            (ReportRect{m.X(32), carrier.rect.top + 279, m.X(112), carrier.rect.top + 465}));
  const int code_row = major.rect.bottom;
  EXPECT_EQ(page.find("Code").size(), 3u);
  EXPECT_EQ(page.find("Amount")[2]->rect.left, m.X(206));
  EXPECT_EQ(page.lines[3], (ReportLine{m.X(182), code_row + 93, m.X(226), code_row + 93}));

  // Row 25 is the last with a major entry, row 26 the first without; rows 17 on have no
  // preventive entry.
  const int first_row = code_row + 46 + 93;
  // 0000500 has four leading zeros, hence eight blanks before 5.00. Row 25 runs from first_row +
  // 2325 to first_row + 2418.
  const ReportText& five = One(page, "        5.00");
  EXPECT_EQ(five.rect,
            (ReportRect{m.X(40), first_row + 25 * 93, m.X(40) + m.X(20), first_row + 26 * 93}));
  EXPECT_EQ(five.align, ReportAlign::Right);
  // The trailing blank matters: the amount prints at its full seven characters, while the legend
  // below has the same word without it, so One can tell the two apart.
  EXPECT_EQ(One(page, "BY RPT ").rect.left, m.X(120));
  EXPECT_EQ(One(page, std::string(14, ' ')).rect.left, m.X(202));
  // Entries print as they are, blank ones included (the employer line also starts at X(24)).
  EXPECT_EQ(AtLeft(page, m.X(24), kValueFont).size(), 1u + 26u);
  // Counting by left edge and font gives the length of a column: 30 basic and 17 preventive
  // entries, blank ones included.
  EXPECT_EQ(AtLeft(page, m.X(104), kValueFont).size(), 30u);
  EXPECT_EQ(AtLeft(page, m.X(186), kValueFont).size(), 17u);

  const ReportText& word = One(page, "BY RPT");
  // The legend is placed from the bottom of the page upwards, so it does not depend on the number
  // of table rows.
  EXPECT_EQ(word.rect,
            (ReportRect{m.X(76), m.H() - 5 * 93 + 93, m.X(76) + m.X(24), m.H() - 3 * 93}));
  EXPECT_EQ(word.align, ReportAlign::Right);
  EXPECT_EQ(One(page, "This procedure paid on UCR basis.").rect.left, m.X(76) + m.X(24) + m.X(8));
}

TEST(ManagedCareReportLayoutTest, ColumnsBoxesAndAddressBlocks) {
  const ReportMetrics& m = kMetrics;
  const int L = 93;
  plan::ManagedCarePlan plan = FullManagedCarePlan();
  SetPlanCodeText(plan, 18, "NC");
  const ReportPage page = ManagedCareReportPage(plan, m, "05/07/2009");

  // The frame ends two lines above the page bottom, which leaves room for the disclaimer checked
  // at the end.
  EXPECT_EQ(page.frames, (std::vector<ReportRect>{{m.X(0), m.Y(32), m.W(), m.H() - 2 * L}}));
  EXPECT_EQ(One(page, kManagedCareReportTitle).rect, (ReportRect{0, 0, m.W(), 2 * L}));
  EXPECT_EQ(One(page, "Printed 05/07/2009").rect, (ReportRect{0, 2 * L, m.W(), 3 * L}));
  EXPECT_EQ(One(page, "Administrator Phone:").rect,
            (ReportRect{m.X(4), m.Y(34) + 6 * L, m.X(52), m.Y(34) + 7 * L}));
  EXPECT_EQ(One(page, "(307)555-0122").rect.left, m.X(52));

  // Boxes: from the line under the label, two lines less Y(1); labels three lines apart.
  const ReportText& base = One(page, "Payment Base:");
  EXPECT_EQ(base.rect.top, m.Y(34) + 11 * L);
  const ReportText& box = One(page, "T0");
  EXPECT_EQ(box.kind, ReportTextKind::Box);
  // Leaving off Y(1), 18 dots here, keeps a small gap between a box and the next label: the box
  // ends at base + 261 and the label starts at base + 279.
  EXPECT_EQ(box.rect,
            (ReportRect{m.X(4), base.rect.top + L, m.M(), base.rect.top + 3 * L - m.Y(1)}));
  EXPECT_EQ(One(page, "Limitations:").rect.top, base.rect.top + 3 * L);
  const ReportText& sealants = One(page, "NC");  // texts 19-21 are not joined to "NC"
  EXPECT_EQ(sealants.rect.bottom - sealants.rect.top, 10 * L - m.Y(1));
  // Several texts can share a box, and their order on the page need not be their order in the
  // plan: 15, 17, 16.
  EXPECT_EQ(One(page, "T15 T17 T16").rect.bottom - One(page, "T15 T17 T16").rect.top,
            7 * L - m.Y(1));
  EXPECT_EQ(One(page, "T28 T29 T30 T31 T32 T33 T34").rect.left, m.M() + m.X(4));

  // The pre-approval party without address lines: name and city line on consecutive lines,
  // the second block five lines below the first label all the same.
  const ReportText& name = One(page, "CEDAR REVIEW DESK");
  EXPECT_EQ(name.font, kSmallValueFont);
  // The missing address lines leave no gap, so the city follows the name directly. The city is
  // trimmed and gets a comma here.
  EXPECT_EQ(One(page, "CASPER, WY   82601").rect.top, name.rect.top + L);
  EXPECT_EQ(One(page, "Mail Encounters to Administrator:").rect.top, m.Y(34) + 5 * L);
  EXPECT_EQ(One(page, "LARAMIE, WY   82070").rect.top, m.Y(34) + 9 * L);
  // Searched for anywhere in the list, so the check does not depend on the order in which the page
  // draws its lines.
  EXPECT_NE(std::find(page.lines.begin(), page.lines.end(),
                      ReportLine{0, m.Y(34) + 10 * L, m.W(), m.Y(34) + 10 * L}),
            page.lines.end());
  EXPECT_EQ(One(page, "Perio Limitations:").rect.top, m.Y(34) + 11 * L);
  EXPECT_EQ(One(page, kReportDisclaimer).rect, (ReportRect{0, m.H() - 2 * L, m.W(), m.H() - L}));
}

TEST(ManagedCareReportLayoutTest, NotesPage) {
  const ReportMetrics& m = kMetrics;
  const int L = 93, top = m.Y(32);
  plan::ManagedCarePlan plan = FullManagedCarePlan();
  ReportPage page = ManagedCareNotesPage(plan, m);
  EXPECT_EQ(page.frames, (std::vector<ReportRect>{{0, top, m.W(), top + 25 * L}}));
  // Texts 40 to 49 go into one text with newlines between them, so the page has to be searched for
  // the whole block and not for a single note.
  const ReportText& notes = One(page, "T40\nT41\nT42\nT43\nT44\nT45\nT46\nT47\nT48\nT49");
  EXPECT_EQ(notes.rect, (ReportRect{m.X(4), top + 2 * L, m.W(), top + 24 * L}));
  EXPECT_EQ(One(page, kNotesPageHeading).rect, (ReportRect{0, top + L, m.W(), top + 2 * L}));

  // With no notes the text itself is left out, but the frame is drawn all the same.
  for (int i = 40; i < 50; ++i) SetPlanCodeText(plan, i, "");
  page = ManagedCareNotesPage(plan, m);
  EXPECT_EQ(page.texts.size(), 2u);  // heading and footer only
  EXPECT_EQ(page.frames.size(), 1u);
}

TEST(ManagedCareFeeReportTest, RowsTakenApartAndPieces) {
  struct Case {
    std::string row;
    std::array<std::string, 7> pieces;
  };
  // A row starts with a tab, so the code is the second field when it is split. The mark is cut to
  // one character, or a blank if there is none, and two blanks go before the description, which
  // stops at 99 characters. The supplement is padded anew by its trimmed length: 13 blanks for
  // four characters, 11 for five and 9 for six.
  const Case cases[] = {
      {"\t0120\t\tPERIODIC ORAL EVALUATION\t\t      0.00\t\t\t",
       {"0120", "   PERIODIC ORAL EVALUATION", "", "      0.00", "  ", "", ""}},
      {"\t1351.01\t*\tSEALANT\tCARRIER MOD\t    25.00\t12.50\tP\t      5.00",
       {"1351.01", "*  SEALANT", "CARRIER MOD", "    25.00", "  12.50", "P",
        std::string(13, ' ') + "5.00"}},
      {"\t9999\t#\tAFTER HOURS\t\t  125.00\t\t\t50%UC",
       {"9999", "#  AFTER HOURS", "", "  125.00", "  ", "", std::string(11, ' ') + "50%UC"}},
      {"\t1\t*#\t" + std::string(120, 'D') + "\t\t1 2 3 4 5 6 7\t\t\t123456",
       {"1", "*  " + std::string(99, 'D'), "", "1234567", "  ", "",
        std::string(9, ' ') + "123456"}},
      {"", {"", "   ", "", "", "  ", "", ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FeeReportRowPieces(ParseFeeReportRow(c.row)), c.pieces) << c.row;
  // A code is cut to nine characters.
  EXPECT_EQ(ParseFeeReportRow("\t123456789012\t\t\t\t\t\t\t").code, "123456789");
}

// Prints a chain of pages as the engine does and counts the rows on each.
std::vector<int> ChainRowCounts(std::size_t rows) {
  const plan::ManagedCarePlan plan = FullManagedCarePlan();
  const std::vector<std::string> list = FeeListRows(rows);
  // The cursor carries the position in the list from one page to the next, so the same one must be
  // passed to every call of a chain.
  FeeReportCursor cursor;
  std::vector<int> counts;
  bool more = true;
  // The limit of 12 pages ends the test if the function keeps asking for more.
  for (int page = 0; more && page < 12; ++page) {
    ReportPage content;
    more = ManagedCareFeeSchedulePage(plan, list, cursor, kMetrics, "05/07/2009", content);
    // Rows are counted by their code piece, which stands at the left edge of the table in the
    // value font, even when the page has no rows.
    counts.push_back(static_cast<int>(AtLeft(content, 2 * kMetrics.X(4), kValueFont).size()));
    EXPECT_EQ(content.find(kManagedCareFeeReportLegend[4]).size(), 1u);
  }
  return counts;
}

TEST(ManagedCareFeeReportTest, FortyFourRowsToAPage) {
  // An empty list still prints one page. A page that fills up asks for another before it is known
  // whether rows remain, so 44 rows give a second page with none.
  EXPECT_EQ(ChainRowCounts(0), std::vector<int>{0});
  EXPECT_EQ(ChainRowCounts(43), std::vector<int>{43});
  EXPECT_EQ(ChainRowCounts(44), (std::vector<int>{44, 0}));
  EXPECT_EQ(ChainRowCounts(100), (std::vector<int>{44, 44, 12}));
  // Our choice: the chain ends after the 400th row.
  EXPECT_EQ(ChainRowCounts(450), (std::vector<int>{44, 44, 44, 44, 44, 44, 44, 44, 44, 4}));
}

TEST(ManagedCareFeeReportTest, PageLayout) {
  const ReportMetrics& m = kMetrics;
  const int L = 93;
  const plan::ManagedCarePlan plan = FullManagedCarePlan();
  const std::vector<std::string> rows{
      "\t1351.01\t*\tSEALANT\tCARRIER MOD\t    25.00\t12.50\tP\t      5.00"};
  FeeReportCursor cursor;
  ReportPage page;
  // A single row does not fill the page, so no further page is asked for. The date is printed
  // exactly as it is passed in.
  EXPECT_FALSE(ManagedCareFeeSchedulePage(plan, rows, cursor, m, "07.05.2009", page));

  const int title_bottom = m.Y(20) + 162;  // 1.75 L truncated
  EXPECT_EQ(One(page, kManagedCareFeeReportTitle).rect.bottom, title_bottom);
  EXPECT_EQ(One(page, "Printed 07.05.2009").rect.top, title_bottom);
  // The two half lines are cut separately: 537 + 93 + 46 + 46 = 722, where one full line would
  // give 723.
  const int plan_row = title_bottom + L + 46 + 46;
  EXPECT_EQ(One(page, "Halvic Plan #:").rect,
            (ReportRect{m.X(4), plan_row, m.X(32), plan_row + L}));
  EXPECT_EQ(One(page, "Plan Name:").align, ReportAlign::Right);
  EXPECT_EQ(One(page, "CS-9").rect, (ReportRect{m.X(100), plan_row + L, m.W(), plan_row + 2 * L}));
  EXPECT_EQ(One(page, "CEDAR HEALTH" + std::string(23, ' ')).rect.top, plan_row + 2 * L);
  const int head1 = plan_row + 3 * L + 46 + 46;
  EXPECT_EQ(One(page, "Paid").rect.top, head1 + L);
  EXPECT_EQ(One(page, "Description").rect,
            (ReportRect{m.X(32), head1 + 2 * L, m.X(160), head1 + 3 * L}));
  // From head1 it is two lines of headings, a cut quarter line and a cut one and a half: 186 + 23
  // + 139 = 348.
  const int first_row = head1 + 2 * L + 23 + 139;
  const int x0 = 2 * m.X(4);
  // Each width is cut to whole dots before it is added. X(30) is 562 for 562.5, so the two columns
  // of that width take 1124 dots, while X(60) would be 1125; the left edges must therefore be
  // summed up column by column.
  const int widths[7] = {m.X(20), m.X(92), m.X(36), m.X(30), m.X(30), m.X(6), m.X(31)};
  const char* pieces[7] = {"1351.01", "*  SEALANT", "CARRIER MOD",      "    25.00",
                           "  12.50", "P",          "             5.00"};
  int x = x0;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(One(page, pieces[i]).rect, (ReportRect{x, first_row, x + widths[i], first_row + L}))
        << pieces[i];
    x += widths[i];
  }
  // The closing rule is drawn after everything else and lies directly under the last row, so it
  // moves with the number of rows, as does the legend below it.
  EXPECT_EQ(page.lines.back(), (ReportLine{m.X(4), first_row + L, m.W() - m.X(4), first_row + L}));
  EXPECT_EQ(One(page, kManagedCareFeeReportLegend[0]).rect.top, first_row + 2 * L);
}

}  // namespace
}  // namespace halv::viewer
