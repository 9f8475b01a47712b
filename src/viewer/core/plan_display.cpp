/*
 * Turns a loaded plan into a DisplayModel: positioned texts plus the heights of the separating
 * lines. InsuranceDisplay and ManagedCareDisplay walk down the window with a running y and hand
 * each text to a Painter, which appends it to the model. Labels are added even when no plan is
 * shown, values only when one is. AreaRects divides the same window into stacked areas, from which
 * the lines are taken and which AreaAt and NextArea use to find and step through areas. Its
 * heights are fixed numbers, so moving rows in a display means adjusting them too.
 */
#include "viewer/core/plan_display.h"

namespace halv::viewer {

namespace {

using namespace plan;

constexpr int h = kLayoutRowHeight;

std::string Raw(std::string_view field) { return std::string(CutAtZero(field)); }
// Counts characters, not drawn width, so it only roughly limits the space a text takes.
std::string Cut(const std::string& text, std::size_t n) {
  return text.size() > n ? text.substr(0, n) : text;
}

// Collects the texts of one display, row by row.
class Painter {
 public:
  // `shown` is fixed for the whole display: when it is false the value methods add nothing and the
  // model holds the bare form of labels. The model is held by reference and must outlive the
  // painter.
  Painter(DisplayModel& model, bool shown, int client_width)
      : model_(model), shown_(shown), right_(client_width) {}

  int right() const { return right_; }

  // A label right-aligned in [a, b] on row y.
  void label(int a, int b, int y, std::string text) {
    // The box ends at y + h - 1, one unit before the next row begins, so boxes of neighbouring
    // rows do not overlap.
    add(TextFont::Label, TextAlign::Right, TextFlow::Clipped, {a, y, b, y + h - 1},
        std::move(text));
  }
  // A label left-aligned from x, drawn whole.
  void labelAt(int x, int y, std::string text) {
    add(TextFont::Label, TextAlign::Left, TextFlow::Unclipped, {x, y, right_, y + h - 1},
        std::move(text));
  }
  // A value from x, drawn whole.
  void valueAt(int x, int y, std::string text) {
    if (shown_)
      add(TextFont::Value, TextAlign::Left, TextFlow::Unclipped, {x, y, right_, y + h - 1},
          std::move(text));
  }
  // A value in the box [a, b], one line, cut at the box.
  void valueIn(int a, int b, int y, std::string text) {
    if (shown_)
      add(TextFont::Value, TextAlign::Left, TextFlow::Clipped, {a, y, b, y + h - 1},
          std::move(text));
  }
  // A value wrapped at word boundaries in a box.
  void valueWrapped(LayoutRect box, std::string text) {
    if (shown_) add(TextFont::Value, TextAlign::Left, TextFlow::WordWrap, box, std::move(text));
  }

