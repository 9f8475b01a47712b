// The fee-schedule lines: amounts, the insurance columns, the managed-care marks, modifiers,
// padded money and the layout-code columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "viewer/core/fee_schedule_lines.h"
#include "viewer_fixture.h"

namespace halv::viewer {
namespace {

using plan::FeeColumn;

// Checks how stored fee entries become the tab-separated lines of a list, from single amounts up
// to whole schedules. Expected lines are compared character for character, blanks and tabs
// included, so a lost separator or a changed padding fails. The managed-care cases take their
// input from Slot, which fills the fee, procedure and modifier records together; ZeroModifier then
// changes one byte of a copy. SmallList is a list with limited room, used to see how FillList
// behaves when a line is refused.
TEST(FormatFeeAmountTest, ZerosBecomeBlanksAndCentsGetAPoint) {
  const std::pair<std::string, std::string> cases[] = {
      {"0012500", "    125.00"},
      {"0000000", std::string(14, ' ')},
      {"NOT COV", "NOT COV"},
      {"UCR    ", "UCR    "},
      {"1234567", "12345.67"},
      {"0000050", std::string(10, ' ') + ".50"},
      {"0000005", std::string(10, ' ') + ".05"},  // one digit of cents keeps its zero
      {std::string("00125\0\0", 7), "    1.25"},  // a zero byte ends the amount
      {"       ", "       "},
  };
  // Leading zeros of the dollars turn into two blanks apiece: 0012500 has two, hence four blanks
  // before 125.00. Seven zeros give 14 blanks and no point, and text such as UCR passes through
  // with its padding.
  for (const auto& [amount, shown] : cases) EXPECT_EQ(FormatFeeAmount(amount), shown) << amount;
}

TEST(InsuranceFeeScheduleTest, ThirtyLinesOfThreeColumns) {
  plan::FeeScheduleRecord fees;  // blank: no entries at all
  // The filled rows sit at column limits: the first major row, the last basic row (29) and the
  // last preventive row (16).
  fees.setCode(FeeColumn::Major, 0, "2750");
  fees.setAmount(FeeColumn::Major, 0, "0085000");
  fees.setCode(FeeColumn::Basic, 29, "2160");
  fees.setAmount(FeeColumn::Basic, 29, "BY RPT");
  fees.setCode(FeeColumn::Preventive, 16, "1110");
  fees.setAmount(FeeColumn::Preventive, 16, "0003500");

  const std::vector<std::string> lines = InsuranceFeeScheduleLines(fees);
  ASSERT_EQ(lines.size(), 30u);
  // An entry that exists but is blank still gives its five blanks of code, a tab and seven blanks
  // of amount. A row past the end of a column gives nothing there, which is how row 17 differs
  // from row 16.
  const std::string blank_cell = "     \t       ";
  EXPECT_EQ(lines[0], "2750 \t    850.00\t" + blank_cell + "\t" + blank_cell);
  EXPECT_EQ(lines[16], blank_cell + "\t" + blank_cell + "\t1110 \t      35.00");
  EXPECT_EQ(lines[17], blank_cell + "\t" + blank_cell + "\t");  // no preventive entry 17
  EXPECT_EQ(lines[29], "\t2160 \tBY RPT \t");                   // no major entry 29
  for (int r = 26; r < 30; ++r) EXPECT_EQ(lines[r].front(), '\t') << r;
  for (int r = 0; r < 30; ++r) {
    // A cell holds one tab and two more separate the three cells: 3 + 2 = 5 up to row 16, 2 + 2 =
    // 4 up to row 25, then 1 + 2 = 3.
    const auto tabs = std::count(lines[r].begin(), lines[r].end(), '\t');
    EXPECT_EQ(tabs, r <= 16 ? 5 : r <= 25 ? 4 : 3) << r;
  }
}

TEST(PadMoneyTextTest, BlanksByLength) {
  const std::pair<const char*, const char*> cases[] = {
      {"5.00", "      5.00"},
      {"25.00", "    25.00"},
      {"125.00", "  125.00"},
      {"1125.00", "1125.00"},
      {"", ""},
      {"50%", "50%"},
  };
  // Length decides the padding, two blanks for each character short of seven: 5.00 has four, so it
  // gets six. The empty text and the three-character 50% stay as they are.
  for (auto [text, padded] : cases) EXPECT_EQ(PadMoneyText(text), padded) << text;
}

// The modifier record gets a description even when the modifier is blank, so a line without one
// shows that the blank modifier suppressed it.
plan::FeeLineSlot Slot(std::string_view code, std::string_view modifier, std::string_view flag,
                       std::string_view co_pay, std::string_view lab, std::string_view paid_by,
                       std::string_view supplement) {
  plan::FeeLineSlot slot;
  slot.fee = test::FeeLine("M100001", code, modifier, co_pay, lab, paid_by, supplement);
  slot.procedure.setProcedureCode(code);
  slot.procedure.setStandardFlag(flag);
  slot.procedure.setDescription("SEALANT - PER TOOTH");
  slot.modifier.setModifier(modifier);
  slot.modifier.setDescription("CARRIER MOD");
  return slot;
}

// Writes into the raw record at the field's offset. The slot comes by value, so the caller's stays
// unchanged.
plan::FeeLineSlot ZeroModifier(plan::FeeLineSlot slot) {
  slot.fee.data()[plan::FeeLineRecord::kModifier.offset] = '\0';
  return slot;
}

TEST(ManagedCareFeeLineTest, MarksModifiersMoneyAndLayoutColumns) {
  struct Case {
    const char* what;
    plan::FeeLineSlot slot;
    char layout;
    std::string line;
  };
  // The fields run code, mark, description, modifier description, co-pay, lab, paid-by,
  // supplement. Columns a layout leaves out keep their tabs, so later fields never shift. In the
  // last case the empty paid-by field still shows as one blank.
  const Case cases[] = {
      {"no modifier, layout 1: code, description, co-pay",
       Slot("0120", "  ", "Y", "5.00", "3.00", "A", "10.00"), '1',
       "\t0120\t\tSEALANT - PER TOOTH\t\t      5.00\t\t\t"},
      {"modifier: code.mod, '*', its description; layout 4 all columns",
       Slot("1351", "01", "Y", "25.00", "12.50", "P", "5.00"), '4',
       "\t1351.01\t*\tSEALANT - PER TOOTH\tCARRIER MOD\t    25.00\t12.50\tP\t      5.00"},
      {"not a standard code wins over the modifier mark",
       Slot("9999", "01", "N", "125.00", "", "", ""), '1',
       "\t9999.01\t#\tSEALANT - PER TOOTH\tCARRIER MOD\t  125.00\t\t\t"},
      {"modifier starting with a zero byte is none",
       ZeroModifier(Slot("0120", "01", "Y", " 1.00 ", "", "", "")), '1',
       "\t0120\t\tSEALANT - PER TOOTH\t\t      1.00\t\t\t"},
      {"layout 2: lab columns only", Slot("0120", "  ", "Y", "5.00", "3.00  ", "A", "10.00"), '2',
       "\t0120\t\tSEALANT - PER TOOTH\t\t      5.00\t3.00\tA\t"},
      {"layout 3: supplement only, padded when it has cents",
       Slot("0120", "  ", "Y", "5.00", "3.00", "A", "$5.00"), '3',
       "\t0120\t\tSEALANT - PER TOOTH\t\t      5.00\t\t\t    $5.00"},
      {"a supplement that is no money amount stays as it is",
       Slot("0120", "  ", "Y", "50%LF", "", "", "50%UC"), '4',
       "\t0120\t\tSEALANT - PER TOOTH\t\t    50%LF\t\t \t50%UC"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ManagedCareFeeScheduleLine(c.slot, c.layout), c.line) << c.what;
}

TEST(ManagedCareFeeLineTest, ModifierDescriptionLosesTheLineTrailingBlanks) {
  plan::FeeLineSlot slot = Slot("1351", "01", "Y", "", "", "", "");
  slot.modifier.setDescription("MOD");
  EXPECT_EQ(ManagedCareFeeScheduleLine(slot, '1'),
            "\t1351.01\t*\tSEALANT - PER TOOTH\tMOD\t\t\t\t");
}

TEST(ManagedCareFeeLineTest, OnlySlotsWithAPlanIdGiveLines) {
  auto plan = std::make_unique<plan::ManagedCarePlan>();
  plan->plan.setHalvicPlanNumber("M100001");
  plan->plan.setFeeLineLayout("1");
  // Slots 1 and 399 are filled and slot 0 is not, so a gap must be skipped and must not end the
  // search.
  plan->fee_lines[1] = Slot("0120", "  ", "Y", "5.00", "", "", "");
  plan->fee_lines[399] = Slot("9999", "  ", "N", "", "", "", "");
  const std::vector<std::string> lines = ManagedCareFeeScheduleLines(*plan);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 8), "\t9999\t#\t");
}

// A list that takes `room` lines.
class SmallList : public ListSink {
 public:
  explicit SmallList(int room) : room_(room) {}
  AddLineResult add(const std::string& line) override {
    // Tested before the push, so a refused line is not stored.
    if (static_cast<int>(lines.size()) == room_) return AddLineResult::OutOfSpace;
    lines.push_back(line);
    return AddLineResult::Added;
  }
  std::vector<std::string> lines;

 private:
  int room_;
};

TEST(FillListTest, StopsAtTheFirstRefusal) {
  halv::test::RecordingUi ui;
  SmallList list(12);
  // The empty schedule still gives 30 lines. The 13th is refused, and a single message shows that
  // FillList did not go on to try the other 17.
  FillList(list, InsuranceFeeScheduleLines(plan::FeeScheduleRecord{}));
  EXPECT_EQ(list.lines.size(), 12u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "---LB_ERRSPACE---");
  EXPECT_EQ(ui.messages[0].caption, "Kelvora Halvic Viewer");
}

}  // namespace
}  // namespace halv::viewer
