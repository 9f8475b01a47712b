// The Rebuild menu commands: which sets, in which order, and what the progress window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "store/isam.h"
#include "updater/rebuild_commands.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;

class RebuildCommandsTest : public PlanDatabaseFixture {
 protected:
  ProgressUi ui;
};

std::vector<std::string> Labels(std::span<const RebuildStep> steps) {
  std::vector<std::string> labels;
  for (const auto& s : steps) labels.emplace_back(s.label);
  return labels;
}

TEST(RebuildStepsTest, EveryCommandListsItsSetsAndNeverTheLockFile) {
  struct Case {
    int command;
    // Pairs of label and file set. Both are compared because "Fee Schedule" labels two different
    // sets, halvf and mcfee.
    std::vector<std::pair<std::string, std::string>> steps;
  } cases[] = {
      {32801, {{"Employer", "halve"}}},
      {32802, {{"Carrier", "halvc"}}},
      {32803, {{"Fee Schedule", "halvf"}}},
      {32804, {{"First Notes", "halv1"}, {"Second Notes", "halv2"}}},
      {32808, {{"Plan", "mcplan"}}},
      {32809, {{"Benefit Code", "mcpcode"}}},
      {32810, {{"ADA Code", "mcada"}}},
      {32811, {{"Fee Description", "mcmod"}}},
      {32812, {{"Administrator", "mcadmin"}}},
      {32813, {{"Fee Schedule", "mcfee"}}},
      {32807,
       {{"Employer", "halve"},
        {"Carrier", "halvc"},
        {"Fee Schedule", "halvf"},
        {"First Notes", "halv1"},
        {"Second Notes", "halv2"},
        {"Plan", "mcplan"},
        {"Benefit Code", "mcpcode"},
        {"ADA Code", "mcada"},
        {"Fee Description", "mcmod"},
        {"Administrator", "mcadmin"},
        {"Fee Schedule", "mcfee"}}},
      {32805, {}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::pair<std::string, std::string>> steps;
    for (const auto& s : RebuildSteps(c.command)) steps.emplace_back(s.label, s.file_set);
    EXPECT_EQ(steps, c.steps);
    for (const auto& s : steps) {
      EXPECT_NE(s.second, "datalok");
      EXPECT_NE(FindPlanFileSet(s.second), nullptr);
    }
  }
}

TEST_F(RebuildCommandsTest, NotesCommandRebuildsBothNotesSets) {
  insert("halv1", std::vector{Note1("1000001", "01", "A")});
  // Only the indexes go; the data files stay, and the rebuild has to recreate the indexes from
  // them.
  std::filesystem::remove(dir.file("halv1.idx"));
  std::filesystem::remove(dir.file("halv2.idx"));
  EXPECT_EQ(RunRebuild(32804), 1);
  ASSERT_EQ(ui.openings.size(), 1u);
  EXPECT_EQ(ui.openings[0].title, "Kelvora Halvic Rebuild");
  EXPECT_EQ(ui.openings[0].stop_text, "Hide this button!");
  EXPECT_FALSE(ui.openings[0].stop_button);
  EXPECT_EQ(ui.closes, 1);
  EXPECT_EQ(ui.lineTexts(0), (std::vector<std::string>{"First Notes", "Second Notes"}));
  EXPECT_TRUE(ui.messages.empty());
  // The key is the plan number 1000001 followed by the note's 01, found through the rebuilt index.
  EXPECT_TRUE(find<NotesRecord1>("halv1", kNotes1Key, "100000101"));
  expectAllSound();
}

TEST_F(RebuildCommandsTest, AllFilesRebuildsElevenSetsInOrder) {
  for (auto& set : PlanFileSets()) {
    // The set must be taken by reference: its address less the start of the array gives the index
    // for the name lookup, and a copy would have an unrelated address.
    if (PlanFileSetBareName(static_cast<std::size_t>(&set - PlanFileSets().data())) != "datalok") {
      std::filesystem::remove(std::string(set.file_name) + ".idx");
    }
  }
  // Read before the command, so that an unchanged time afterwards shows the lock file was not
  // written.
  const auto lock_before = std::filesystem::last_write_time(dir.file("datalok.dat"));
  EXPECT_EQ(RunRebuild(32807), 1);
  EXPECT_EQ(ui.lineTexts(0), Labels(RebuildSteps(32807)));
  const auto line1 = ui.lineTexts(1);
  EXPECT_EQ(std::count(line1.begin(), line1.end(), "Rebuilding data file."), 11);
  EXPECT_EQ(line1.front(), "");  // cleared before the first set
  EXPECT_EQ(std::filesystem::last_write_time(dir.file("datalok.dat")), lock_before);
  expectAllSound();
}

TEST_F(RebuildCommandsTest, CounterShownInStepsOfAThousand) {
  std::vector<NotesRecord1> notes;
  for (int i = 0; i < 1300; ++i) {
    char plan[8];
    // Seven digits and the closing zero fill the 8 bytes exactly; the numbers run from 1000000 to
    // 1001299, so the keys are unique.
    std::snprintf(plan, sizeof plan, "%07d", 1000000 + i);
    notes.push_back(Note1(plan, "01", "N"));
  }
  insert("halv1", notes);
  EXPECT_EQ(RunRebuild(32801), 1);  // an empty set: the counter stays at 0
  EXPECT_EQ(RunRebuild(32804), 1);  // 1300 records scanned and 1300 keys loaded
  const auto line2 = ui.lineTexts(2);
  ASSERT_FALSE(line2.empty());
  std::set<std::string> shown(line2.begin(), line2.end());
  // Scanning and loading share one counter: 1300 and 1300 make 2600, which passes 1000 and 2000.
  // Neither phase alone would reach 2000.
  EXPECT_EQ(shown, (std::set<std::string>{"0", "1000", "2000"}));
  // The counter starts at 0 with each command.
  EXPECT_EQ(line2.front(), "0");
  EXPECT_EQ(count("halv1"), 1300);
}

TEST_F(RebuildCommandsTest, WindowThatCannotOpenRebuildsNothing) {
  ui.open_result = false;
  // With the index gone, a rebuild that ran in spite of the missing window would show by creating
  // it again.
  std::filesystem::remove(dir.file("halve.idx"));
  EXPECT_EQ(RunRebuild(32801), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("halve.idx")));
}

