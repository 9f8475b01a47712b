// The managed care deletion lists "delplan.001", "delcode.001" and "deladmin.001".
#include <gtest/gtest.h>

#include "updater/managed_care_update.h"
#include "updater/progress.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;

// Runs the deletion lists of a managed care update against stored records and checks what is left.
// SetUp stores plans, plan codes, administrators and fees, two of the fees under a number that has
// no plan. A test then writes list files into the update folder, starts the update and looks the
// records up by key. The checkpoint test calls the deletion step directly, so it must first do
// what the full run does elsewhere: open the progress window, set the records remaining and open
// the file sets.
class ManagedCareDeletionsTest : public PlanDatabaseFixture {
 protected:
  void SetUp() override {
    PlanDatabaseFixture::SetUp();
    const McPlanFields admin_one{.administrator = "AD00001", .administrator_name = "ADMIN ONE"};
    insert("mcplan",
           std::vector{McPlan("M100001", "ONE", admin_one), McPlan("M100002", "TWO", admin_one)});
    insert("mcfee", std::vector{FeeLine("M100001", "0120", "", "1.00"),
                                FeeLine("M100001", "0150", "PM", "2.00"),
                                FeeLine("M100002", "0120", "", "3.00"),
                                // fees of a plan that is no longer stored
                                FeeLine("M100009", "0120", "", "4.00"),
                                FeeLine("M100009", "0140", "", "5.00")});
    insert("mcpcode", std::vector{PlanCode("C00001", "ONE"), PlanCode("C00002", "TWO")});
    insert("mcadmin", std::vector{Administrator("AD00001", "ADMIN ONE"),
                                  Administrator("AD00002", "ADMIN TWO")});
  }
  void run() { RunManagedCareUpdate(updateFolder(), ManagedCarePackage::Full); }
  bool planStored(std::string_view id) {
    return find<ManagedCarePlanRecord>("mcplan", kManagedCarePlanIdKey, id).has_value();
  }
  // The 7 is the width of a plan id, so the prefix covers the whole id and fees of other plans are
  // not counted.
  long feesOf(std::string_view id) {
    return static_cast<long>(
        PlanRecordsWithPrefix<FeeLineRecord>("mcfee", kFeeLinePlanIdKey, id, 7).size());
  }

  ProgressUi ui;
};

TEST_F(ManagedCareDeletionsTest, EachListDeletesItsRecords) {
  // One entry for a stored plan, one for a number with fees but no plan, and one for a number with
  // neither.
  writeUpdate("delplan.001",
              Concat(ListEntry("M100001", 7), ListEntry("M100009", 7), ListEntry("M199999", 7)));
  writeUpdate("delcode.001", Concat(ListEntry("C00002", 6), ListEntry("C99999", 6)));
  writeUpdate("deladmin.001", Concat(ListEntry("AD00001", 7), ListEntry("AD99999", 7)));
  run();
  // Entries for records that are not stored pass without a message.
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
  EXPECT_FALSE(planStored("M100001"));
  EXPECT_EQ(feesOf("M100001"), 0);
  // A plan that is not stored still loses the fees stored under its number.
  EXPECT_EQ(feesOf("M100009"), 0);
  EXPECT_TRUE(planStored("M100002"));
  EXPECT_EQ(feesOf("M100002"), 1);
  EXPECT_FALSE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00002"));
  EXPECT_TRUE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001"));
  EXPECT_FALSE(find<AdministratorRecord>("mcadmin", kAdministratorIdKey, "AD00001"));
  EXPECT_TRUE(find<AdministratorRecord>("mcadmin", kAdministratorIdKey, "AD00002"));
  // The plans of a deleted administrator keep the name copied into them.
  EXPECT_EQ(find<ManagedCarePlanRecord>("mcplan", kManagedCarePlanIdKey, "M100002")
                ->administratorNameTrimmed(),
            "ADMIN ONE");
  expectAllSound();
}

TEST_F(ManagedCareDeletionsTest, WithdrawnAndBroughtAgainHasOnlyTheSetsFees) {
  writeUpdate("delplan.001", ListEntry("M100001", 7));
  // The set brings back the plan that its own list withdraws. This holds only if deletions run
  // before the loaders; in the other order the new plan would be lost.
  writeUpdate("plans.001", McUpdate(McPlan("M100001", "BROUGHT AGAIN")));
  writeUpdate("fee.001", McUpdate(FeeLine("M100001", "1110", "", "0.00")));
  run();
  auto plan = find<ManagedCarePlanRecord>("mcplan", kManagedCarePlanIdKey, "M100001");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->planNameTrimmed(), "BROUGHT AGAIN");
  // Both fees from SetUp, 0120 and 0150 PM, are gone and 1110 is the one left.
  EXPECT_EQ(feesOf("M100001"), 1);
  expectAllSound();
}

TEST_F(ManagedCareDeletionsTest, TrailingBytesOfAListAreIgnored) {
  // A plan entry takes 7 + 2 = 9 bytes. The tail "M100002\r" has 8, so it is no entry although it
  // spells a stored id in full.
  writeUpdate("delplan.001", Concat(ListEntry("M100001", 7), "M100002\r"));
  writeUpdate("delcode.001", Concat(ListEntry("C00001", 6), "C00002"));
  run();
  EXPECT_FALSE(planStored("M100001"));
  EXPECT_TRUE(planStored("M100002"));
  EXPECT_FALSE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001"));
  EXPECT_TRUE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00002"));
}

TEST_F(ManagedCareDeletionsTest, EntriesPassTheCheckpointLikeRecords) {
  std::string entries;
  // Ids M210000 to M210019, none of them stored: entries that delete nothing still count down
  // towards the checkpoint.
  for (int i = 0; i < 20; ++i) entries += ListEntry("M2" + std::to_string(10000 + i), 7);
  writeUpdate("delplan.001", entries);
  writeUpdate("delcode.001", ListEntry("C00001", 6));
  ASSERT_TRUE(OpenProgress("T", "", false));
  // The 20 plan entries and 1 plan code entry. The first entry leaves 20 and the eleventh leaves
  // 10, where the second look stops the step.
  SetRecordsRemaining(21);
  // Looks at 20 and 10 remaining and is stopped at the second look: the plan code entry
  // is never reached.
  ui.press_stop = [&] { return ui.stop_polls == 2; };
  {
    OpenFileSets open{"mcplan", "mcpcode", "mcada", "mcmod", "mcadmin", "mcfee"};
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(ApplyManagedCareDeletions(updateFolder() + "/"), StepResult::Stopped);
  }
  CloseProgress();
  EXPECT_EQ(RecordsRemaining(), 10);
  EXPECT_TRUE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001"));
}

}  // namespace
}  // namespace halv::updater::test
