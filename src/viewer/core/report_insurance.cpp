/*
 * Lays out two report pages for an insurance plan, the plan report and the fee schedule report, as
 * texts, lines and a frame on a ReportPage. The plan report is filled by two column functions,
 * each moving its own row cursor downward, so the order of calls is the order on paper and an
 * added row shifts what follows in that column. The fee schedule page computes its row tops
 * itself. Positions and the line height L come from ReportMetrics. The functions between the
 * columns and the pages turn stored fields into printed wording.
 */
#include "viewer/core/report_insurance.h"

#include "viewer/core/fee_schedule_lines.h"
#include "viewer/core/plan_display.h"

namespace halv::viewer {

namespace {

using namespace plan;

// Compares with the character range directly, so a negative char is simply no digit; std::isdigit
// would need a cast first.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsWithDigit(std::string_view s) { return !s.empty() && IsDigit(s.front()); }

// A field as stored (up to a zero byte): the reports print what the records hold.
std::string Raw(std::string_view field) { return std::string(CutAtZero(field)); }

// The first byte alone decides, so a leading blank makes the slot empty whatever follows it. The
// empty() test comes first because front() on an empty view is undefined.
bool SlotEmpty(std::string_view record) {
  return record.empty() || record.front() == ' ' || record.front() == '\0';
}

// Appends the trimmed note texts of a kind up to the first slot that ends the list.
template <class Notes>
void AppendNotes(std::vector<std::string>& lines, const Notes& notes) {
  // Returning at the first ending slot means that filled slots behind a gap are not printed.
  for (const auto& note : notes) {
    if (note.raw().front() == '\0') return;
    std::string line = FieldString(note.noteText());
    if (line.empty()) return;
    lines.push_back(std::move(line));
  }
}

// The rows of one column of the insurance report. `top` is the current row's top; rows
// advance by the line height.
class Column {
 public:
  // The cursor starts on a usable row, so the first text is written before any next(). The page
  // and the metrics are held by reference and must outlive the column.
  Column(ReportPage& page, const ReportMetrics& m, int left, int right, int top)
      : page_(page), m_(m), left_(left), right_(right), top_(top) {}

  // Moves to the next line, plus `extra` more.
  void next(int extra = 0) { top_ += m_.L() + extra; }

  // A label at the column's label position; its rectangle ends where the value on its line
  // starts, or at the column's edge.
  void label(std::string text, int value_x = 0) {
    labelAt(left_ + m_.X(4), std::move(text), value_x);
  }
  void labelAt(int x, std::string text, int value_x = 0, int font = kLabelFont) {
    // A value_x of 0 stands for "no value on this line", so 0 cannot be used as a real value
    // position.
    page_.text(font, rect(x, value_x ? value_x : right_), std::move(text));
  }
  void value(int x, std::string text, int font = kSmallValueFont) {
    page_.text(font, rect(x, right_), std::move(text));
  }
  // A label with its value on the same line at `value_x`.
  void labelled(std::string text, int value_x, std::string value_text, int font = kSmallValueFont) {
    label(std::move(text), value_x);
    value(value_x, std::move(value_text), font);
  }
  // A sub-label (font 2) with its value on the same line.
  void subRow(int label_x, int value_x, std::string label_text, std::string value_text) {
    labelAt(label_x, std::move(label_text), value_x, kSmallBoldFont);
    value(value_x, std::move(value_text));
  }
  // Position i of the grid from the column's left edge.
  int X(int i) const { return left_ + m_.X(i); }

 private:
  // Boxes are one line high; a text on a further row needs its own next() and its own call.
  ReportRect rect(int x, int right) const { return {x, top_, right, top_ + m_.L()}; }

