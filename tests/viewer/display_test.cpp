// What the main window paints (areas, rows, columns, flows) and what the detail dialogs show,
// from plans built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "viewer/core/detail_views.h"
#include "viewer/core/plan_display.h"
#include "viewer_fixture.h"

namespace halv::viewer {
namespace {

using plan::InsurancePlan;
using plan::ManagedCarePlan;

// Builds the filled insurance plan that the window and detail tests share. The second address line
// is not set here and shows up as 30 blanks in the parties view.
std::unique_ptr<InsurancePlan> Insurance() {
  auto p = std::make_unique<InsurancePlan>();
  p->employer = test::Employer("0000001", "ACME TOOLS", "DOVER1");
  p->employer.setAddress1("100 MAIN STREET");
  p->employer.setCity("AUSTIN");
  p->employer.setState("TX");
  p->employer.setZip("78701");
  p->employer.setPhoneAreaCode("512");
  p->employer.setPhoneNumber("555-0100");
  p->employer.setMailToName("DOVER DENTAL CLAIMS");
  p->employer.setMailToAddress("PO BOX 4410");
  p->employer.setMailToCity("BRIARFIELD");
  p->employer.setMailToState("GA");
  p->employer.setMailToZip("30099");
  p->carrier = test::Carrier("DOVER1", "DOVER DENTAL OF TEXAS", " 51731 ");
  // Benefit text p is "T<p>", so every field shows where it came from.
  for (int i = 0; i < plan::kBenefitPositionCount; ++i)
    std::snprintf(p->benefit_texts[i], 100, "T%d", i);
  return p;
}

void SetText(InsurancePlan& p, int position, const std::string& text) {
  std::snprintf(p.benefit_texts[position], plan::kBenefitTextSize, "%s", text.c_str());
}

std::unique_ptr<ManagedCarePlan> ManagedCare() {
  auto p = std::make_unique<ManagedCarePlan>();
  p->plan = test::McPlan("M100001", "GOLD SMILE PLAN",
                         {.number = "GS-100",
                          .administrator = "A000001",
                          .carrier = "C000001",
                          .administrator_name = "SANDPIPER"});
  p->plan.setEligibilityPhone("(800)555-0123");
  p->administrator = test::Administrator("A000001", "SANDPIPER DENTAL ADMINISTRATORS");
  p->administrator.setAddress1("95 KESTREL RD");
  // The trailing blanks must disappear when city and state are joined: the display gives "CEDAR
  // FALLS, CA   97411".
  p->administrator.setCity("CEDAR FALLS   ");
  p->administrator.setState("CA");
  p->administrator.setZip("97411");
  p->carrier = test::Administrator("C000001", "UNITED LAKESHORE");
  p->pre_approval = test::Administrator("P000001", "PRE-APPROVAL DEPT");
  p->pre_approval.setState("CA");
  p->pre_approval.setZip("97411");
  // Each text names its own index, so an expected value such as "C15 C17 C16" shows which texts a
  // field joins and in which order.
  for (int i = 0; i < 50; ++i)
    std::snprintf(p->plan_code_texts[i], plan::kPlanCodeTextSize, "C%d", i);
  return p;
}

void SetText(ManagedCarePlan& p, int i, const std::string& text) {
  // Clearing first matters because memcpy adds no closing zero: a short text such as "NC" must not
  // keep the tail of the old one. A text of full size fills the array to its last byte and has no
  // closing zero.
  std::memset(p.plan_code_texts[i], 0, plan::kPlanCodeTextSize);
  std::memcpy(p.plan_code_texts[i], text.data(), std::min(text.size(), plan::kPlanCodeTextSize));
}

// The text drawn right of a label, on the label's row (the first such text).
const DisplayText* Find(const DisplayModel& m, std::string_view text) {
  // Returns the first match in drawing order, whatever its font. The pointer leads into m.texts,
  // so the model must outlive it.
  for (const DisplayText& t : m.texts)
    if (t.text == text) return &t;
  return nullptr;
}
// Finds a value by its position: same top edge as the label, Value font, and a left edge from 0 to
// 2 units right of the label box. The span covers both modes, as insurance values start 2 units on
// (112 to 114) and managed care values right at the edge (85 to 85). Null means that either the
// label or its value is absent.
const DisplayText* ValueBeside(const DisplayModel& m, std::string_view label) {
  const DisplayText* l = Find(m, label);
  if (!l) return nullptr;
  for (const DisplayText& t : m.texts) {
    if (t.font == TextFont::Value && t.box.top == l->box.top && t.box.left >= l->box.right &&
        t.box.left <= l->box.right + 2)
      return &t;
  }
  return nullptr;
}

TEST(AreaTest, BoundariesOfBothModes) {
  // Areas 0 to 4 are the same in both modes, each ending one unit above the next, such as 152 and
  // 153. In managed care, area 5 takes all the rest down to 521, and the seventh rectangle shrinks
  // to a line at 521 that the area count of 6 leaves out.
  const auto ins = AreaRects(ViewerMode::Insurance);
  const auto mc = AreaRects(ViewerMode::ManagedCare);
  const int tops[] = {33, 153, 208, 263, 318, 373};
  const int bottoms[] = {152, 207, 262, 317, 372};
  for (int m = 0; m < 5; ++m) {
    EXPECT_EQ(ins[m], (LayoutRect{0, tops[m], 590, bottoms[m]})) << m;
    EXPECT_EQ(mc[m], ins[m]) << m;
  }
  EXPECT_EQ(ins[5], (LayoutRect{0, 373, 590, 412}));
  EXPECT_EQ(ins[6], (LayoutRect{0, 413, 590, 521}));
  EXPECT_EQ(mc[5], (LayoutRect{0, 373, 590, 521}));
  EXPECT_EQ(mc[6], (LayoutRect{0, 521, 590, 521}));
  EXPECT_EQ(AreaCount(ViewerMode::Insurance), 7);
  EXPECT_EQ(AreaCount(ViewerMode::ManagedCare), 6);
}

TEST(AreaTest, HitTestHasInclusiveEdgesInAreaOrder) {
  const auto ins = AreaRects(ViewerMode::Insurance);
  const auto mc = AreaRects(ViewerMode::ManagedCare);
  // Edges belong to the area, so (590, 152) is still in area 0 while (591, 100) is outside, which
  // gives -1. In managed care the point (10, 521) lies in area 5 and also on the flat rectangle 6;
  // the search in area order makes 5 the answer.
  const struct {
    int x, y, insurance, managed_care;
  } cases[] = {
      {0, 33, 0, 0},   {590, 152, 0, 0}, {10, 153, 1, 1}, {10, 32, -1, -1},  {591, 100, -1, -1},
      {10, 412, 5, 5}, {10, 413, 6, 5},  {10, 521, 6, 5}, {10, 522, -1, -1}, {-1, 100, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AreaAt(ins, c.x, c.y), c.insurance) << c.x << "," << c.y;
    EXPECT_EQ(AreaAt(mc, c.x, c.y), c.managed_care) << c.x << "," << c.y;
  }
}

TEST(AreaTest, TabWrapsAroundTheAreasOfTheMode) {
  // The last argument turns the direction round. With 7 insurance areas, 6 steps on to 0 and 0
  // back to 6; with 6 managed care areas the wrap is between 5 and 0.
  EXPECT_EQ(NextArea(ViewerMode::Insurance, 6, false), 0);
  EXPECT_EQ(NextArea(ViewerMode::Insurance, 0, true), 6);
  EXPECT_EQ(NextArea(ViewerMode::Insurance, 3, false), 4);
  EXPECT_EQ(NextArea(ViewerMode::ManagedCare, 5, false), 0);
  EXPECT_EQ(NextArea(ViewerMode::ManagedCare, 0, true), 5);
  EXPECT_EQ(NextArea(ViewerMode::ManagedCare, 2, true), 1);
}

TEST(InsuranceDisplayTest, WithoutAPlanOnlyLabels) {
  auto cleared = std::make_unique<InsurancePlan>();
  const DisplayModel m = InsuranceDisplay(*cleared);
  ASSERT_FALSE(m.texts.empty());
  for (const DisplayText& t : m.texts) EXPECT_EQ(t.font, TextFont::Label) << t.text;
  EXPECT_TRUE(Find(m, "Employer Name:"));
  EXPECT_TRUE(Find(m, "Notes:"));
  // Each line lies on the bottom edge of an area, from 0 to 5; area 6 gets none here, while
  // managed care has its last line at 521.
  EXPECT_EQ(m.line_ys, (std::vector<int>{152, 207, 262, 317, 372, 412}));
}

TEST(InsuranceDisplayTest, RowsColumnsAndValues) {
  auto p = Insurance();
  const DisplayModel m = InsuranceDisplay(*p);
  struct Row {
    const char* label;
    LayoutRect label_box;
    int value_x;
    std::string value;
    int area;
  };
  // Names and addresses keep their padding to the field width: ACME TOOLS is 10 characters plus 20
  // blanks, 30 in all. Benefit texts have no padding, and several of them in one row are joined
  // with commas. Each value starts 2 units right of its label box.
  const Row rows[] = {
      {"Employer Name:", {0, 33, 112, 45}, 114, "ACME TOOLS" + std::string(20, ' '), 0},
      {"Carrier Name:", {114, 33, 392, 45}, 394, "DOVER DENTAL OF TEXAS" + std::string(9, ' '), 0},
      {"Employer Phone:", {0, 85, 112, 97}, 114, "(512)555-0100", 0},
      {"Mail To Addr:", {0, 124, 112, 136}, 114, "PO BOX 4410" + std::string(19, ' ') + " ", 0},
      {"E-Claims:", {114, 124, 392, 136}, 394, "YES", 0},
      {"Payer ID:", {114, 137, 392, 149}, 394, "51731", 0},
      {"Halvic ID:", {394, 137, 532, 149}, 534, "0000001", 0},
      {"Uni-Claim:", {0, 153, 112, 165}, 114, "T0", 1},
      {"Plan Maximum:", {114, 179, 392, 191}, 394, "T2,T3,T4", 1},
      {"Deductible:", {0, 192, 112, 204}, 114, "T6,T7,T8", 1},
      {"Payment Base:", {0, 208, 112, 220}, 114, "T10", 2},
      {"Major %:", {0, 247, 112, 259}, 114, "T15,T16,T17", 2},
      {"Ortho Maximum:", {0, 263, 112, 275}, 114, "T28,T29,T30", 3},
      {"Ortho Age:", {0, 302, 112, 314}, 114, "T33,T34,T35", 3},
      {"Crowns Cov:", {0, 318, 112, 330}, 114, "T18", 4},
      {"Proth Replacemnt:", {0, 357, 112, 369}, 114, "T21,T22,T23", 4},
      {"Full Mouth X-Rays:", {0, 373, 112, 385}, 114, "T24", 5},
      {"Sealants:", {114, 399, 392, 411}, 394, "T41", 5},
      {"Remarks:", {0, 413, 112, 425}, 114, "T42", 6},
  };
  const auto areas = AreaRects(ViewerMode::Insurance);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const DisplayText* label = Find(m, r.label);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->box, r.label_box);
    EXPECT_EQ(label->align, TextAlign::Right);
    EXPECT_EQ(label->font, TextFont::Label);
    // Ties the row to the hit test: the top of a label, for instance 153 for Uni-Claim:, has to
    // fall in the area that a click there would pick.
    EXPECT_EQ(AreaAt(areas, 0, label->box.top), r.area);
    const DisplayText* value = ValueBeside(m, r.label);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->box.left, r.value_x);
    EXPECT_EQ(value->text, r.value);
    EXPECT_EQ(value->flow, TextFlow::Unclipped);
  }
  // Unlabelled rows: the second address line and the city lines.
  const DisplayText* city = Find(m, "AUSTIN          TX   78701");
  ASSERT_TRUE(city);
  EXPECT_EQ(city->box.top, 72);
  const DisplayText* mail_city = Find(m, "BRIARFIELD      GA   30099");
  ASSERT_TRUE(mail_city);
  EXPECT_EQ(mail_city->box.top, 137);
}

