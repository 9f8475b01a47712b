// The progress window model: opening rules, lines, the stop question and the checkpoint of
// the update loaders.
#include <gtest/gtest.h>

#include <limits>

#include "updater/progress.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

class ProgressTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseProgress(); }
  ProgressUi ui;
};

TEST_F(ProgressTest, OpeningTakesTitleButtonTextAndStopButton) {
  struct Case {
    std::string title, button;
    bool hide;
    // Expected after defaults and cutting: an empty title becomes "ABORT", an empty button text
    // "Cancel", and a title of 50 characters arrives as 39.
    std::string shown_title, shown_button;
  } cases[] = {
      {"Kelvora Halvic Insurance Update", "Stop the Update", false,
       "Kelvora Halvic Insurance Update", "Stop the Update"},
      {"", "", false, "ABORT", "Cancel"},
      {"Kelvora Halvic Rebuild", "Hide this button!", true, "Kelvora Halvic Rebuild",
       "Hide this button!"},
      {std::string(50, 'T'), "x", false, std::string(39, 'T'), "x"},
  };
  for (const Case& c : cases) {
    // Cleared on each pass so that openings[0] belongs to the current case; closes is left to add
    // up.
    ui.openings.clear();
    ASSERT_TRUE(OpenProgress(c.title, c.button, c.hide));
    ASSERT_EQ(ui.openings.size(), 1u);
    EXPECT_EQ(ui.openings[0].title, c.shown_title);
    EXPECT_EQ(ui.openings[0].stop_text, c.shown_button);
    EXPECT_EQ(ui.openings[0].stop_button, !c.hide);
    CloseProgress();
  }
  // One close for each of the four cases, as closes was not reset in the loop.
  EXPECT_EQ(ui.closes, 4);
}

TEST_F(ProgressTest, WindowThatCannotOpenIsReported) {
  ui.open_result = false;
  EXPECT_FALSE(OpenProgress("T", "", false));
  EXPECT_FALSE(ProgressOpen());
  // With no window open, neither the line nor the close may be passed on to ui.
  SetProgressLine("ignored", 0);
  CloseProgress();
  EXPECT_TRUE(ui.progress_lines.empty());
  EXPECT_EQ(ui.closes, 0);
}

TEST_F(ProgressTest, OnlyLinesZeroToTwoOfAnOpenWindowChange) {
  SetProgressLine("closed", 0);
  ASSERT_TRUE(OpenProgress("T", "", false));
  // -1 and 3 lie just outside the range and are dropped without an error, so three entries remain,
  // in call order.
  for (int line : {-1, 0, 1, 2, 3}) SetProgressLine("text " + std::to_string(line), line);
  CloseProgress();
  SetProgressLine("closed again", 1);
  std::vector<std::pair<int, std::string>> expected = {{0, "text 0"}, {1, "text 1"}, {2, "text 2"}};
  EXPECT_EQ(ui.progress_lines, expected);
}

TEST_F(ProgressTest, StopQuestionDefaultsAndOwnText) {
  ASSERT_TRUE(OpenProgress("T", "", false));
  // Reports a press at each poll, so the CheckStop calls below each raise the question.
  ui.press_stop = [] { return true; };
  ui.stop_answer = Answer::No;
  EXPECT_FALSE(CheckStop());
  SetStopQuestion("Stop the Update?", "Kelvora Halvic Insurance Update");
  EXPECT_FALSE(CheckStop());
  // Overlong texts are cut rather than refused: 100 characters of question arrive as 79, and 60 of
  // caption as 39.
  SetStopQuestion(std::string(100, 'q'), std::string(60, 'c'));
  EXPECT_FALSE(CheckStop());
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[0].caption, "ABORT");
  EXPECT_EQ(ui.messages[0].text, "Abort Procedure?");
  EXPECT_EQ(ui.messages[1].caption, "Kelvora Halvic Insurance Update");
  EXPECT_EQ(ui.messages[1].text, "Stop the Update?");
  EXPECT_EQ(ui.messages[2].caption, std::string(39, 'c'));
  EXPECT_EQ(ui.messages[2].text, std::string(79, 'q'));
  for (const auto& m : ui.messages) {
    EXPECT_EQ(m.icon, Icon::Question);
    EXPECT_EQ(m.buttons, Buttons::YesNo);
  }
  // A new window asks its own default question again.
  CloseProgress();
  ASSERT_TRUE(OpenProgress("T", "", false));
  CheckStop();
  EXPECT_EQ(ui.messages.back().text, "Abort Procedure?");
}

