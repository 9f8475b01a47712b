/*
 * Lays out the managed care report, its notes page and the fee schedule pages by adding texts,
 * boxes, lines and frames to a `ReportPage`. The report and the notes page are complete after one
 * call, while the fee schedule is a chain: the caller passes the same rows and the same
 * `FeeReportCursor` to each call until one returns false. Each row string is split by
 * `ParseFeeReportRow`, turned into seven texts by `FeeReportRowPieces` and placed in columns.
 * Vertical places come from a running top that each step moves down, so the order of the calls is
 * the layout.
 */
#include "viewer/core/report_managed_care.h"

#include "viewer/core/fee_schedule_lines.h"
#include "viewer/core/plan_display.h"

namespace halv::viewer {

namespace {

using namespace plan;

// Blanks before a supplemental payment of 4 characters: 13 (11 before 5, 9 before 6).
constexpr std::size_t kSupplementBlanksForFour = 13;

std::string Raw(std::string_view field) { return std::string(CutAtZero(field)); }

// The next tab-separated field of `rest`, which moves past it.
std::string_view NextField(std::string_view& rest) {
  // Without a tab the whole remainder is the field and `rest` becomes empty, so later calls return
  // empty fields. A row with too few tabs therefore ends in empty fields instead of failing.
  const std::size_t tab = rest.find('\t');
  std::string_view field = rest.substr(0, tab);
  rest = tab == std::string_view::npos ? std::string_view{} : rest.substr(tab + 1);
  return field;
}

// A text shorter than `width` is returned whole, since `substr` limits the count itself.
std::string Cut(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, width));
}

std::string WithoutBlanks(std::string_view text, std::size_t width) {
  std::string kept;
  for (char c : text) {
    if (c == ' ') continue;
    // The limit counts kept characters, not characters read: "1 2 3" with width 2 gives "12".
    if (kept.size() == width) break;
    kept += c;
  }
  return kept;
}

// A column of labels with text boxes under them: each label's box starts on the next line,
// is `lines` lines less Y(1) high, and the next label follows one line below the box.
class BoxColumn {
 public:
  // Keeps references to the page and the metrics, so both must outlive the column. Only `top_`
  // changes afterwards.
  BoxColumn(ReportPage& page, const ReportMetrics& m, int left, int right, int top)
      : page_(page), m_(m), left_(left), right_(right), top_(top) {}

  void skip(int lines) { top_ += lines * m_.L(); }
  int top() const { return top_; }

  // Leaves `top_` where it is, so a value can follow on the same line. A `value_x` of 0 lets the
  // label run to the right edge; otherwise the label ends where the value begins.
  void label(std::string text, int value_x = 0) {
    page_.text(kLabelFont, {left_, top_, value_x ? value_x : right_, top_ + m_.L()},
               std::move(text));
  }
  void value(int x, std::string text, int font = kValueFont) {
    page_.text(font, {x, top_, right_, top_ + m_.L()}, std::move(text));
  }
  // Uses `lines` + 1 lines in all: the default of 2 moves the column down by 3, one for the label
  // and two for the box. The Y(1) taken off the height leaves a gap above the next label.
  void box(std::string label_text, std::string text, int lines = 2) {
    label(std::move(label_text));
    const int top = top_ + m_.L();
    page_.box(kValueFont, {left_, top, right_, top + lines * m_.L() - m_.Y(1)}, std::move(text));
    skip(lines + 1);
  }
  // A label and its address block: five lines in all, whatever the block leaves out.
  void addressBlock(std::string label_text, const AdministratorRecord& party) {
    label(std::move(label_text));
    const std::vector<std::string> lines = AddressBlockLines(party);
    for (const std::string& line : lines) {
      skip(1);
      value(left_, line, kSmallValueFont);
    }
    // `AddressBlockLines` gives one to four lines, so the skip is never negative. With three lines
    // the loop has moved down 3 and this adds 2, which makes 5, the same as 4 + 1 for a full
    // block.
    skip(1 + 4 - static_cast<int>(lines.size()));
  }

 private:
  ReportPage& page_;
  const ReportMetrics& m_;
  int left_, right_, top_;
};