TEST_F(RebuildCommandsTest, SetThatCannotBeRebuiltLeavesTheCommandGoingOn) {
  // Without its data file the first set cannot be rebuilt, while the second lacks just its index
  // and can.
  std::filesystem::remove(dir.file("halv1.dat"));
  std::filesystem::remove(dir.file("halv2.idx"));
  // The result 1 says that the command ran through, not that each set succeeded.
  EXPECT_EQ(RunRebuild(32804), 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(std::filesystem::exists(dir.file("halv2.idx")));
}

// First contact: the sets whose index another engine wrote are found, in the order of
// "All Files", and rebuilding just those makes every set open.
TEST_F(RebuildCommandsTest, SetsNeedingRebuildAreFoundAndRebuilt) {
  EXPECT_TRUE(StepsNeedingRebuild().empty());
  // Marked in the opposite order to the expected result, so the list cannot simply follow the
  // order of marking.
  ASSERT_TRUE(MarkIndexForeign(dir.file("mcadmin.idx")));
  ASSERT_TRUE(MarkIndexForeign(dir.file("halvc.idx")));
  const std::vector<RebuildStep> needed = StepsNeedingRebuild();
  EXPECT_EQ(Labels(needed), (std::vector<std::string>{"Carrier", "Administrator"}));
  // Looking for foreign indexes must not leave a set open when the rebuild begins.
  expectAllClosed();
  EXPECT_EQ(RunRebuildSteps(needed), 1);
  EXPECT_EQ(ui.lineTexts(0), (std::vector<std::string>{"Carrier", "Administrator"}));
  EXPECT_TRUE(StepsNeedingRebuild().empty());
  expectAllSound();
}

}  // namespace
}  // namespace halv::updater::test
