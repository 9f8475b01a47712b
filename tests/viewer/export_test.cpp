// "A&dd Plan to Kelvora" in the viewer core for both modes, over a scripted window side:
// what is asked, written, started and reported, and the rules of dialogs 172 and 170.
#include "viewer/core/plan_export.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <deque>
#include <string>
#include <vector>

#include "common/settings.h"
#include "exchange/interface_file.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/core/current_plan.h"
#include "viewer_fixture.h"

namespace halv::viewer {
namespace {

using namespace halv::viewer::test;

// The window side, scripted: dialog answers in order, Hvlink "running" for a number of looks.
class ScriptedHost : public ExportHost {
 public:
  // Each call of the managed care dialog takes the next answer from the front. An entry of nullopt
  // is the user's No, and so is an empty queue, so a test that wants to get past the dialog has to
  // queue an answer.
  std::deque<std::optional<ManagedCareConfirmation>> confirmations;
  std::deque<bool> listed_fee_answers;
  int running_looks = 0;  // hvlinkRunning() is true this many times

  // Records what the export asked of the window side, in order; tests compare the whole list, and
  // runResultChecks() reads the posted checks from it.
  std::vector<std::string> calls;

  std::optional<ManagedCareConfirmation> confirmManagedCare(bool ask_missing_codes) override {
    calls.push_back(ask_missing_codes ? "dialog 172" : "dialog 173");
    auto answer = confirmations.empty() ? std::nullopt : confirmations.front();
    if (!confirmations.empty()) confirmations.pop_front();
    return answer;
  }
  bool selectListedFeeSchedule() override {
    calls.push_back("dialog 170");
    bool ok = !listed_fee_answers.empty() && listed_fee_answers.front();
    if (!listed_fee_answers.empty()) listed_fee_answers.pop_front();
    return ok;
  }
  void startHvlink(std::string_view word) override {
    calls.push_back("start " + std::string(word));
  }
  void waitOver() override { calls.push_back("wait over"); }
  void postResultCheck(int delay_ms) override {
    calls.push_back("post 501 after " + std::to_string(delay_ms));
  }
  // The count drops even when it is used up, and below zero the answer stays false, so a test sets
  // it anew for each run that should find Hvlink at work.
  bool hvlinkRunning() override { return running_looks-- > 0; }
};

class PlanExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.open());
    db.addSamplePlans();
    // A plan whose co-pay depends on the listed fee.
    db.insert("mcfee", std::vector{FeeLine("M100002", "2140", "  ", "80%LF")});
    // Insert errors are checked once here, so a sample row that did not get in fails the setup and
    // not some later expectation.
    ASSERT_FALSE(db.insertsFailed());
    // The current plans outlive a single test, and addPlan() is given no plan but works on them.
    // Without the clearing, a plan loaded by one test would still be there for the next, and the
    // cases without a plan would fail when run in the same process.
    plan::ClearInsurancePlan(viewer::CurrentInsurancePlan());
    plan::ClearManagedCarePlan(viewer::CurrentManagedCarePlan());
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& m : ui.messages) out.push_back(m.caption + ": " + m.text);
    return out;
  }
  std::string insFile() const { return db.world.inHome("insintf.kvr"); }
  std::string mcFile() const { return db.world.inHome("mcintf.kvr"); }
  bool exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }
  // The result check as the event loop would run it: every post of 501 runs it again.
  void runResultChecks(ViewerMode mode) {
    // The size is read again on each pass because checkResult() can append another post to the
    // calls while the loop runs. The loop ends when a check adds none.
    for (std::size_t done = 0; done < host.calls.size(); ++done) {
      if (host.calls[done].rfind("post 501", 0) == 0) export_.checkResult(mode);
    }
  }

  ViewerDatabase db;
  RecordingUi ui;
  ScriptedHost host;
  PlanExport export_{host};
};