// Title, "Printed" date and frame of the fee schedule pages, then the plan heading and the
// column heads. Returns the top of the first row.
int FeeScheduleHeading(ReportPage& page, const ManagedCarePlan& plan, const ReportMetrics& m,
                       std::string_view today) {
  const int L = m.L();
  page.frame({m.X(0), m.Y(16), m.W(), m.H()});
  // Multiplies before dividing to keep the fraction: a line height of 10 gives 17, while 7 / 4
  // taken first would give 10.
  int y = m.Y(20) + L * 7 / 4;
  page.text(kTitleFont, {m.X(0), m.Y(20), m.W(), y}, std::string(kManagedCareFeeReportTitle),
            ReportAlign::Center);
  page.text(kLabelFont, {m.X(0), y, m.W(), y + L}, "Printed " + std::string(today),
            ReportAlign::Center);
  y += L + L / 2;
  const int rule_left = m.X(4), rule_right = m.W() - m.X(4);
  page.line(rule_left, y, rule_right, y);

  y += L / 2;
  // Captures `y` by reference, so each call uses the current line and the rows move down as `y`
  // does.
  auto row = [&](int left, int right) { return ReportRect{left, y, right, y + L}; };
  const int label_left = m.X(32), label_right = m.X(96), value_x = m.X(100);
  page.text(kSmallBoldFont, row(m.X(4), label_left), "Halvic Plan #:");
  // `y` isn't advanced here, so the plan number shares its line with the first label and value of
  // the loop below.
  page.text(kValueFont, row(label_left, label_right), Raw(plan.plan.halvicPlanNumber()));
  const std::pair<const char*, std::string> rows[3] = {
      {"Plan Name:", Raw(plan.plan.planName())},
      {"Plan No.:", std::string(plan.plan.carrierPlanNumberTrimmed())},
      {"Carrier:", Raw(plan.carrier.name())}};
  for (const auto& [label, value] : rows) {
    page.text(kSmallBoldFont, row(label_left, label_right), label, ReportAlign::Right);
    page.text(kValueFont, row(value_x, m.W()), value);
    y += L;
  }
  y += L / 2;
  page.line(rule_left, y, rule_right, y);

  // Three lines of column heads, each head up to the next one on its line.
  y += L / 2;
  struct Head {
    int x;
    const char* text;
  };
  const std::vector<Head> heads[3] = {
      {{214, "Lab"}},
      {{8, "ADA"}, {214, "Paid"}, {236, "Sup."}},
      {{8, "Code"}, {32, "Description"}, {160, "Co Pay"}, {188, "Lab"}, {214, "By"}, {236, "Pmt"}}};
  for (const std::vector<Head>& line : heads) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const int right = i + 1 < line.size() ? m.X(line[i + 1].x) : m.W();
      page.text(kLabelFont, row(m.X(line[i].x), right), line[i].text);
    }
    y += L;
  }
  const int head3_top = y - L;
  page.line(rule_left, y + L / 4, rule_right, y + L / 4);
  // The first row starts below the rule under the heads: with a line height of 20 the rule lies 25
  // below the top of the third head line and the first row 35 below it.
  return head3_top + L / 4 + L * 3 / 2;
}

}  // namespace

std::vector<std::string> AddressBlockLines(const AdministratorRecord& party) {
  std::vector<std::string> lines;
  for (std::string_view part : {party.name(), party.address1(), party.address2()}) {
    std::string_view line = FieldText(part);
    if (!line.empty()) lines.emplace_back(line);
  }
  // The city line is added even when the other parts are empty, so the result has at least one
  // line.
  lines.push_back(PartyCityLine(party));
  return lines;
}

