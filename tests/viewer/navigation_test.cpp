// The start mode, Previous/Next with their wrap-around, and the window caption.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/core/navigation.h"
#include "viewer_fixture.h"

namespace halv::viewer {
namespace {

using test::ViewerDatabase;

// Checks which mode the viewer starts in, which plan Previous and Next reach, and what the caption
// says. The mode and step tests run against a real ViewerDatabase, and some close it, delete one
// of its files and open it again to see how a missing file is treated. StepTest holds the filled
// database and a table-driven check shared by the insurance and managed-care steps. The caption
// test needs no database, since it passes its plans in directly.
TEST(InitialModeTest, ManagedCareOnlyWithPlansAndNoEmployers) {
  const struct {
    bool employers, managed_care;
    ViewerMode mode;
  } cases[] = {
      {false, false, ViewerMode::Insurance},
      {true, false, ViewerMode::Insurance},
      {false, true, ViewerMode::ManagedCare},
      {true, true, ViewerMode::Insurance},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.employers << c.managed_care);
    // A new database for each case, so plans added for one combination cannot decide the mode of
    // the next.
    ViewerDatabase db;
    ASSERT_TRUE(db.open());
    if (c.employers) db.addSampleInsurance();
    if (c.managed_care) db.addSampleManagedCare();
    EXPECT_EQ(ChooseInitialMode(), c.mode);
  }
}

TEST(InitialModeTest, EmployerFileThatCannotBeOpenedMeansInsurance) {
  ViewerDatabase db;
  ASSERT_TRUE(db.open());
  // With managed care plans and an empty employer file the mode would be ManagedCare. The
  // Insurance result below therefore comes from the file that cannot be opened.
  db.addSampleManagedCare();
  // The file is removed while the database is closed. The open that follows still succeeds, so the
  // failure first shows when employers are looked for.
  db.close();
  std::filesystem::remove(db.folder() + "/halve.idx");
  ASSERT_TRUE(db.open());
  EXPECT_EQ(ChooseInitialMode(), ViewerMode::Insurance);
}

struct StepCase {
  const char* current;
  bool forward;
  const char* reached;
};

class StepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.open());
    db.addSamplePlans();
  }
  // Takes the step function as a pointer, so both kinds of plan share the check. A step that finds
  // nothing returns no value and fails the comparison with the expected id.
  static void expectSteps(std::optional<std::string> (*step)(std::string_view, bool),
                          std::initializer_list<StepCase> cases) {
    for (const StepCase& c : cases) {
      EXPECT_EQ(step(c.current, c.forward), std::optional<std::string>(c.reached))
          << c.current << (c.forward ? " forward" : " back");
    }
  }
  ViewerDatabase db;
};

// A blank or unknown id stands outside the list: forward gives the first plan and back the last.
// Case is ignored in the order, as acme widgets comes before BAKER HOSPITAL.
TEST_F(StepTest, InsuranceStepsInEmployerNameOrderAndWraps) {
  // Name order: ACME TOOLS (1), acme widgets (2), BAKER HOSPITAL (3), ZENITH CORP (4).
  expectSteps(StepInsurancePlan, {
                                     {"       ", true, "0000001"},
                                     {"       ", false, "0000004"},
                                     {"0000001", true, "0000002"},
                                     {"0000002", true, "0000003"},
                                     {"0000004", true, "0000001"},
                                     {"0000001", false, "0000004"},
                                     {"0000003", false, "0000002"},
                                     {"9999999", true, "0000001"},
                                     {"9999999", false, "0000004"},
                                 });
}

// The last case gives the id in lower case and still steps on from M100001.
TEST_F(StepTest, ManagedCareStepsInAdministratorNameOrderAndWraps) {
  // Administrator name + id order: BIRCHWOOD ADMIN (M200001), SANDPIPER (M100001, M100002).
  expectSteps(StepManagedCarePlan, {
                                       {"       ", true, "M200001"},
                                       {"       ", false, "M100002"},
                                       {"M200001", true, "M100001"},
                                       {"M100002", true, "M200001"},
                                       {"M200001", false, "M100002"},
                                       {"m100001", true, "M100002"},
                                   });
}

// First both files are empty, then the plans exist but the employer data file is gone. The second
// half shows that managed care steps do not depend on that file.
TEST(StepEmptyTest, NothingToStepToGivesNone) {
  ViewerDatabase db;
  ASSERT_TRUE(db.open());
  EXPECT_FALSE(StepInsurancePlan("       ", true));
  EXPECT_FALSE(StepManagedCarePlan("       ", false));
  db.addSamplePlans();
  db.close();
  std::filesystem::remove(db.folder() + "/halve.dat");
  ASSERT_TRUE(db.open());
  EXPECT_FALSE(StepInsurancePlan("0000001", true));
  EXPECT_EQ(StepManagedCarePlan("M100001", true), std::optional<std::string>("M100002"));
}

TEST(CaptionTest, ModeAndClaimMailingName) {
  auto insurance = std::make_unique<plan::InsurancePlan>();
  auto managed_care = std::make_unique<plan::ManagedCarePlan>();
  // Plans without a number count as not loaded, so the caption has no parentheses at all.
  EXPECT_EQ(WindowCaption(ViewerMode::Insurance, *insurance, *managed_care),
            "Kelvora Halvic Viewer - Insurance");
  EXPECT_EQ(WindowCaption(ViewerMode::ManagedCare, *insurance, *managed_care),
            "Kelvora Halvic Viewer - Managed Care");

  insurance->employer = test::Employer("0000001", "ACME TOOLS", "DOVER1");
  insurance->employer.setMailToName("DOVER DENTAL CLAIMS");
  managed_care->plan.setHalvicPlanNumber("M100001");
  managed_care->administrator = test::Administrator("A000001", "SANDPIPER DENTAL ADMINISTRATORS");
  EXPECT_EQ(WindowCaption(ViewerMode::Insurance, *insurance, *managed_care),
            "Kelvora Halvic Viewer - Insurance     (DOVER DENTAL CLAIMS)");
  EXPECT_EQ(WindowCaption(ViewerMode::ManagedCare, *insurance, *managed_care),
            "Kelvora Halvic Viewer - Managed Care     (SANDPIPER DENTAL ADMINISTRATORS)");

  // A missing administrator reads as zeros: the parentheses stay, empty.
  managed_care->administrator.zero();
  // The plan number is still set, which keeps the parentheses although the name between them is
  // gone.
  EXPECT_EQ(WindowCaption(ViewerMode::ManagedCare, *insurance, *managed_care),
            "Kelvora Halvic Viewer - Managed Care     ()");
}

}  // namespace
}  // namespace halv::viewer