TEST_F(PlanExportTest, InsuranceWithoutAPlanOnlySaysSo) {
  export_.addPlan(ViewerMode::Insurance);
  EXPECT_EQ(messages(),
            std::vector<std::string>{
                "Kelvora Halvic Viewer: There is no insurance plan to add to Kelvora."});
  EXPECT_EQ(ui.messages[0].icon, Icon::Information);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(PlanExportTest, InsuranceNoToTheQuestionTouchesNothing) {
  plan::LoadInsurancePlan(viewer::CurrentInsurancePlan(), "0000001");
  ui.answers = {Answer::No};
  export_.addPlan(ViewerMode::Insurance);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kAddPlanQuestion);
  EXPECT_EQ(ui.messages[0].icon, Icon::Question);
  EXPECT_EQ(ui.messages[0].buttons, Buttons::YesNo);
  EXPECT_FALSE(exists(insFile()));
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(PlanExportTest, InsuranceWritesStartsWaitsAndReportsEachResult) {
  plan::LoadInsurancePlan(viewer::CurrentInsurancePlan(), "0000001");
  struct Case {
    // The first character carries the result and a zero byte has to follow: "21" and "33" end in
    // the general message although 2 and 3 are known. The explicit length of 2 is needed, since a
    // string made from the literal alone would stop before the zero byte.
    std::string result;  // what Hvlink leaves; empty: it never wrote one
    std::string message;
    Icon icon;
  } cases[] = {
      {std::string("2\0", 2), "Halvic insurance plan was added to Kelvora.", Icon::Information},
      {std::string("4\0", 2), "Halvic insurance plan was updated in Kelvora.", Icon::Information},
      {std::string("1\0", 2), "Halvic insurance plan was not added to Kelvora!", Icon::Warning},
      {std::string("3\0", 2), "Halvic insurance plan was not updated in Kelvora!", Icon::Warning},
      {"21", "Halvic insurance plan was not added to or updated in Kelvora!", Icon::Warning},
      {"33", "Halvic insurance plan was not added to or updated in Kelvora!", Icon::Warning},
      // Hvlink wrote no result (it could not, or did not run): the outcome is not known.
      {"",
       "Hvlink gave no result for the Halvic insurance plan: whether it was added to or updated "
       "in Kelvora is not known. Look the plan up in Kelvora.",
       Icon::Warning},
  };
  for (const auto& c : cases) {
    ui.messages.clear();
    host.calls.clear();
    // Three looks find Hvlink running, and each posts the check again after 100 ms; the fourth
    // finds it gone, ends the waiting and reports. With the first post at 0 ms that makes four
    // posts before "wait over".
    host.running_looks = 3;  // still at work at the first looks: the message waits for it
    ui.answers = {Answer::Yes};
    export_.addPlan(ViewerMode::Insurance);
    EXPECT_EQ(halv::test::readFile(insFile()).substr(0, 7), "0000001");
    // Hvlink answers in the same file that held the request. For the empty result nothing is
    // written, so the request is still there and leads to the message that the outcome is not
    // known.
    if (!c.result.empty()) halv::test::writeFile(insFile(), c.result);
    runResultChecks(ViewerMode::Insurance);
    // No fixed pause: the check starts at once and looks again while Hvlink is at work.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"start Ins", "post 501 after 0", "post 501 after 100",
                                        "post 501 after 100", "post 501 after 100", "wait over"}));
    ASSERT_EQ(ui.messages.size(), 2u) << c.message;
    EXPECT_EQ(ui.messages[1].caption, "Kelvora Halvic Viewer");
    EXPECT_EQ(ui.messages[1].text, c.message);
    EXPECT_EQ(ui.messages[1].icon, c.icon);
  }
}

#ifndef _WIN32
TEST_F(PlanExportTest, InsuranceWriteFailureStartsNothingAndReportsTheFile) {
  plan::LoadInsurancePlan(viewer::CurrentInsurancePlan(), "0000001");
  // A symlink at the name: the request is refused, and so is reading the result.
  ASSERT_EQ(::symlink(db.world.dir.file("elsewhere").c_str(), insFile().c_str()), 0);
  ui.answers = {Answer::Yes};
  export_.addPlan(ViewerMode::Insurance);
  // Hvlink is not started, yet the check is still posted. It fails to read the same name, which is
  // why the temp file message comes twice before the general one.
  EXPECT_EQ(host.calls, std::vector<std::string>{"post 501 after 0"});
  runResultChecks(ViewerMode::Insurance);
  EXPECT_EQ(
      messages(),
      (std::vector<std::string>{
          "Kelvora Halvic Viewer: Are you sure you want to add or update this plan in Kelvora?",
          "Kelvora Halvic Viewer: Temp file did not create!",
          "Kelvora Halvic Viewer: Temp file did not create!",
          "Kelvora Halvic Viewer: Halvic insurance plan was not added to or updated in Kelvora!"}));
}
#endif