TEST(InsuranceDisplayTest, JoinedTextsAreCutAndNotesWrap) {
  auto p = Insurance();
  SetText(*p, 5, std::string(40, 'Y'));
  SetText(*p, 2, "$1000");
  SetText(*p, 3, "");
  SetText(*p, 4, "LIFETIME MAXIMUM");
  SetText(*p, 36, std::string(30, 'X'));
  p->notes1[0].setNoteText("  FIRST NOTE  ");
  p->notes2[0].setNoteText("SECOND NOTE");
  const DisplayModel m = InsuranceDisplay(*p);
  // A text shown alone is cut to 29 of its 40 characters. Joined texts follow another limit: 30 X,
  // a comma and the first letter of the next text make 32 characters, where the row ends. An empty
  // text in the middle keeps its comma, hence the two commas after $1000.
  EXPECT_EQ(ValueBeside(m, "Plan Year:")->text, std::string(29, 'Y'));
  EXPECT_EQ(ValueBeside(m, "Plan Maximum:")->text, "$1000,,LIFETIME MAXIMUM");
  EXPECT_EQ(ValueBeside(m, "X-Rays:")->text, std::string(30, 'X') + ",T");
  const DisplayText* notes = ValueBeside(m, "Notes:");
  ASSERT_TRUE(notes);
  // Each note is stripped of outer blanks and followed by a comma and three blanks, the last one
  // included.
  EXPECT_EQ(notes->text, "FIRST NOTE,   SECOND NOTE,   ");
  EXPECT_EQ(notes->flow, TextFlow::WordWrap);
  EXPECT_EQ(notes->box, (LayoutRect{114, 426, 592, 520}));
}