TEST_F(ProgressTest, NoCarriesOnAndYesStopsAndTakesTheWindowDown) {
  ASSERT_TRUE(OpenProgress("T", "", false));
  bool press = false;
  // Captures press by reference, so assigning to it later changes what the next poll sees.
  ui.press_stop = [&] { return press; };
  EXPECT_FALSE(CheckStop());  // nothing pressed: no question
  EXPECT_TRUE(ui.messages.empty());

  press = true;
  ui.stop_answer = Answer::No;
  EXPECT_FALSE(CheckStop());
  EXPECT_TRUE(ProgressOpen());
  EXPECT_EQ(ui.closes, 0);

  ui.stop_answer = Answer::Yes;
  EXPECT_TRUE(CheckStop());
  EXPECT_TRUE(ProgressStopped());
  EXPECT_FALSE(ProgressOpen());
  EXPECT_EQ(ui.closes, 1);

  // Stopped: no more questions, lines go nowhere, the command's close changes nothing.
  EXPECT_TRUE(CheckStop());
  SetProgressLine("after the stop", 0);
  CloseProgress();
  // One question answered No and one answered Yes; the CheckStop after the stop added none.
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.closes, 1);
  EXPECT_TRUE(ui.progress_lines.empty());

  // The next window starts unstopped.
  ASSERT_TRUE(OpenProgress("T", "", false));
  // stop_answer is still Yes, so the press is released here; a true result could then come only
  // from a stop flag left over from the old window.
  press = false;
  EXPECT_FALSE(CheckStop());
}

TEST_F(ProgressTest, HiddenStopButtonNeverStops) {
  ASSERT_TRUE(OpenProgress("Kelvora Halvic Rebuild", "Hide this button!", true));
  ui.press_stop = [] { return true; };
  EXPECT_FALSE(CheckStop());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.stop_polls, 1);  // events still go through
}

TEST_F(ProgressTest, CheckpointLooksEveryTenthRecordWhileTheFigureIsNotNegative) {
  ASSERT_TRUE(OpenProgress("T", "", false));
  SetRecordsRemaining(21);
  for (int i = 0; i < 25; ++i) EXPECT_FALSE(UpdateCheckpoint());
  EXPECT_EQ(RecordsRemaining(), -4);
  // The 25 calls meet the figures 21 down to -3. Of these 20, 10 and 0 are multiples of ten and
  // not negative, which gives three lines and three polls.
  EXPECT_EQ(ui.lineTexts(1), (std::vector<std::string>{"20", "10", "0"}));
  EXPECT_EQ(ui.stop_polls, 3);
}

TEST_F(ProgressTest, StopAtCheckpointDoesNotTakeTheRecord) {
  ASSERT_TRUE(OpenProgress("T", "", false));
  SetRecordsRemaining(30);
  // The poll at 30 lets the loop go on and the second, at 20, stops it. The ten records from 30 to
  // 21 have passed by then.
  ui.press_stop = [&] { return ui.stop_polls == 2; };
  int passed = 0;
  while (!UpdateCheckpoint()) ++passed;
  EXPECT_EQ(passed, 10);
  EXPECT_EQ(RecordsRemaining(), 20);
  // "20" is missing because the stop at that figure ends the checkpoint before its line is
  // written.
  EXPECT_EQ(ui.lineTexts(1), (std::vector<std::string>{"30"}));
}

TEST_F(ProgressTest, RecordsRemainingNeverWraps) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  SetRecordsRemaining(kMax - 5);
  // 2 to the 40th is far beyond 32 bits, so the sum must be held at the maximum instead of being
  // truncated.
  AddRecordsRemaining(std::int64_t{1} << 40);
  EXPECT_EQ(RecordsRemaining(), kMax);
  SetRecordsRemaining(kMin);
  // Taking one from the minimum would overflow a signed 32-bit value; the figure has to stay where
  // it is.
  TakeOneRecord();
  EXPECT_EQ(RecordsRemaining(), kMin);
  AddRecordsRemaining(-(std::int64_t{1} << 40));
  EXPECT_EQ(RecordsRemaining(), kMin);
}

}  // namespace
}  // namespace halv::updater::test
