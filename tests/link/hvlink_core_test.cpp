// The interface program's small core pieces: its command words, the code form settings and
// the rejected-codes list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/core/code_version.h"
#include "link/core/command_line.h"
#include "link/core/rejected_codes.h"
#include "practice/kvr.h"
#include "settings_env.h"
#include "testsupport.h"

namespace halv::link {
namespace {

// Each row gives the words after the program name and the mode they must parse to. Rows with known
// false leave out kind, batch and supplemental, which are then value-initialized and not compared.
TEST(HvlinkCommandLine, OnlyTheFiveWordsExactly) {
  using exchange::PlanKind;
  struct Case {
    std::vector<std::string> args;
    bool known;
    PlanKind kind;
    bool batch, supplemental;
  };
  const Case cases[] = {
      {{"Ins"}, true, PlanKind::Insurance, false, false},
      {{"Ins2"}, true, PlanKind::Insurance, true, false},
      {{"MC"}, true, PlanKind::ManagedCare, false, false},
      {{"MC2"}, true, PlanKind::ManagedCare, true, false},
      {{"MCAS"}, true, PlanKind::ManagedCare, false, true},
      {{}, false},
      {{""}, false},
      {{"ins"}, false},
      {{"INS"}, false},
      {{"Ins", "2"}, false},
      {{"Ins "}, false},
      {{" Ins"}, false},
      {{"Ins", "Ins"}, false},
      {{"MCAS2"}, false},
  };
  for (const Case& c : cases) {
    const auto mode = ParseCommandLine(c.args);
    // ASSERT rather than EXPECT: the checks below dereference mode, so a row whose parse outcome
    // is wrong must end the test here.
    ASSERT_EQ(mode.has_value(), c.known) << testing::PrintToString(c.args);
    if (!mode) continue;
    EXPECT_EQ(mode->kind, c.kind);
    EXPECT_EQ(mode->batch, c.batch);
    EXPECT_EQ(mode->supplemental, c.supplemental);
  }
}

// A result that cannot be written: Hvlink says what the import did, and the viewer, finding
// the request still in the file, says the outcome is not known rather than "not added".
TEST(HvlinkHandBack, AResultThatCannotBeWrittenIsToldTruthfully) {
  test::SettingsWorld world;
  using exchange::PlanKind;
  const std::string written = world.inHome("insintf.kvr");
  const std::string nowhere = world.dir.file("gone/insintf.kvr");  // no such folder
  test::RecordingUi ui;
  // The return value tells whether the file was written: 1 here, 0 for the missing folder below.
  // The file holds the digit and a NUL, two bytes, so the expected string needs its explicit
  // length or it would end at the "2".
  EXPECT_EQ(HandBackResult(PlanKind::Insurance, 2, written), 1);
  EXPECT_EQ(test::readFile(written), std::string("2\0", 2));
  EXPECT_TRUE(ui.messages.empty());

  // Result 4 is the "updated" outcome. The failed write gives two messages in this order: the file
  // could not be created, then what the import did, because the viewer cannot learn it from the
  // file.
  EXPECT_EQ(HandBackResult(PlanKind::Insurance, 4, nowhere), 0);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "Temp file did not Create!");
  EXPECT_EQ(ui.messages[1].caption, "HVLINK.EXE");
  EXPECT_EQ(ui.messages[1].text, "The result could not be handed back to the viewer (" + nowhere +
                                     "), which cannot tell what happened.\n"
                                     "Halvic insurance plan was updated in Kelvora.");