TEST(ManagedCareDisplayTest, TopBlockGridAndNotes) {
  auto p = ManagedCare();
  const DisplayModel m = ManagedCareDisplay(*p);
  struct Row {
    const char* label;
    LayoutRect label_box;
    LayoutRect value_box;
    TextFlow flow;
    std::string value;
  };
  // A value box begins where the label box ends, without the gap of the insurance window. In the
  // grid from 153 down, a value with a neighbour on the right stops at 295, where the next label
  // starts; rows without one, such as Sealants:, run to 590. Fluoride: shows text 17 before 16, so
  // the order is not that of the indexes.
  const Row rows[] = {
      {"Halvic Plan #:", {0, 33, 85, 45}, {85, 33, 590, 45}, TextFlow::Unclipped, "M100001"},
      {"Carrier:",
       {0, 72, 85, 84},
       {85, 72, 590, 84},
       TextFlow::Unclipped,
       "UNITED LAKESHORE" + std::string(19, ' ')},
      {"Eligibility Phone:",
       {0, 98, 115, 110},
       {115, 98, 590, 110},
       TextFlow::Unclipped,
       "(800)555-0123"},
      {"Payment Base:", {0, 153, 115, 165}, {115, 153, 295, 165}, TextFlow::Clipped, "C0"},
      {"Supplement. Pmt:", {295, 153, 400, 165}, {400, 153, 590, 165}, TextFlow::Clipped, "C4"},
      {"C.O.B.:", {295, 192, 400, 204}, {400, 192, 590, 204}, TextFlow::Clipped, "C7"},
      {"Perio Limits:", {295, 234, 400, 246}, {400, 234, 590, 246}, TextFlow::Clipped, "C22"},
      {"Sealants:", {0, 247, 115, 259}, {115, 247, 590, 259}, TextFlow::Clipped, "C18 C19 C20 C21"},
      {"Reline Frequency:", {0, 289, 115, 301}, {115, 289, 295, 301}, TextFlow::Clipped, "C25"},
      {"Fluoride:", {0, 302, 115, 314}, {115, 302, 590, 314}, TextFlow::Clipped, "C15 C17 C16"},
      {"TMJ:", {0, 318, 115, 330}, {115, 318, 590, 330}, TextFlow::Clipped, "C27"},
      {"Ortho:",
       {0, 331, 115, 343},
       {115, 331, 590, 369},
       TextFlow::WordWrap,
       "C28 C29 C30 C31 C32 C33 C34"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const DisplayText* label = Find(m, r.label);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->box, r.label_box);
    const DisplayText* value = ValueBeside(m, r.label);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->box, r.value_box);
    EXPECT_EQ(value->flow, r.flow);
    EXPECT_EQ(value->text, r.value);
  }
  // The right side of the top block and the administrator's name in its box.
  const DisplayText* mail = Find(m, "Mail Encounters to Administrator:");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->box.left, 295);
  EXPECT_EQ(mail->box.top, 98);
  const DisplayText* admin = Find(m, "SANDPIPER DENTAL ADMINISTRATORS    ");
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->box, (LayoutRect{85, 137, 293, 149}));
  EXPECT_EQ(admin->flow, TextFlow::Clipped);
  EXPECT_TRUE(Find(m, "CEDAR FALLS, CA   97411"));
  EXPECT_TRUE(Find(m, ", CA   97411"));  // the pre-approval party has no city

  const DisplayText* heading = Find(m, "Notes and Limitations");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->box.left, 2);
  EXPECT_EQ(heading->box.top, 373);
  EXPECT_EQ(m.line_ys, (std::vector<int>{152, 207, 262, 317, 372, 521}));
  const DisplayText& notes = m.texts.back();
  EXPECT_EQ(notes.box, (LayoutRect{85, 386, 590, 502}));
  EXPECT_EQ(notes.text, "C40\nC41\nC42\nC43\nC44\nC45\nC46\nC47\nC48\nC49");
}

