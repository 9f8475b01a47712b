// The insurance deletion lists "delete.pur" and "delete.old".
#include <gtest/gtest.h>

#include "updater/insurance_update.h"
#include "updater/progress.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;

// Checks that both insurance deletion lists remove a plan together with its fee schedule and
// notes, and leave other plans alone. SetUp stores three complete plans, the tests write lists
// into the update folder, and expectPlan() looks in all four file sets. Most tests go through the
// whole update; the last calls the deletion step directly, so it must set up the progress window,
// the remaining count and the open file sets itself.
class DeletionListsTest : public PlanDatabaseFixture {
 protected:
  void SetUp() override {
    PlanDatabaseFixture::SetUp();
    for (std::string plan : {"1000001", "1000002", "1000003"}) {
      insert("halve", std::vector{Employer(plan, "E" + plan)});
      insert("halvf", std::vector{FeeSchedule(plan, "D0120", "0001000")});
      // Two first notes per plan, so that a deletion has to go on past the first one it finds.
      insert("halv1", std::vector{Note1(plan, "01", "N"), Note1(plan, "02", "N")});
      insert("halv2", std::vector{Note2(plan, "01", "N")});
    }
  }
  bool stored(std::string_view plan) {
    return find<EmployerRecord>("halve", kEmployerPlanNumberKey, plan).has_value();
  }
  // The plan and its dependents are all gone, or all there.
  void expectPlan(std::string_view plan, bool present) {
    SCOPED_TRACE(plan);
    EXPECT_EQ(stored(plan), present);
    EXPECT_EQ(find<FeeScheduleRecord>("halvf", kFeeSchedulePlanNumberKey, plan).has_value(),
              present);
    // Looks for the second of the two notes, key 100000102 for plan 1000001: it would still be
    // there if only the first had been deleted.
    EXPECT_EQ(find<NotesRecord1>("halv1", kNotes1Key, std::string(plan) + "02").has_value(),
              present);
    EXPECT_EQ(find<NotesRecord2>("halv2", kNotes2Key, std::string(plan) + "01").has_value(),
              present);
  }

  ProgressUi ui;
};

TEST_F(DeletionListsTest, FolderWithOnlyDeletionListsRuns) {
  writeUpdate("delete.pur", Deletion("1000001"));
  writeUpdate("delete.old", Deletion("1000003"));
  EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
  expectPlan("1000001", false);
  expectPlan("1000002", true);
  expectPlan("1000003", false);
  expectAllSound();
}

TEST_F(DeletionListsTest, PlanOnBothListsIsDeletedOnceAndPassedOverAfter) {
  // 1999999 was never stored, and 1000002 is already gone when the second list names it twice;
  // neither case may bring up a message.
  writeUpdate("delete.pur", Concat(Deletion("1000002"), Deletion("1999999")));
  writeUpdate("delete.old", Concat(Deletion("1000002"), Deletion("1000002")));
  EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
  expectPlan("1000002", false);
  expectPlan("1000001", true);
  EXPECT_EQ(count("halve"), 2);
}

TEST_F(DeletionListsTest, WithdrawnAndBroughtAgainEndsAsTheSetBringsIt) {
  writeUpdate("delete.pur", Deletion("1000001"));
  writeUpdate("emplr.001", Update(Employer("1000001", "BROUGHT AGAIN")));
  writeUpdate("notes1.001", Update(Note1("1000001", "09", "NEW")));
  EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
  auto employer = find<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000001");
  ASSERT_TRUE(employer);
  EXPECT_EQ(employer->employerNameTrimmed(), "BROUGHT AGAIN");
  // The deletion comes before the new records, so what the set does not bring again stays gone:
  // the fee schedule and note 01 are missing, and only note 09 is found.
  EXPECT_FALSE(find<FeeScheduleRecord>("halvf", kFeeSchedulePlanNumberKey, "1000001"));
  EXPECT_FALSE(find<NotesRecord1>("halv1", kNotes1Key, "100000101"));
  EXPECT_TRUE(find<NotesRecord1>("halv1", kNotes1Key, "100000109"));
}

TEST_F(DeletionListsTest, TrailingBytesOfAListAreIgnored) {
  // The second piece is eight bytes, one short of a nine-byte entry, so plan 1000002 must survive
  // although its number can be read in full.
  writeUpdate("delete.old", Concat(Deletion("1000001"), std::string("1000002\r")));
  EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
  expectPlan("1000001", false);
  expectPlan("1000002", true);
}

TEST_F(DeletionListsTest, EntriesPassTheCheckpointLikeRecords) {
  std::string entries;
  // These thirty numbers are not stored, which shows that entries without a plan count towards the
  // checkpoint too.
  for (int i = 0; i < 30; ++i) entries += Deletion(std::to_string(1100000 + i));
  writeUpdate("delete.pur", entries + Deletion("1000001"));
  ASSERT_TRUE(OpenProgress("T", "", false));
  SetRecordsRemaining(31);
  // Looks at 30, 20 and 10 remaining; the stop confirmed at the third leaves 21 entries
  // read.
  ui.press_stop = [&] { return ui.stop_polls == 3; };
  {
    OpenFileSets open{"halve", "halvc", "halvf", "halv1", "halv2"};
    ASSERT_TRUE(open.ok());
    // This step is given the folder with its closing slash, unlike RunInsuranceUpdate().
    EXPECT_EQ(ApplyInsuranceDeletions(updateFolder() + "/"), StepResult::Stopped);
  }
  CloseProgress();
  EXPECT_EQ(RecordsRemaining(), 10);
  expectPlan("1000001", true);  // the last entry was never reached
}

}  // namespace
}  // namespace halv::updater::test