ReportPage ManagedCareReportPage(const ManagedCarePlan& plan, const ReportMetrics& m,
                                 std::string_view today) {
  const int L = m.L();
  const ManagedCarePlanRecord& r = plan.plan;
  auto text = [&](int i) { return std::string(plan.planCodeText(i)); };
  ReportPage page;
  // Leaves two lines under the frame; the disclaimer takes the upper one.
  const int bottom = m.H() - 2 * L;
  page.frame({m.X(0), m.Y(32), m.W(), bottom});
  page.text(kTitleFont, {m.X(0), m.Y(0), m.W(), 2 * L}, std::string(kManagedCareReportTitle),
            ReportAlign::Center);
  page.text(kLabelFont, {m.X(0), 2 * L, m.W(), 3 * L}, "Printed " + std::string(today),
            ReportAlign::Center);
  page.line(m.M(), m.Y(32), m.M(), bottom);

  BoxColumn left(page, m, m.X(4), m.M(), m.Y(34));
  const std::pair<const char*, std::string> identity[4] = {
      {"Halvic Plan #:", Raw(r.halvicPlanNumber())},
      {"Plan Name:", Raw(r.planName())},
      {"Plan No:", Raw(r.carrierPlanNumber())},
      {"Carrier:", Raw(plan.carrier.name())}};
  for (const auto& [label, value] : identity) {
    left.label(label, m.X(36));
    left.value(m.X(36), value);
    left.skip(1);
  }
  left.skip(1);
  left.label("Eligibility Phone:", m.X(52));
  left.value(m.X(52), Raw(r.eligibilityPhone()));
  left.skip(1);
  left.label("Administrator Phone:", m.X(52));
  left.value(m.X(52), Raw(plan.administrator.phone()));
  left.skip(5);
  const std::pair<const char*, int> left_boxes[] = {{"Payment Base:", 0},
                                                    {"Limitations:", 1},
                                                    {"Cap Fee:", 2},
                                                    {"Visit Fee:", 3},
                                                    {"Supplemental Payment:", 4},
                                                    {"Lab Reimbursement:", 5},
                                                    {"Broken Appointment:", 6},
                                                    {"C.O.B.:", 7},
                                                    {"Specialty Referrals:", 8},
                                                    {"Pre Approvals:", 9},
                                                    {"Xrays Required:", 10},
                                                    {"Perio Charts Required:", 11}};
  for (auto [label, i] : left_boxes) left.box(label, text(i));
  left.box("Sealants:", NcJoined(plan, {18, 19, 20, 21}, " "), 10);

  BoxColumn right(page, m, m.M() + m.X(4), m.W(), m.Y(34));
  right.addressBlock("Mail Pre-Approvals to:", plan.pre_approval);
  right.addressBlock("Mail Encounters to Administrator:", plan.administrator);
  page.line(m.X(0), right.top(), m.W(), right.top());
  right.skip(1);
  const std::pair<const char*, int> right_boxes[] = {{"Perio Limitations:", 22},
                                                     {"Dependent Coverage:", 12},
                                                     {"FMX Frequency:", 13},
                                                     {"Prophy Frequency:", 14}};
  for (auto [label, i] : right_boxes) right.box(label, text(i));
  right.box("Flouride:", NcJoined(plan, {15, 17, 16}, " "), 7);
  const std::pair<const char*, int> more_boxes[] = {{"Prior Extraction Coverage:", 23},
                                                    {"Prosthetic Replacements:", 24},
                                                    {"Reline Frequency:", 25},
                                                    {"General Anesthesia:", 26},
                                                    {"T.M.J.:", 27}};
  for (auto [label, i] : more_boxes) right.box(label, text(i));
  // Ends the right column at 58 lines (11 + 12 + 8 + 15 + 12) against 59 on the left (12 + 36 +
  // 11). Nothing here compares either with `bottom`, so count again when adding a box or changing
  // its lines.
  right.box("Ortho:", NcJoined(plan, {28, 29, 30, 31, 32, 33, 34}, " "), 11);

  page.text(kSmallValueFont, {m.X(0), m.H() - 2 * L, m.W(), m.H() - L},
            std::string(kReportDisclaimer), ReportAlign::Center);
  return page;
}