 private:
  void add(TextFont font, TextAlign align, TextFlow flow, LayoutRect box, std::string text) {
    model_.texts.push_back({font, align, flow, box, std::move(text)});
  }
  DisplayModel& model_;
  bool shown_;
  int right_;
};

// Puts a line at the bottom of the first six areas, using the same rectangles as AreaRects hands
// out, so lines and areas agree. For insurance the last area gets none; for managed care the sixth
// line falls on kLayoutClientBottom.
void AddAreaLines(DisplayModel& model, ViewerMode mode, int client_width) {
  auto areas = AreaRects(mode, client_width);
  for (int i = 0; i <= 5; ++i) model.line_ys.push_back(areas[i].bottom);
}

}  // namespace

int AreaCount(ViewerMode mode) { return mode == ViewerMode::Insurance ? 7 : 6; }

// Stacks the areas from kLayoutFirstRow down, each spanning the full client width. The first ends
// at 152 and the following ones step by 55: area 1 runs from 153 to 207, and area 5 starts at 373
// in both modes. Only the division below 373 depends on the mode.
std::array<LayoutRect, kMaxAreas> AreaRects(ViewerMode mode, int client_width) {
  std::array<LayoutRect, kMaxAreas> areas;
  for (LayoutRect& r : areas) {
    r.left = 0;
    r.right = client_width;
  }
  areas[0].top = kLayoutFirstRow;
  for (int m = 0; m <= 4; ++m) {
    areas[m].bottom = 152 + 55 * m;
    areas[m + 1].top = 153 + 55 * m;
  }
  if (mode == ViewerMode::Insurance) {
    areas[5].bottom = 412;
    areas[6].top = 413;
    areas[6].bottom = kLayoutClientBottom;
  } else {
    // Managed care gives the whole remainder to area 5. Area 6 is still set, with equal top and
    // bottom, so that no entry in use is left without edges.
    areas[5].bottom = kLayoutClientBottom;
    areas[6].top = kLayoutClientBottom;
    areas[6].bottom = kLayoutClientBottom;
  }
  return areas;
}

// Returns the index of the first area that contains the point, or -1 when none does, for instance
// above the first row.
int AreaAt(const std::array<LayoutRect, kMaxAreas>& areas, int x, int y) {
  for (int i = 0; i < kMaxAreas; ++i) {
    if (areas[i].contains(x, y)) return i;
  }
  return -1;
}

// Wraps at both ends: with the seven insurance areas, forward from 6 gives 0 and backward from 0
// gives 6. The -1 of AreaAt is accepted too, going forward to 0 and backward to the last area.
int NextArea(ViewerMode mode, int area, bool backward) {
  const int last = AreaCount(mode) - 1;
  if (backward) return area <= 0 ? last : area - 1;
  return area >= last ? 0 : area + 1;
}

std::string InsuranceCityLine(std::string_view city, std::string_view state, std::string_view zip) {
  return Raw(city) + " " + Raw(state) + "   " + Raw(zip);
}

// The parentheses are added even around an empty area code, so an empty number shows as "()".
std::string PhoneText(std::string_view area_code, std::string_view number) {
  return "(" + Raw(area_code) + ")" + Raw(number);
}

// An empty text still gets its comma, so each value keeps its place in the row: "50", an empty
// text and "100" give "50,,100". `first` is tracked apart from `joined` because the first text may
// be empty.
std::string JoinedBenefits(const InsurancePlan& plan, std::initializer_list<int> positions) {
  std::string joined;
  bool first = true;
  for (int p : positions) {
    if (!first) joined += ",";
    joined += plan.benefitText(p);
    first = false;
  }
  return joined;
}

// Unlike InsuranceCityLine, this trims the city and sets a comma after it. The blanks kept for a
// zip go again when there is none: "Salem", "OR" and no zip give "Salem, OR".
std::string PartyCityLine(const AdministratorRecord& party) {
  std::string line(TrimTrailingBlanks(CutAtZero(party.city())));
  line += ", " + Raw(party.state()) + "   " + Raw(party.zip());
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Only the first position is tested for "NC"; it then stands alone and the rest are dropped. An
// "NC" further on is joined like any other text, and empty texts still bring their separator.
std::string NcJoined(const ManagedCarePlan& plan, std::initializer_list<int> positions,
                     std::string_view separator) {
  std::string joined;
  bool first = true;
  for (int p : positions) {
    if (first) {
      joined = plan.planCodeText(p);
      if (joined == "NC") return joined;
    } else {
      joined.append(separator).append(plan.planCodeText(p));
    }
    first = false;
  }
  return joined;
}

// Codes 40 to 48 are skipped when empty and otherwise followed by a break; code 49 closes the text
// without one. With "A" in 40, "B" in 49 and the rest empty the result is "A", break, "B"; with 49
// empty too it ends in the break.
std::string ManagedCareNotes(const ManagedCarePlan& plan, std::string_view line_break) {
  std::string notes;
  for (int i = 40; i <= 48; ++i) {
    std::string_view text = plan.planCodeText(i);
    if (!text.empty()) notes.append(text).append(line_break);
  }
  notes.append(plan.planCodeText(49));
  return notes;
}

DisplayModel InsuranceDisplay(const InsurancePlan& plan, int client_width) {
  DisplayModel model;
  Painter p(model, plan.shown(), client_width);
  const EmployerRecord& e = plan.employer;
  const CarrierRecord& c = plan.carrier;
  // Label boxes A [0, 112], B [114, 392], C [394, 532]; values at 114, 394 and 534.
  auto rowA = [&](int y, const char* label, std::string value) {
    // An empty label marks a continuation row, such as a second address line, and adds no label
    // text to the model.
    if (*label) p.label(0, 112, y, label);
    p.valueAt(114, y, std::move(value));
  };
  auto rowB = [&](int y, const char* label, std::string value) {
    if (*label) p.label(114, 392, y, label);
    p.valueAt(394, y, std::move(value));
  };
  auto text = [&](int position) { return std::string(plan.benefitText(position)); };

  int y = kLayoutFirstRow;
  rowA(y, "Employer Name:", Raw(e.employerName()));
  rowB(y, "Carrier Name:", Raw(c.carrierName()));
  y += h;
  rowA(y, "Employer Addr:", Raw(e.address1()));
  rowB(y, "Carrier Addr:", Raw(c.address1()));
  y += h;
  rowA(y, "", Raw(e.address2()));
  rowB(y, "", Raw(c.address2()));
  y += h;
  rowA(y, "", InsuranceCityLine(e.city(), e.state(), e.zip()));
  rowB(y, "", InsuranceCityLine(c.city(), c.state(), c.zip()));
  y += h;
  rowA(y, "Employer Phone:", PhoneText(e.phoneAreaCode(), e.phoneNumber()));
  rowB(y, "Carrier Phone:", PhoneText(c.phoneAreaCode(), c.phoneNumber()));
  y += h;
  rowA(y, "Eligibility Phone:", PhoneText(e.eligibilityAreaCode(), e.eligibilityPhone()));
  rowB(y, "Carrier Code:", Raw(c.carrierCode()));
  y += h;
  rowA(y, "Mail To Name:", Raw(e.mailToName()));
  rowB(y, "Policy #:", Raw(e.policyNumber()));
  y += h;
  rowA(y, "Mail To Addr:", Raw(e.mailToAddress()) + " ");
  // Derived from the payer id: any id gives "YES", and a missing one leaves the value empty rather
  // than showing a "NO".
  rowB(y, "E-Claims:", FieldText(c.payerId()).empty() ? "" : "YES");
  y += h;
  rowA(y, "", InsuranceCityLine(e.mailToCity(), e.mailToState(), e.mailToZip()));
  rowB(y, "Payer ID:", FieldString(c.payerId()));
  // The payer id starts at 394, the left edge of this label's box, while the label is aligned to
  // the right end at 532. The two share the space, so a long id would run into the label.
  p.label(394, 532, y, "Halvic ID:");
  p.valueAt(534, y, FieldString(e.halvicPlanNumber()));

  // The 3 extra units leave room for the separating line. A block of four rows thus takes 4 * h +
  // 3, which must match the step of 55 in AreaRects, as it does with h at 13.
  y += h + 3;
  rowA(y, "Uni-Claim:", text(0));
  y += h;
  rowA(y, "Asgnmt of Benefits:", text(1));
  y += h;
  // Values in the left column are drawn unclipped, so this one is cut to 29 characters to keep it
  // off the label that shares its row. The cuts below serve the same end.
  rowA(y, "Plan Year:", Cut(text(5), 29));
  rowB(y, "Plan Maximum:", JoinedBenefits(plan, {2, 3, 4}));
  y += h;
  rowA(y, "Deductible:", Cut(JoinedBenefits(plan, {6, 7, 8}), 29));
  rowB(y, "Ded Carryover:", text(9));

  y += h + 3;
  rowA(y, "Payment Base:", text(10));
  y += h;
  rowA(y, "Preventive %:", JoinedBenefits(plan, {11, 12}));
  y += h;
  rowA(y, "Basic %:", JoinedBenefits(plan, {13, 14}));
  y += h;
  rowA(y, "Major %:", JoinedBenefits(plan, {15, 16, 17}));

  y += h + 3;
  rowA(y, "Ortho Maximum:", JoinedBenefits(plan, {28, 29, 30}));
  y += h;
  rowA(y, "Ortho Deductible:", text(31));
  y += h;
  rowA(y, "Ortho %:", text(32));
  y += h;
  rowA(y, "Ortho Age:", JoinedBenefits(plan, {33, 34, 35}));

  y += h + 3;
  rowA(y, "Crowns Cov:", text(18));
  y += h;
  rowA(y, "Dependent Cov:", JoinedBenefits(plan, {25, 26, 27}));
  y += h;
  rowA(y, "Prior Extractions:", JoinedBenefits(plan, {19, 20}));
  y += h;
  rowA(y, "Proth Replacemnt:", JoinedBenefits(plan, {21, 22, 23}));

  y += h + 3;
  rowA(y, "Full Mouth X-Rays:", text(24));
  y += h;
  rowA(y, "X-Rays:", Cut(JoinedBenefits(plan, {36, 37}), 32));
  rowB(y, "Cleanings:", text(40));
  y += h;
  rowA(y, "Predetermination:", Cut(JoinedBenefits(plan, {38, 39}), 32));
  rowB(y, "Sealants:", text(41));

  // This block has three rows and a gap of 1 instead of 3, in keeping with the shorter area 5 of
  // AreaRects, which ends at 412.
  y += h + 1;
  rowA(y, "Remarks:", text(42));
  y += h;
  p.label(0, 112, y, "Notes:");
  // The notes wrap within seven rows and 4 further units. The right edge is fixed at 592 and does
  // not follow client_width.
  p.valueWrapped({114, y, 592, y + 7 * h + 4 - 1}, FormatNotes(plan, NotesSeparator::MainWindow));

  AddAreaLines(model, ViewerMode::Insurance, client_width);
  return model;
}

DisplayModel ManagedCareDisplay(const ManagedCarePlan& plan, int client_width) {
  DisplayModel model;
  Painter p(model, plan.shown(), client_width);
  const ManagedCarePlanRecord& r = plan.plan;
  const AdministratorRecord& admin = plan.administrator;
  const AdministratorRecord& pre = plan.pre_approval;
  const int right = p.right();
  auto text = [&](int i) { return std::string(plan.planCodeText(i)); };

  // Two independent columns share these rows: plan data on the left, and from 295 on the
  // pre-approval address followed by the administrator's.
  int y = kLayoutFirstRow;
  p.label(0, 85, y, "Halvic Plan #:");
  p.valueAt(85, y, Raw(r.halvicPlanNumber()));
  p.labelAt(295, y, "Mail Pre-Approvals to:");
  y += h;
  p.label(0, 85, y, "Plan Name:");
  p.valueAt(85, y, Raw(r.planName()));
  p.valueAt(295, y, Raw(pre.name()));
  y += h;
  p.label(0, 85, y, "Plan No:");
  p.valueAt(85, y, Raw(r.carrierPlanNumber()));
  p.valueAt(295, y, Raw(pre.address1()));
  y += h;
  p.label(0, 85, y, "Carrier:");
  p.valueAt(85, y, Raw(plan.carrier.name()));
  p.valueAt(295, y, Raw(pre.address2()));
  y += h;
  p.valueAt(295, y, PartyCityLine(pre));
  y += h;
  p.label(0, 115, y, "Eligibility Phone:");
  p.valueAt(115, y, Raw(r.eligibilityPhone()));
  p.labelAt(295, y, "Mail Encounters to Administrator:");
  y += h;
  p.label(0, 115, y, "Admin Phone:");
  p.valueAt(115, y, Raw(admin.phone()));
  p.valueAt(295, y, Raw(admin.address1()));
  y += h;
  p.label(0, 115, y, "Administrator Name:");
  p.valueAt(295, y, Raw(admin.address2()));
  y += h;
  // The name sits one row below its label to gain width, and is clipped at 293 because the
  // administrator's city line starts at 295 on the same row.
  p.valueIn(85, 293, y, Raw(admin.name()));
  p.valueAt(295, y, PartyCityLine(admin));

  // The grid: label A in [0, 115] with its value in [115, 295]; label B in [295, 400] with
  // its value in [400, right edge].
  auto gridA = [&](const char* label, std::string value) {
    p.label(0, 115, y, label);
    p.valueIn(115, 295, y, std::move(value));
  };
  auto gridB = [&](const char* label, std::string value) {
    p.label(295, 400, y, label);
    p.valueIn(400, right, y, std::move(value));
  };
  // The value runs to the right edge, so a row drawn with this has no space for gridB.
  auto wide = [&](const char* label, std::string value) {
    p.label(0, 115, y, label);
    p.valueIn(115, right, y, std::move(value));
  };

  y += h + 3;
  gridA("Payment Base:", text(0));
  gridB("Supplement. Pmt:", text(4));
  y += h;
  gridA("Limitations:", text(1));
  gridB("Lab Reimburse:", text(5));
  y += h;
  gridA("Cap Fee:", text(2));
  gridB("Broken Appt:", text(6));
  y += h;
  gridA("Visit Fee:", text(3));
  gridB("C.O.B.:", text(7));

  y += h + 3;
  gridA("Specialty Referrals:", text(8));
  gridB("Xrays Required:", text(10));
  y += h;
  gridA("Pre Approvals:", text(9));
  gridB("Perio Charts:", text(11));
  y += h;
  gridA("Dependent Cov.:", text(12));
  gridB("Perio Limits:", text(22));
  y += h;
  wide("Sealants:", NcJoined(plan, {18, 19, 20, 21}, " "));

  y += h + 3;
  gridA("FMX Frequency:", text(13));
  gridB("Prior Extractions:", text(23));
  y += h;
  gridA("Prophy Frequency:", text(14));
  gridB("Prosth. Replace:", text(24));
  y += h;
  gridA("Reline Frequency:", text(25));
  gridB("Gen. Anesthesia:", text(26));
  y += h;
  wide("Fluoride:", NcJoined(plan, {15, 17, 16}, " "));

  y += h + 3;
  wide("TMJ:", text(27));
  y += h;
  p.label(0, 115, y, "Ortho:");
  // Three rows of wrapped text and the TMJ row above fill the same four-row block as the grids,
  // hence the step of 3 * h + 3 that follows.
  p.valueWrapped({115, y, right, y + 3 * h - 1}, NcJoined(plan, {28, 29, 30, 31, 32, 33, 34}, " "));

  y += 3 * h + 3;
  p.labelAt(2, y, "Notes and Limitations");
  // The notes start one row below their heading and have nine rows, from y + h to y + 10 * h - 1.
  p.valueWrapped({85, y + h, right, y + 10 * h - 1}, ManagedCareNotes(plan, "\n"));

  AddAreaLines(model, ViewerMode::ManagedCare, client_width);
  return model;
}

}  // namespace halv::viewer