TEST(ManagedCareDisplayTest, NcJoinsAndEmptyNotes) {
  auto p = ManagedCare();
  // When the first sealant text is exactly NC, the other three are left out, although C19, C20 and
  // C21 are still set here.
  SetText(*p, 18, "NC");
  for (int i = 40; i <= 49; ++i) SetText(*p, i, "");
  DisplayModel m = ManagedCareDisplay(*p);
  EXPECT_EQ(ValueBeside(m, "Sealants:")->text, "NC");
  EXPECT_TRUE(Find(m, "Notes and Limitations"));
  // Ten empty notes give an empty text, without the nine line breaks of a full set; the heading
  // and the text entry remain.
  EXPECT_EQ(m.texts.back().text, "");

  SetText(*p, 18, "NC ");  // only exactly "NC" stands alone
  for (int i : {19, 20, 21}) SetText(*p, i, "");
  m = ManagedCareDisplay(*p);
  // The blank behind NC makes it an ordinary text: its own blank plus three separators before the
  // empty texts give four.
  EXPECT_EQ(ValueBeside(m, "Sealants:")->text, "NC    ");
  SetText(*p, 18, "SEALANTS");
  EXPECT_EQ(ValueBeside(ManagedCareDisplay(*p), "Sealants:")->text, "SEALANTS   ");

  auto cleared = std::make_unique<ManagedCarePlan>();
  for (const DisplayText& t : ManagedCareDisplay(*cleared).texts)
    EXPECT_EQ(t.font, TextFont::Label) << t.text;
}