ReportPage ManagedCareNotesPage(const ManagedCarePlan& plan, const ReportMetrics& m) {
  const int L = m.L();
  const int top = m.Y(32);
  ReportPage page;
  page.frame({m.X(0), top, m.W(), top + 25 * L});
  page.text(kLabelFont, {m.X(0), top + L, m.W(), top + 2 * L}, std::string(kNotesPageHeading),
            ReportAlign::Center);
  // The box takes 22 lines, from the one after the heading down to the disclaimer, which here lies
  // inside the frame on its last line.
  page.box(kValueFont, {m.X(0) + m.X(4), top + 2 * L, m.W(), top + 24 * L},
           ManagedCareNotes(plan, "\n"));
  page.text(kSmallValueFont, {m.X(0), top + 24 * L, m.W(), top + 25 * L},
            std::string(kReportDisclaimer), ReportAlign::Center);
  return page;
}

FeeReportRow ParseFeeReportRow(std::string_view row) {
  // `substr(1)` would throw on an empty row, so that one is passed on as it is and gives eight
  // empty fields.
  std::string_view rest = row.empty() ? row : row.substr(1);
  FeeReportRow r;
  // Each `NextField` call consumes its field, so these statements must stay in the order of the
  // row's columns. For example, "xD1110", "*", "Prophy", "", " 25.00" joined by tabs gives code
  // "D1110", marker "*", an empty modifier and co-pay "25.00"; the fields after it are empty.
  r.code = Cut(NextField(rest), 9);
  r.marker = Cut(NextField(rest), 1);
  r.description = Cut(NextField(rest), 99);
  r.modifier = Cut(NextField(rest), 49);
  r.co_pay = WithoutBlanks(NextField(rest), 11);
  r.lab_fee = WithoutBlanks(NextField(rest), 9);
  r.lab_paid_by = WithoutBlanks(NextField(rest), 10);
  r.supplement = WithoutBlanks(NextField(rest), 11);
  return r;
}

std::array<std::string, 7> FeeReportRowPieces(const FeeReportRow& row) {
  // Marker and blanks make three characters either way, so the description follows the same number
  // of characters with or without a marker.
  return {row.code,
          row.marker + (row.marker.empty() ? "   " : "  ") + row.description,
          row.modifier,
          PadMoneyText(row.co_pay),
          "  " + row.lab_fee,
          row.lab_paid_by,
          PadMoneyText(row.supplement, kSupplementBlanksForFour)};
}

bool ManagedCareFeeSchedulePage(const ManagedCarePlan& plan, std::span<const std::string> rows,
                                FeeReportCursor& cursor, const ReportMetrics& m,
                                std::string_view today, ReportPage& page) {
  const int L = m.L();
  int y = FeeScheduleHeading(page, plan, m, today);
  // The pieces' widths, each starting where the one before ended.
  const int widths[7] = {m.X(20), m.X(92), m.X(36), m.X(30), m.X(30), m.X(6), m.X(31)};
  int on_page = 0;
  while (on_page < kFeeReportRowsPerPage && cursor.printed < kFeeReportMaxRows) {
    if (cursor.next_row >= rows.size()) {
      cursor.rows_remain = false;
      break;
    }
    const std::array<std::string, 7> pieces =
        FeeReportRowPieces(ParseFeeReportRow(rows[cursor.next_row++]));
    int x = 2 * m.X(4);
    for (int i = 0; i < 7; ++i) {
      page.text(kValueFont, {x, y, x + widths[i], y + L}, pieces[static_cast<std::size_t>(i)]);
      x += widths[i];
    }
    y += L;
    ++on_page;
    ++cursor.printed;
  }
  // The loop can stop at the cap without reaching the end of the list, leaving `rows_remain` true.
  // Without this line, a longer list would keep asking for pages that print no rows. At the cap,
  // the tenth page holds 4 rows after nine of 44.
  if (cursor.printed >= kFeeReportMaxRows) cursor.rows_remain = false;

  // The rule and legend follow the last printed row, so they move up on a short page.
  page.line(m.X(4), y, m.W() - m.X(4), y);
  for (std::string_view legend : kManagedCareFeeReportLegend) {
    y += L;
    page.text(kValueFont, {m.X(4), y, m.W(), y + L}, std::string(legend));
  }
  return cursor.rows_remain;
}

}  // namespace halv::viewer
