/*
 * Checks how FormatNotes joins the notes of an insurance plan into one text. Each test sets the
 * note slots of a fresh plan directly, without a database, and compares the string returned. The
 * last test also uses the form that writes into a caller's buffer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/plan/insurance_plan.h"

namespace halv::plan {
namespace {

class FormatNotesTest : public ::testing::Test {
 protected:
  std::unique_ptr<InsurancePlan> plan = std::make_unique<InsurancePlan>();
};

TEST_F(FormatNotesTest, ClearedPlanGivesEmptyText) {
  EXPECT_EQ(FormatNotes(*plan, NotesSeparator::MainWindow), "");
  EXPECT_EQ(FormatNotes(*plan, NotesSeparator::Dialog), "");
}

TEST_F(FormatNotesTest, WordsWithoutSurroundingBlanksThenSeparator) {
  // Only the outer blanks go; those between the words stay.
  plan->notes1[0].setNoteText("   SEE PLAN BOOKLET   ");
  EXPECT_EQ(FormatNotes(*plan, NotesSeparator::Dialog), "SEE PLAN BOOKLET\r\n");
  EXPECT_EQ(FormatNotes(*plan, NotesSeparator::MainWindow), "SEE PLAN BOOKLET,   ");
}

TEST_F(FormatNotesTest, NotesOneThenNotesTwoSkippingBlankSlots) {
  plan->notes1[0].setNoteText("A");
  plan->notes1[2].setNoteText("B");  // slot 1 blank: contributes nothing
  plan->notes1[14].setNoteText(std::string(35, 'C'));
  plan->notes2[0].setNoteText(std::string(48, 'D'));
  plan->notes2[1].setNoteText("E");
  EXPECT_EQ(FormatNotes(*plan, NotesSeparator::MainWindow),
            "A,   B,   " + std::string(35, 'C') + ",   " + std::string(48, 'D') + ",   E,   ");
}

TEST_F(FormatNotesTest, SlotStartingWithZeroEndsItsKind) {
  plan->notes1[0].setNoteText("FIRST");
  // A zero first byte ends the notes of this kind, whereas a blank slot is merely skipped.
  plan->notes1[1].zero();
  plan->notes1[2].setNoteText("NOT SHOWN");
  plan->notes2[0].zero();
  plan->notes2[1].setNoteText("NOT SHOWN EITHER");
  EXPECT_EQ(FormatNotes(*plan, NotesSeparator::Dialog), "FIRST\r\n");
}

TEST_F(FormatNotesTest, LongestTextFitsAndSmallBufferIsRefused) {
  for (auto& n : plan->notes1) n.setNoteText(std::string(35, 'x'));
  for (auto& n : plan->notes2) n.setNoteText(std::string(48, 'y'));
  std::string expected = FormatNotes(*plan, NotesSeparator::MainWindow);
  // Each separator here has four characters, so the notes take 35 + 4 and 48 + 4: 585 + 780 = 1365
  // in all.
  EXPECT_EQ(expected.size(), 15u * 39 + 15u * 52);

  std::string buffer(kNotesBufferSize, '#');
  ASSERT_TRUE(FormatNotes(*plan, NotesSeparator::MainWindow, buffer.data(), buffer.size()));
  EXPECT_EQ(std::string(buffer.c_str()), expected);

  // One byte below the required size; the '#' filling would reveal a partial write.
  std::string small(kNotesBufferSize - 1, '#');
  EXPECT_FALSE(FormatNotes(*plan, NotesSeparator::MainWindow, small.data(), small.size()));
  EXPECT_EQ(small, std::string(kNotesBufferSize - 1, '#'));  // nothing written
}

}  // namespace
}  // namespace halv::plan