TEST(InsuranceDetailTest, EveryFieldShowsItsTextInFull) {
  auto p = Insurance();
  SetText(*p, 5, std::string(40, 'Y'));
  // Lists the benefit position behind each field in control order. The order is not simply rising:
  // position 5 is the third field of area 1, and area 4 goes from 18 to 25, 26 and 27 before 19.
  const struct {
    int area, dialog;
    std::vector<int> positions;  // of fields 1001, 1002, ...
  } views[] = {
      {1, 154, {0, 1, 5, 2, 3, 4, 6, 7, 8, 9}},   {2, 155, {10, 11, 12, 13, 14, 15, 16, 17}},
      {3, 156, {28, 29, 30, 31, 32, 33, 34, 35}}, {4, 157, {18, 25, 26, 27, 19, 20, 21, 22, 23}},
      {5, 158, {24, 36, 37, 38, 39, 40, 41}},
  };
  for (const auto& v : views) {
    SCOPED_TRACE(v.dialog);
    const DetailView view = InsuranceDetailView(*p, v.area);
    EXPECT_EQ(view.dialog, v.dialog);
    EXPECT_EQ(view.title, "Detail View");
    ASSERT_EQ(view.fields.size(), v.positions.size());
    for (std::size_t i = 0; i < v.positions.size(); ++i) {
      EXPECT_EQ(view.fields[i].control, 1001 + static_cast<int>(i));
      EXPECT_EQ(view.fields[i].text, p->benefitText(v.positions[i]));
      EXPECT_FALSE(view.fields[i].label.empty());
      EXPECT_FALSE(view.fields[i].explanation.empty());
    }
  }
  EXPECT_EQ(InsuranceDetailView(*p, 1).fields[2].text,
            std::string(40, 'Y'));  // whole, unlike the window
  // An area outside 0 to 6 gives a view without fields; -1 is also what the hit test returns for a
  // point outside the areas.
  EXPECT_TRUE(InsuranceDetailView(*p, 7).fields.empty());
  EXPECT_TRUE(InsuranceDetailView(*p, -1).fields.empty());
}