  ReportPage& page_;
  const ReportMetrics& m_;
  int left_, right_, top_;
};

// Fills the page from x = 0 to the middle line M. Most groups leave the cursor on their last
// printed row, so the next() ahead of the following group is what keeps two texts from landing on
// the same row.
void LeftColumn(ReportPage& page, const InsurancePlan& plan, const ReportMetrics& m) {
  const EmployerRecord& e = plan.employer;
  const CarrierRecord& c = plan.carrier;
  auto text = [&](int position) { return std::string(plan.benefitText(position)); };
  const int L = m.L();
  Column col(page, m, 0, m.M(), m.Y(34));

  col.labelled("Halvic Plan #:", col.X(36), Raw(e.halvicPlanNumber()), kValueFont);

  // The argument comes on top of the normal line step. With L = 15 this moves 15 + 7 = 22, a gap
  // of about half a line, while the L * 3 / 2 used further down moves 15 + 22 = 37.
  col.next(L / 2);
  col.labelled("Carrier:", col.X(22), Raw(c.carrierName()), kValueFont);
  // The carrier block keeps its height: each omitted line is made up below the phone.
  int omitted = 0;
  // CarrierCityLine is trimmed and can therefore be empty; InsuranceCityLine keeps its blanks and
  // would never count as omitted.
  for (std::string line :
       {FieldString(c.address1()), FieldString(c.address2()), CarrierCityLine(c)}) {
    if (line.empty()) {
      ++omitted;
      continue;
    }
    col.next();
    col.value(col.X(22), std::move(line));
  }
  col.next();
  col.value(col.X(22), PhoneText(c.phoneAreaCode(), c.phoneNumber()));

  // With L = 12 and one line omitted, the phone stands 12 higher and this step is 24 instead of
  // 12, so "Carrier Code:" lands where it does with all three lines present.
  col.next(omitted * L);
  col.labelled("Carrier Code:", col.X(36), Raw(c.carrierCode()), kValueFont);
  col.next();
  col.labelled("Policy #:", col.X(26), Raw(e.policyNumber()), kValueFont);
  // The claim address stands at X(38), not X(26): "Mail Claims To:" is about an inch wide in
  // its font, so at X(26) the label would be cut to "Mail Clai:" or run into the name.
  const int claims_x = col.X(38);
  col.next();
  col.labelled("Mail Claims To:", claims_x, Raw(e.mailToName()));
  col.next();
  col.value(claims_x, Raw(e.mailToAddress()));
  col.next();
  col.value(claims_x, InsuranceCityLine(e.mailToCity(), e.mailToState(), e.mailToZip()));

  col.next();
  col.labelled("Employer:", col.X(28), Raw(e.employerName()), kValueFont);
  // Unlike the carrier's lines, these are not tested for being empty: each takes its row, so the
  // block below stays at a fixed distance.
  for (std::string line :
       {Raw(e.address1()), Raw(e.address2()), InsuranceCityLine(e.city(), e.state(), e.zip()),
        PhoneText(e.phoneAreaCode(), e.phoneNumber())}) {
    col.next();
    col.value(col.X(28), std::move(line));
  }

  // A label with its value rows on the next lines at X(16).
  auto block = [&](std::string label, std::vector<std::string> values) {
    // The cursor ends on the last value's row, or on the label's own row when there are no values.
    col.label(std::move(label));
    for (std::string& v : values) {
      col.next();
      col.value(col.X(16), std::move(v));
    }
  };
  col.next(L * 3 / 2);
  // The joined flag is not needed here, since the text has a row of its own whatever its length.
  block("Dependent Coverage:", {AgeLimit(text(25), text(26)).text});
  col.next();
  col.value(col.X(16), text(27));
  col.next();
  col.labelled("Verify Eligibility:", col.X(42),
               PhoneText(e.eligibilityAreaCode(), e.eligibilityPhone()));
  col.next();
  block("Accepts Uniclaim:", {text(0)});
  col.next();
  block("Predetermination Required for Claims Over:", {text(38), text(39)});
  const std::string payer_id = FieldString(c.payerId());
  col.next();
  // Derived from the payer id, not from a field of its own: with an id the row says YES, without
  // one the value stays empty.
  col.labelled("Electronic Claims:", col.X(46), payer_id.empty() ? "" : "YES");
  col.next();
  col.labelled("Payer ID#:", col.X(34), payer_id);
  col.next();
  block("Assignment of Benefits:", {text(1)});
  col.next();
  block("Full Mouth X-Rays:", {"NEEDED EVERY " + text(24)});
  col.next();
  block("Send X-Rays:", XrayThresholdRows(plan));

  // Sub-rows: a font-2 label and its value, the first on the label's line.
  auto sub_rows = [&](int label_x, int value_x,
                      std::initializer_list<std::pair<const char*, int>> rows) {
    bool first = true;
    for (auto [sub_label, position] : rows) {
      // Stepping between the pairs and not after them leaves the cursor on the last sub-row, as
      // block does.
      if (!first) col.next();
      col.subRow(col.X(label_x), col.X(value_x), sub_label, text(position));
      first = false;
    }
  };
  auto sub_group = [&](const char* label, int label_x, int value_x,
                       std::initializer_list<std::pair<const char*, int>> rows) {
    // The label's box ends where the sub-labels begin, because the first of them shares its row.
    col.label(label, col.X(label_x));
    sub_rows(label_x, value_x, rows);
  };
  col.next(L * 3 / 2);
  sub_group("Plan Maximum:", 40, 63, {{"Individual:", 2}, {"Family:", 3}, {"Applied To:", 4}});
  col.next();
  col.labelled("Plan Year:", col.X(29), text(5));
  col.next();
  sub_group("Deductible:", 32, 55, {{"Individual:", 6}, {"Family:", 7}, {"Applied To:", 8}});
  col.next();
  col.labelled("Deductible Carryover:", col.X(54), text(9));
  col.next();
  block("Payment Base:", {text(10)});

  // Percent rows: the value on the label's line, then the limit sub-rows.
  auto percent = [&](const char* label, int position, std::string_view no_word,
                     std::initializer_list<std::pair<const char*, int>> limits) {
    // Steps to a fresh row itself, so the calls below need no next() between them. Major Percent
    // takes three rows: the value, its limits and its scope.
    col.next();
    col.labelled(label, col.X(48), PercentValue(text(position), no_word));
    col.next();
    sub_rows(24, 39, limits);
  };
  percent("Preventive Percent:", 11, "NOT", {{"Limits:", 12}});
  percent("Basic Percent:", 13, "NONE", {{"Limits:", 14}});
  percent("Major Percent:", 15, "NONE", {{"Limits:", 16}, {"Scope:", 17}});
}

// Fills the page from the middle line M to the right edge W. It starts at the same Y(34) as the
// left column but has its own cursor, so rows added on one side do not move the other.
void RightColumn(ReportPage& page, const InsurancePlan& plan, const ReportMetrics& m) {
  auto text = [&](int position) { return std::string(plan.benefitText(position)); };
  const int L = m.L();
  Column col(page, m, m.M(), m.W(), m.Y(34));
  const int value_x = col.X(16);
  // Values and font-2 sub-labels, each on the next line at M + X(16).
  struct Item {
    std::string text;
    bool sub_label = false;
  };
  auto rows = [&](std::vector<Item> items) {
    // Steps before every item, so the caller must stand on the row above the first one and is left
    // on the row of the last.
    for (Item& item : items) {
      col.next();
      if (item.sub_label) {
        col.labelAt(value_x, std::move(item.text), 0, kSmallBoldFont);
      } else {
        col.value(value_x, std::move(item.text));
      }
    }
  };
  auto block = [&](std::string label, std::vector<Item> items) {
    col.label(std::move(label));
    rows(std::move(items));
  };

  block("Limits on Cleanings:", {{text(40)}});
  col.next();
  block("Limits on Sealants:", {{text(41)}});
  col.next();
  block("Crown Coverage:", {{text(18)}});

  col.next(L * 3 / 2);
  block("Prior Extraction Coverage:", {{text(20)}, {"Percent Covered:", true}, {text(19)}});
  col.next();
  col.label("Prosthetic Replacement:");
  col.next();
  // Drawn directly because this sub-label shares its row with its value; rows() would give each a
  // row of its own.
  col.subRow(value_x, col.X(66), "Required Age for Coverage:", text(21));
  rows({{"Waits and Limitations for Dentures:", true},
        {text(22)},
        {"Waits and Limitations for Crowns/Bridges:", true},
        {text(23)}});

  col.next(L * 3 / 2);
  col.labelled("Ortho Maximum:", col.X(43), text(28));
  rows({{"Waiting Period:", true}, {text(29)}, {"Other Limits:", true}, {text(30)}});
  col.next();
  col.labelled("Ortho Deductible:", col.X(45), text(31));
  col.next();
  std::string ortho_percent = text(32);
  // Goes by the last character, where PercentValue goes by the first: "50" becomes "50%", while
  // "50%" and "NONE" stay as they are.
  if (!ortho_percent.empty() && IsDigit(ortho_percent.back())) ortho_percent += "%";
  col.labelled("Ortho Percent:", col.X(39), std::move(ortho_percent));
  col.next();
  // Joined with " OR ", the age text is long: it moves to the next line.
  AgeLimitText age = AgeLimit(text(33), text(34));
  if (age.joined) {
    block("Ortho Age Covered:", {{std::move(age.text)}});
  } else {
    col.labelled("Ortho Age Covered:", col.X(49), std::move(age.text));
  }

  col.next(L * 3 / 2);
  col.label("Notes and Limitations:");
  std::vector<Item> notes;
  // The returned vector lives until the loop ends, so its strings can be moved out instead of
  // copied.
  for (std::string& line : InsuranceNotesLines(plan)) notes.push_back({std::move(line)});
  rows(std::move(notes));
}

}  // namespace

// When city, state and ZIP are all blank the result is empty, which the left column counts as an
// omitted line. The copy into a std::string is needed because the trimmed view points into a
// temporary.
std::string CarrierCityLine(const CarrierRecord& carrier) {
  return std::string(TrimBlanks(InsuranceCityLine(carrier.city(), carrier.state(), carrier.zip())));
}

// Builds one phrase from two texts, adding words only around those that start with a digit. "19"
// and "23" give "TO AGE 19 OR TO AGE 23 IF FULL TIME STUDENT" with joined set; an empty first text
// and "23" give "TO AGE 23 IF FULL TIME STUDENT" with joined false. A student text that starts
// otherwise is appended as it stands.
AgeLimitText AgeLimit(std::string_view under, std::string_view student) {
  AgeLimitText age;
  if (StartsWithDigit(under)) age.text = "TO AGE ";
  age.text += under;
  if (StartsWithDigit(student)) {
    if (!age.text.empty() && IsDigit(age.text.back())) {
      age.text += " OR ";
      age.joined = true;
    }
    age.text.append("TO AGE ").append(student).append(" IF FULL TIME STUDENT");
  } else {
    age.text += student;
  }
  return age;
}

std::string PercentValue(std::string_view text, std::string_view no_word) {
  // Letters sort above '0', so the word for "no percentage" has to be excluded by an exact match:
  // "80" becomes "80%", "NONE" stays when it is the no_word. A leading blank sorts below '0' and
  // gets no sign. The cast keeps bytes above 127 from comparing as negative where char is signed.
  if (text.empty() || static_cast<unsigned char>(text.front()) < '0' || text == no_word)
    return std::string(text);
  return std::string(text) + "%";
}

std::vector<std::string> XrayThresholdRows(const InsurancePlan& plan) {
  const std::string_view threshold = plan.benefitText(36);
  const std::string_view rest = plan.benefitText(37);
  // A comparison of texts, not of numbers: "150" sorts after "0" and gives two rows, while "0", an
  // empty text and one starting with a blank give only the second text.
  if (threshold > std::string_view("0")) {
    return {"FOR TREATMENT COSTS ABOVE $" + std::string(threshold), "AND " + std::string(rest)};
  }
  return {std::string(rest)};
}

std::vector<std::string> InsuranceNotesLines(const InsurancePlan& plan) {
  // Both kinds must start with an empty slot for the no-notes text. Otherwise each kind is read to
  // its own end, so a list that ends early in notes1 does not hide notes2.
  if (SlotEmpty(plan.notes1[0].raw()) && SlotEmpty(plan.notes2[0].raw()))
    return {std::string(kNoInsuranceNotes)};
  std::vector<std::string> lines;
  AppendNotes(lines, plan.notes1);
  AppendNotes(lines, plan.notes2);
  return lines;
}

// Produces the form "NAME, ADDRESS1, ADDRESS2, CITY ST   ZIP, " followed by the phone text, for
// carrier and employer alike.
std::string FeeReportAddressLine(std::string_view name, std::string_view address1,
                                 std::string_view address2, std::string_view city,
                                 std::string_view state, std::string_view zip,
                                 std::string_view area_code, std::string_view number) {
  std::string line;
  for (std::string_view part : {name, address1, address2, city})
    line.append(FieldText(part)).append(", ");
  // Drops the ", " after the city, because the state follows after a single blank. The four
  // separators make the line at least 8 characters long, so the subtraction cannot wrap.
  line.erase(line.size() - 2);
  line.append(" ").append(FieldText(state)).append("   ").append(FieldText(zip));
  return line + ", " + PhoneText(area_code, number);
}

// The title stands above the frame, whose top Y(32) is also where the middle line starts. The
// columns begin at Y(34), a little below that edge.
ReportPage InsuranceReportPage(const InsurancePlan& plan, const ReportMetrics& m) {
  ReportPage page;
  page.frame({m.X(0), m.Y(32), m.W(), m.H()});
  page.text(kTitleFont, {m.X(0), m.Y(20), m.W(), m.Y(20) + m.L() * 3 / 2},
            std::string(kInsuranceReportTitle), ReportAlign::Center);
  page.line(m.M(), m.Y(32), m.M(), m.H());
  LeftColumn(page, plan, m);
  RightColumn(page, plan, m);
  return page;
}

ReportPage InsuranceFeeScheduleReportPage(const InsurancePlan& plan, const ReportMetrics& m) {
  const EmployerRecord& e = plan.employer;
  const CarrierRecord& c = plan.carrier;
  const FeeScheduleRecord& fees = plan.fee_schedule;
  const int L = m.L();
  ReportPage page;
  page.frame({m.X(0), m.Y(16), m.W(), m.H()});
  const int title_bottom = m.Y(20) + L * 3 / 2;
  page.text(kTitleFont, {m.X(0), m.Y(20), m.W(), title_bottom},
            std::string(kInsuranceFeeReportTitle), ReportAlign::Center);
  const int rule = title_bottom + 2 * L;
  page.line(m.X(4), rule, m.W() - m.X(4), rule);

  // One empty line, then the carrier and employer lines.
  int y = rule + L;
  // Captures y by reference: each call uses the value y has at that moment, so y must be moved
  // before the boxes of the next row are asked for.
  auto row = [&](int left, int right) { return ReportRect{left, y, right, y + L}; };
  page.text(kSmallBoldFont, row(m.X(4), m.X(19)), "Carrier:");
  page.text(kValueFont, row(m.X(19), m.W()),
            FeeReportAddressLine(c.carrierName(), c.address1(), c.address2(), c.city(), c.state(),
                                 c.zip(), c.phoneAreaCode(), c.phoneNumber()));
  y += L;
  page.text(kSmallBoldFont, row(m.X(4), m.X(24)), "Employer:");
  page.text(kValueFont, row(m.X(24), m.W()),
            FeeReportAddressLine(e.employerName(), e.address1(), e.address2(), e.city(), e.state(),
                                 e.zip(), e.phoneAreaCode(), e.phoneNumber()));

  // Column heads on a row two lines high, then the Code/Amount row with its rules.
  y += 2 * L;
  // The fourth entry is no heading but the right edge of the third, since heading i spans from
  // head_x[i] to head_x[i + 1].
  const int head_x[4] = {m.X(32), m.X(112), m.X(192), m.W()};
  for (int i = 0; i < 3; ++i) {
    page.text(kLabelFont, {head_x[i], y, head_x[i + 1], y + 2 * L},
              std::string(kInsuranceFeeColumns[i]));
  }
  y += 2 * L;
  // Each code heading is 20 grid positions wide, with the amount heading in the next 20. The rule
  // starts 4 positions further left and ends with the amount: in the first block the texts span 24
  // to 64 and the rule 20 to 64.
  const int code_x[3] = {24, 104, 186};
  const int rule_from[3] = {20, 100, 182};
  for (int i = 0; i < 3; ++i) {
    const int code = m.X(code_x[i]), amount = m.X(code_x[i] + 20), end = m.X(code_x[i] + 40);
    page.text(kSmallBoldFont, row(code, amount), std::string(kInsuranceFeeCellHeadings[0]));
    page.text(kSmallBoldFont, row(amount, end), std::string(kInsuranceFeeCellHeadings[1]));
    page.line(m.X(rule_from[i]), y + L, end, y + L);
  }

  // The table: major, basic and preventive entries side by side.
  struct TableColumn {
    FeeColumn column;
    int code_x, amount_x;
  };
  const TableColumn columns[3] = {
      {FeeColumn::Major, 24, 40}, {FeeColumn::Basic, 104, 120}, {FeeColumn::Preventive, 186, 202}};
  // Must be taken while y is still the heading row, because the loop overwrites y. With L = 12 the
  // table starts at y + 18, 6 below the rules at y + 12.
  const int first = y + L / 2 + L;
  for (int r = 0; r < kInsuranceFeeScheduleLines; ++r) {
    y = first + r * L;
    for (const TableColumn& col : columns) {
      // A kind with fewer entries than the table has rows leaves its cells blank from there on,
      // while the other columns continue. The test also keeps r within the entries of that kind.
      if (r >= FeeScheduleRecord::entryCount(col.column)) continue;
      const int amount = m.X(col.amount_x);
      page.text(kValueFont, row(m.X(col.code_x), amount), Raw(fees.code(col.column, r)));
      page.text(kValueFont, row(amount, amount + m.X(20)),
                FormatFeeAmount(fees.amount(col.column, r)), ReportAlign::Right);
    }
  }

  // The legend of the amount words at the page bottom.
  const int word = m.X(76), dash = word + m.X(24), explanation = dash + m.X(8);
  // Counted up from the page bottom, independent of the table's length. Five entries fit; a sixth
  // would start at H, the frame's bottom edge, so a longer legend needs a larger distance here.
  y = m.H() - 5 * L;
  for (const LegendEntry& entry : kInsuranceFeeReportLegend) {
    page.text(kValueFont, row(word, dash), std::string(entry.mark), ReportAlign::Right);
    page.text(kValueFont, row(dash, explanation), " -- ", ReportAlign::Center);
    page.text(kValueFont, row(explanation, explanation + m.X(96)), std::string(entry.text));
    y += L;
  }
  return page;
}

}  // namespace halv::viewer