  // A request filled with '4' is the hard case: a reader that looked only at the first byte would
  // take it for result 4, "updated". ReadResult must give kNoResult instead.
  test::writeFile(written, std::string(exchange::InsuranceRequest::kSize, '4'));  // the request
  const int read = exchange::ReadResult(PlanKind::Insurance, written);
  EXPECT_EQ(read, exchange::kNoResult);
  for (PlanKind kind : {PlanKind::Insurance, PlanKind::ManagedCare}) {
    const exchange::ResultMessage m = exchange::ResultMessageFor(kind, read);
    EXPECT_FALSE(m.success);
    EXPECT_NE(m.text.find("is not known"), std::string_view::npos) << m.text;
  }
}

TEST(HvlinkCodeForm, SettingsDecideAndAnswersAreStored) {
  struct Case {
    int cdt4;    // -1: not set
    int halvic;  // -1: not set
    CodeForm form;
    int halvic_after;  // -1: still not set
  };
  // Only a first setting of exactly 1 forces D codes and stores 4 over the other value, as {1, 2}
  // shows. With 0, 2 or nothing there, the second setting decides: 2 gives CDT-2, 3 and 4 give D
  // codes and stay as they are, and 1, 5 or unset lead to the question.
  const Case cases[] = {
      {1, 2, CodeForm::DCodes, 4},  {1, -1, CodeForm::DCodes, 4}, {0, 3, CodeForm::DCodes, 3},
      {-1, 4, CodeForm::DCodes, 4}, {-1, 2, CodeForm::Cdt2, 2},   {-1, 1, CodeForm::Ask, 1},
      {-1, 5, CodeForm::Ask, 5},    {-1, -1, CodeForm::Ask, -1},  {2, 2, CodeForm::Cdt2, 2},
  };
  for (const Case& c : cases) {
    // A fresh world for each row, so that a setting written for one row cannot stand in for an
    // unset one in the next.
    test::SettingsWorld world;
    if (c.cdt4 >= 0)
      practice::KVR_WriteIntSetting(kPracticeGeneralSection, kCdt4CodesSetting, c.cdt4);
    if (c.halvic >= 0)
      practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, c.halvic);
    EXPECT_EQ(SettleCodeForm(), c.form) << c.cdt4 << "/" << c.halvic;
    // The default of -1 comes back when the setting is absent, which tells "still not set" from a
    // stored number.
    EXPECT_EQ(practice::KVR_ReadIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, -1),
              c.halvic_after);
  }
  // The steps below share one world and build on each other: a cancelled question stores nothing,
  // and each later answer replaces the one before.
  test::SettingsWorld world;
  EXPECT_EQ(StoreCodeVersionAnswer(kCodeVersionCancelled), CodeForm::Ask);
  EXPECT_EQ(practice::KVR_ReadIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, -1), -1);
  EXPECT_EQ(StoreCodeVersionAnswer(kCodeVersionCdt2), CodeForm::Cdt2);
  EXPECT_EQ(SettleCodeForm(), CodeForm::Cdt2);  // asked once: the next start knows
  // The CDT-3 answer is stored as 4, not 3.
  EXPECT_EQ(StoreCodeVersionAnswer(kCodeVersionCdt3), CodeForm::DCodes);
  EXPECT_EQ(practice::KVR_ReadIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, -1), 4);
}

TEST(RejectedCodes, KeepsTheFirst499InOrderAndReadsThemBack) {
  RejectedCodes list;
  // The codes run from 1000 to 1599. The first 499 stay, so the last one kept is 1000 + 498 =
  // 1498, and later ones are dropped without disturbing the list.
  for (int i = 0; i < 600; ++i) list.AddRejectedCode(std::to_string(1000 + i));
  list.AddRejectedCode("dropped");
  ASSERT_EQ(list.count(), 499u);
  EXPECT_EQ(list.entries().front(), "1000");
  EXPECT_EQ(list.entries().back(), "1498");

  char buffer[4];
  list.RewindRejectedCodes();
  list.NextRejectedCode(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "100");  // cut to the buffer
  // Clearing also makes room again: the full list would drop the two codes added next.
  list.ClearRejectedCodes();
  list.AddRejectedCode("12345678901234");  // at most 10 characters
  // The length of 9 carries the NUL and "junk" into the call; the stored code must end at the NUL.
  list.AddRejectedCode(std::string_view("0150\0junk", 9));
  list.RewindRejectedCodes();
  char wide[16];
  list.NextRejectedCode(wide, sizeof wide);
  EXPECT_STREQ(wide, "1234567890");
  list.NextRejectedCode(wide, sizeof wide);
  EXPECT_STREQ(wide, "0150");
  list.NextRejectedCode(wide, sizeof wide);
  EXPECT_STREQ(wide, "");  // after the last entry
}

TEST(RejectedCodes, PrintedWithoutControlBytes) {
  // Bytes from 0x7f up are escaped as well as those below a space. The literal "\x9b" is split
  // from "31m" because a hex escape would take in the digits that follow, and the string starting
  // with NUL needs its length of 4.
  const std::pair<std::string, std::string> cases[] = {
      {"0120", "0120"},
      {"1234.AB", "1234.AB"},
      {"01\x1b[2J", "01\\x1b[2J"},
      {std::string("\0\r\n\x7f", 4), "\\x00\\x0d\\x0a\\x7f"},
      {"\x9b"
       "31m\xff",
       "\\x9b31m\\xff"},
      {"a\\x1b", "a\\\\x1b"},  // a backslash in the code cannot pass for an escape
  };
  for (const auto& [code, printed] : cases) EXPECT_EQ(PrintableCode(code), printed) << printed;
}

}  // namespace
}  // namespace halv::link