TEST(InsuranceDetailTest, PartiesAndNotes) {
  auto p = Insurance();
  p->employer.setPolicyNumber("GRP-1001");
  p->notes1[0].setNoteText("  FIRST  ");
  const DetailView parties = InsuranceDetailView(*p, 0);
  EXPECT_EQ(parties.dialog, 153);
  ASSERT_EQ(parties.fields.size(), 5u);
  const std::string blanks30(30, ' ');
  EXPECT_EQ(parties.fields[0].label, "Employer:");
  // The empty second address line still takes a line of 30 blanks.
  EXPECT_EQ(parties.fields[0].text, "ACME TOOLS" + std::string(20, ' ') + "\r\n100 MAIN STREET" +
                                        std::string(15, ' ') + "\r\n" + blanks30 +
                                        "\r\nAUSTIN          TX   78701\r\n(512)555-0100");
  EXPECT_EQ(parties.fields[1].text, "GRP-1001  ");
  EXPECT_EQ(parties.fields[2].text, "DOVER1");
  EXPECT_EQ(parties.fields[3].label, "Carrier:");
  EXPECT_EQ(parties.fields[3].text.substr(0, 32), "DOVER DENTAL OF TEXAS         \r\n");
  EXPECT_EQ(parties.fields[4].label, "Mail To:");
  // Unlike the employer block, address and city share one line here, with a single blank between
  // them after the padding.
  EXPECT_EQ(parties.fields[4].text, "DOVER DENTAL CLAIMS           \r\nPO BOX 4410" +
                                        std::string(19, ' ') + " BRIARFIELD      GA   30099");
  const DetailView notes = InsuranceDetailView(*p, 6);
  EXPECT_EQ(notes.dialog, 159);
  EXPECT_EQ(notes.title, "Notes");
  ASSERT_EQ(notes.fields.size(), 1u);
  EXPECT_EQ(notes.fields[0].text, "FIRST\r\n");
}

TEST(ManagedCareDetailTest, FieldsOfEveryArea) {
  auto p = ManagedCare();
  const struct {
    int area, dialog;
    // One text per control from 1001 on. Fields made of several texts put each on a line of its
    // own, where the window joins those of the sealants or ortho row with blanks.
    std::vector<std::string> texts;
  } views[] = {
      {1, 164, {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7"}},
      {2, 165, {"C8", "C9", "C10", "C11", "C18\r\nC19\r\nC20\r\nC21", "C22", "C12"}},
      {3, 166, {"C13", "C14", "C15\r\nC17\r\nC16", "C23", "C24", "C25", "C26"}},
      {4, 167, {"C27", "C28\r\nC29\r\nC30\r\nC31\r\nC32\r\nC33\r\nC34"}},
      {5, 169, {"C40\r\nC41\r\nC42\r\nC43\r\nC44\r\nC45\r\nC46\r\nC47\r\nC48\r\nC49"}},
  };
  for (const auto& v : views) {
    SCOPED_TRACE(v.dialog);
    const DetailView view = ManagedCareDetailView(*p, v.area);
    EXPECT_EQ(view.dialog, v.dialog);
    ASSERT_EQ(view.fields.size(), v.texts.size());
    for (std::size_t i = 0; i < v.texts.size(); ++i) {
      EXPECT_EQ(view.fields[i].control, 1001 + static_cast<int>(i));
      EXPECT_EQ(view.fields[i].text, v.texts[i]);
    }
  }
  const DetailView top = ManagedCareDetailView(*p, 0);
  EXPECT_EQ(top.dialog, 163);
  ASSERT_EQ(top.fields.size(), 8u);
  EXPECT_EQ(top.fields[0].text, "M100001");
  EXPECT_EQ(top.fields[3].text, "UNITED LAKESHORE" + std::string(19, ' '));
  EXPECT_EQ(top.fields[6].label, "Mail Pre-Approvals to:");
  // The name is padded to 35 characters and the two empty address lines to 30 each; without a city
  // the last line begins with the comma.
  EXPECT_EQ(top.fields[6].text, "PRE-APPROVAL DEPT" + std::string(18, ' ') + "\r\n" +
                                    std::string(30, ' ') + "\r\n" + std::string(30, ' ') +
                                    "\r\n, CA   97411");
  EXPECT_EQ(top.fields[7].label, "Mail Encounters to Administrator:");
  EXPECT_EQ(top.fields[7].text.substr(top.fields[7].text.rfind("\r\n") + 2),
            "CEDAR FALLS, CA   97411");

  SetText(*p, 18, "NC");
  EXPECT_EQ(ManagedCareDetailView(*p, 2).fields[4].text, "NC");
  // Empty notes leave no blank lines behind. The text at 44 keeps a line break after it, whereas
  // C49 at the end of the full set has none.
  for (int i = 40; i <= 49; ++i) SetText(*p, i, i == 44 ? "ONLY" : "");
  EXPECT_EQ(ManagedCareDetailView(*p, 5).fields[0].text, "ONLY\r\n");
  EXPECT_TRUE(ManagedCareDetailView(*p, 6).fields.empty());
}

}  // namespace
}  // namespace halv::viewer