TEST_F(PlanExportTest, ManagedCareWithoutAPlanOnlySaysSo) {
  export_.addPlan(ViewerMode::ManagedCare);
  EXPECT_EQ(messages(),
            std::vector<std::string>{
                "Kelvora Halvic Viewer: There is no managed care plan to add to Kelvora."});
  EXPECT_EQ(ui.messages[0].icon, Icon::Information);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(PlanExportTest, ManagedCareSettingChoosesTheDialogAndTheSessionKeepsTheSchedule) {
  plan::LoadManagedCarePlan(viewer::CurrentManagedCarePlan(), "M100001");
  auto missingInFile = [&] {
    auto request = std::make_unique<exchange::ManagedCareRequest>();
    EXPECT_EQ(exchange::ReadManagedCareRequest(*request), 1);
    return request->missingCodesFeeSchedule();
  };

  // Never set: "0" is the default, dialog 173, no schedule chosen yet.
  host.confirmations = {ManagedCareConfirmation{false, std::nullopt}};
  export_.addPlan(ViewerMode::ManagedCare);
  EXPECT_EQ(missingInFile(), 0);

  struct Step {
    // The first character decides: 0, also in "01", brings dialog 173, while 1, Y and an empty
    // value bring 172. A setting that was never written counts as 0, unlike one written as empty.
    const char* mcsetup5;
    std::optional<ManagedCareConfirmation> answer;
    std::vector<std::string> calls;
    // The steps build on each other, as an answer without a schedule keeps the one chosen before:
    // 7 from the first step is still in the file for the next two, until 12 replaces it.
    int missing_in_file;  // -1: no request written
  } steps[] = {
      {"1", ManagedCareConfirmation{true, 7}, {"dialog 172", "start MCAS", "post 501 after 0"}, 7},
      {"0",
       ManagedCareConfirmation{false, std::nullopt},
       {"dialog 173", "start MC", "post 501 after 0"},
       7},
      {"01",
       ManagedCareConfirmation{true, std::nullopt},
       {"dialog 173", "start MCAS", "post 501 after 0"},
       7},
      {"", ManagedCareConfirmation{false, 12}, {"dialog 172", "start MC", "post 501 after 0"}, 12},
      {"Y", std::nullopt, {"dialog 172"}, -1},  // No: silent, nothing written
  };
  for (const auto& s : steps) {
    WriteSetting("GENERAL", "MCSETUP5", s.mcsetup5, "KELVORA");
    ::unlink(mcFile().c_str());
    host.calls.clear();
    ui.messages.clear();
    // The step without an answer leaves the queue empty, which the host treats as No. The request
    // file was removed above, so its absence shows that this step wrote none.
    if (s.answer) host.confirmations = {*s.answer};
    export_.addPlan(ViewerMode::ManagedCare);
    EXPECT_EQ(host.calls, s.calls) << s.mcsetup5;
    EXPECT_TRUE(ui.messages.empty()) << s.mcsetup5;
    if (s.missing_in_file >= 0)
      EXPECT_EQ(missingInFile(), s.missing_in_file) << s.mcsetup5;
    else
      EXPECT_FALSE(exists(mcFile()));
  }
  EXPECT_EQ(export_.missingCodesSchedule(), 12);
}

TEST_F(PlanExportTest, ManagedCareListedFeeDialogOnlyForListedFeeCoPays) {
  // M100002 asks for a listed fee schedule because of the 80%LF line added in SetUp(). Dialog 170
  // comes before anything is written, so refusing it leaves no request, no start and no check,
  // just the message.
  struct Case {
    const char* plan;
    std::deque<bool> listed_answers;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  } cases[] = {
      {"M100001", {}, {"dialog 173", "start MC", "post 501 after 0"}, {}},
      {"M100002", {true}, {"dialog 173", "dialog 170", "start MC", "post 501 after 0"}, {}},
      {"M100002",
       {false},
       {"dialog 173", "dialog 170"},
       {"Kelvora Halvic Viewer: Halvic managed care plan was not added to or updated in Kelvora!"}},
  };
  for (const auto& c : cases) {
    plan::LoadManagedCarePlan(viewer::CurrentManagedCarePlan(), c.plan);
    ::unlink(mcFile().c_str());
    host.calls.clear();
    ui.messages.clear();
    host.confirmations = {ManagedCareConfirmation{}};
    host.listed_fee_answers = c.listed_answers;
    export_.addPlan(ViewerMode::ManagedCare);
    EXPECT_EQ(host.calls, c.calls) << c.plan;
    EXPECT_EQ(messages(), c.messages) << c.plan;
    EXPECT_EQ(exists(mcFile()), c.messages.empty()) << c.plan;
  }
}

TEST_F(PlanExportTest, ManagedCareReportsTheManagedCareMessages) {
  plan::LoadManagedCarePlan(viewer::CurrentManagedCarePlan(), "M100001");
  struct Case {
    std::string result;
    std::string message;
  } cases[] = {
      {std::string("2\0", 2), "Halvic managed care plan was added to Kelvora."},
      {std::string("4\0", 2), "Halvic managed care plan was updated in Kelvora."},
      {std::string("1\0", 2), "Halvic managed care plan was not added to Kelvora!"},
      {std::string("3\0", 2), "Halvic managed care plan was not updated in Kelvora!"},
      {"21", "Halvic managed care plan was not added to or updated in Kelvora!"},
      {"",  // the request still there: no result
       "Hvlink gave no result for the Halvic managed care plan: whether it was added to or "
       "updated in Kelvora is not known. Look the plan up in Kelvora."},
  };
  for (const auto& c : cases) {
    ui.messages.clear();
    host.calls.clear();
    host.confirmations = {ManagedCareConfirmation{}};
    export_.addPlan(ViewerMode::ManagedCare);
    if (!c.result.empty()) halv::test::writeFile(mcFile(), c.result);
    runResultChecks(ViewerMode::ManagedCare);
    // A single message is expected, as the question before it was a dialog and not a message box.
    EXPECT_EQ(messages(), std::vector<std::string>{"Kelvora Halvic Viewer: " + c.message});
  }
}

TEST(MissingCodesDialogRule, NumberReadAsACConversionInRange) {
  struct Case {
    // Blanks in front are skipped and reading stops at the first character that is not a digit, so
    // " 42" gives 42 and "12abc" gives 12; text without a number is refused like 0. In the last
    // two rows 48 zeros and a 5 fill the 49 characters exactly, while after 49 zeros the 5 is cut
    // off and 0 is left.
    std::string text;
    std::optional<int> accepted;
  } cases[] = {
      {"1", 1},
      {"999", 999},
      {"007", 7},
      {"12abc", 12},
      {" 42", 42},
      {"0", {}},
      {"1000", {}},
      {"", {}},
      {"abc", {}},
      {"-5", {}},
      // Only the first 49 characters count.
      {std::string(48, '0') + "5", 5},
      {std::string(49, '0') + "5", {}},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each text, so a refused text must bring exactly one message of its own.
    halv::test::RecordingUi ui;
    EXPECT_EQ(AcceptMissingCodesText(c.text), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_TRUE(ui.messages.empty());
    } else {
      ASSERT_EQ(ui.messages.size(), 1u) << c.text;
      EXPECT_EQ(ui.messages[0].caption, "Halvic Managed Care Setup");
      EXPECT_EQ(ui.messages[0].text, "Fee Schedule must be in the range \"1\" - \"999\"");
      EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
    }
  }
}

TEST_F(PlanExportTest, ListedFeeDialogRuleStoresOnlyAChangedValidNumber) {
  plan::ManagedCarePlan& plan = viewer::CurrentManagedCarePlan();
  plan::LoadManagedCarePlan(plan, "M100002");
  EXPECT_EQ(ListedFeeDialogPlanName(plan), "SILVER PLAN");
  // A schedule of 0 means that none is chosen and shows as an empty text.
  EXPECT_EQ(ListedFeeDialogInitialText(plan), "");
  struct Case {
    // Stricter than the missing codes dialog: " 12" and "12a" are refused here, though the same
    // forms pass there. Leading zeros are accepted, and 012 gives 12.
    std::string text;
    bool closes;
    // The cases run on one plan, so the value carries over: the refused texts leave it at 0, 012
    // sets 12 and 999 replaces that.
    int listed_after;
  } cases[] = {
      {"12a", false, 0},  {"", false, 0},    {"1000", false, 0},
      {"0", false, 0},    {" 12", false, 0}, {"012", true, 12},  // digits only, value 12
      {"12", true, 12},  // the value it already has: nothing written
      {"999", true, 999},
  };
  for (const auto& c : cases) {
    ui.messages.clear();
    EXPECT_EQ(AcceptListedFeeText(plan, c.text), c.closes) << c.text;
    EXPECT_EQ(plan.plan.listedFeeSchedule(), c.listed_after) << c.text;
    if (!c.closes) {
      EXPECT_EQ(messages(), std::vector<std::string>{
                                "Select Fee Schedule for Managed Care Plan: Fee Schedule must be "
                                "in the range \"1\" - \"999\""});
    }
  }
  // Stored in the database: a fresh load sees it, and the dialog opens with it.
  plan::LoadManagedCarePlan(plan, "M100002");
  EXPECT_EQ(plan.plan.listedFeeSchedule(), 999);
  EXPECT_EQ(ListedFeeDialogInitialText(plan), "999");
}

TEST(ListedFeeLookThrough, PercentLfAnywhereInAnyCoPay) {
  auto plan = std::make_unique<plan::ManagedCarePlan>();
  EXPECT_FALSE(NeedsListedFeeSchedule(*plan));
  plan->fee_lines[0].fee.setCoPay("80%UC");
  EXPECT_FALSE(NeedsListedFeeSchedule(*plan));
  // Index 399 shows that the look goes on past the first line; the mark counts behind digits too,
  // as in 100%LF.
  plan->fee_lines[399].fee.setCoPay("100%LF");
  EXPECT_TRUE(NeedsListedFeeSchedule(*plan));
  plan->fee_lines[399].fee.setCoPay("%lf");  // the mark is upper case
  EXPECT_FALSE(NeedsListedFeeSchedule(*plan));
}

}  // namespace
}  // namespace halv::viewer
