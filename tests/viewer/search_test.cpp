// The plan searches over a real database: prefixes, case, the two-step carrier and
// administrator walks, the line limit, list refusals and files that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "viewer/core/plan_search.h"
#include "viewer/core/rebuild_notice.h"
#include "viewer_fixture.h"

namespace halv::viewer {
namespace {

using test::ViewerDatabase;

// Collects lines; can refuse one line to stand for a full list box.
class VectorSink : public ListSink {
 public:
  explicit VectorSink(halv::test::RecordingUi& ui) : ui_(ui) {}
  void begin() override {
    ++begins;
    lines.clear();
  }
  AddLineResult add(const std::string& line) override {
    if (static_cast<int>(lines.size()) + 1 == refuse_at) return refusal;
    lines.push_back(line);
    return AddLineResult::Added;
  }
  void end() override {
    ++ends;
    messages_before_end = ui_.messages.size();
  }
  // The last 7 characters of each line: the plan numbers or ids listed.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(l.substr(l.size() - 7));
    return out;
  }

  std::vector<std::string> lines;
  int begins = 0, ends = 0;
  std::size_t messages_before_end = 0;
  int refuse_at = 0;
  AddLineResult refusal = AddLineResult::OutOfSpace;

 private:
  halv::test::RecordingUi& ui_;
};

struct SearchCase {
  const char* what;
  int mode;
  std::string text;
  std::vector<std::string> ids;  // in list order; empty: "No Match Found!"
};

class SearchTest : public ::testing::Test {
 protected:
  // Runs each case: the plans listed, the result, and "No Match Found!" exactly when none.
  // The case's mode is the search mode's number (1 = the first radio button).
  template <class Mode>
  void expectSearches(int (*search)(ListSink&, std::string_view, Mode),
                      std::initializer_list<SearchCase> cases) {
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(c.what);
      ui.messages.clear();
      const int found = search(sink, c.text, static_cast<Mode>(c.mode));
      EXPECT_EQ(sink.ids(), c.ids);
      EXPECT_EQ(found, c.ids.empty() ? 0 : 1);
      if (c.ids.empty()) {
        expectOnlyMessage("No Match Found!", Icon::None);
      } else {
        EXPECT_TRUE(ui.messages.empty());
      }
    }
    expectAllDataFilesClosed();
  }

  void SetUp() override {
    ASSERT_TRUE(db.open());
    db.addSamplePlans();
    ASSERT_FALSE(db.insertsFailed());
    ui.messages.clear();
  }

  void expectOnlyMessage(std::string_view text, Icon icon) {
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Kelvora Halvic Viewer");
    EXPECT_EQ(ui.messages[0].text, text);
    EXPECT_EQ(ui.messages[0].icon, icon);
    EXPECT_EQ(ui.messages[0].buttons, Buttons::Ok);
  }

  static void expectAllDataFilesClosed() {
    for (const auto& set : plan::PlanFileSets()) {
      if (std::string_view(set.file_name).ends_with("datalok")) continue;
      EXPECT_EQ(set.assigned_number, -1) << set.file_name;
    }
  }

  ViewerDatabase db;
  halv::test::RecordingUi ui;
  VectorSink sink{ui};
};

TEST_F(SearchTest, InsuranceModesListThePlansOfThePrefixInKeyOrder) {
  expectSearches(
      SearchInsurancePlans,
      {
          {"employer name, lower case", 1, "acm", {"0000001", "0000002"}},
          {"employer name, longer prefix", 1, "ACME W", {"0000002"}},
          {"employer name, empty text lists all",
           1,
           "",
           {"0000001", "0000002", "0000003", "0000004"}},
          {"employer name, leading blank kept", 1, " ACME", {}},
          {"employer name, nothing", 1, "NOPE", {}},
          {"policy number, upper-cased", 2, "grp-", {"0000001", "0000002"}},
          {"carrier name: each carrier's employers", 3, "dover", {"0000001", "0000002"}},
          {"carrier name, all carriers in name order", 3, "", {"0000001", "0000002", "0000003"}},
          {"carrier without employers", 3, "ASHGROVE", {}},
          {"plan number", 4, "000000", {"0000001", "0000002", "0000003", "0000004"}},
          {"plan number, exact", 4, "0000003", {"0000003"}},
      });
}

TEST_F(SearchTest, InsuranceLinesCarryNameCarrierPolicyAddressAndNumber) {
  ASSERT_EQ(SearchInsurancePlans(sink, "", InsuranceSearchMode::PlanNumber), 1);
  ASSERT_EQ(sink.lines.size(), 4u);
  EXPECT_EQ(sink.lines[0],
            "ACME TOOLS\tDOVER DENTAL OF TEXAS\tGRP-1001\tAUSTIN, TX 78701\t0000001");
  EXPECT_EQ(sink.lines[1],
            "acme widgets\tDOVER DENTAL OF TEXAS\tGRP-2002\tDALLAS, TX 75201\t0000002");
  // No address and a carrier that is not in the file: the columns stay empty.
  EXPECT_EQ(sink.lines[3], "ZENITH CORP\t\t\t\t0000004");
}

TEST_F(SearchTest, ManagedCareModesIncludingTheTwoStepPartySearches) {
  expectSearches(
      SearchManagedCarePlans,
      {
          {"administrator name", 1, "sand", {"M100001", "M100002"}},
          {"a record used only as carrier is no administrator", 1, "UNITED", {}},
          {"carrier name lists the plans with that carrier", 4, "united", {"M100001", "M200001"}},
          {"a record used only as administrator is no carrier", 4, "BIRCH", {}},
          {"plan name", 2, "gold", {"M100001"}},
          {"plan number", 3, "SP-", {"M100002"}},
          {"plan id, compared in upper case", 5, "m1", {"M100001", "M100002"}},
          {"plan id, other prefix", 5, "M2", {"M200001"}},
      });
}

TEST_F(SearchTest, ManagedCareLinesNameAdministratorCarrierPlanAndId) {
  ASSERT_EQ(SearchManagedCarePlans(sink, "M", ManagedCareSearchMode::PlanId), 1);
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_EQ(sink.lines[0],
            "SANDPIPER DENTAL ADMINIST\tUNITED LAKESHORE\tGOLD SMILE PLAN\tGS-100\tM100001");
  // The carrier of this plan is not in the file.
  EXPECT_EQ(sink.lines[1], "SANDPIPER DENTAL ADMINIST\t\tSILVER PLAN\tSP-200\tM100002");
  EXPECT_EQ(sink.lines[2], "BIRCHWOOD ADMIN\tUNITED LAKESHORE\tBASIC CARE\tBC-300\tM200001");
}

TEST_F(SearchTest, UnknownModesAndUnopenableFilesDoNothing) {
  for (int mode : {0, 5, -1}) {
    EXPECT_EQ(SearchInsurancePlans(sink, "", static_cast<InsuranceSearchMode>(mode)), 0) << mode;
  }
  for (int mode : {0, 6}) {
    EXPECT_EQ(SearchManagedCarePlans(sink, "", static_cast<ManagedCareSearchMode>(mode)), 0)
        << mode;
  }
  db.close();
  std::filesystem::remove(db.folder() + "/mcadmin.dat");
  std::filesystem::remove(db.folder() + "/halvc.idx");
  ASSERT_TRUE(db.open());
  EXPECT_EQ(SearchManagedCarePlans(sink, "", ManagedCareSearchMode::PlanId), 0);
  EXPECT_EQ(SearchInsurancePlans(sink, "", InsuranceSearchMode::EmployerName), 0);
  EXPECT_EQ(sink.begins, 0);  // the list was never touched
  EXPECT_TRUE(ui.messages.empty());
  expectAllDataFilesClosed();
}

TEST_F(SearchTest, ListRefusalsShowTheirMessageAndStop) {
  const std::pair<AddLineResult, const char*> refusals[] = {
      {AddLineResult::OutOfSpace, "---LB_ERRSPACE---"}, {AddLineResult::Failed, "---LB_ERR---"}};
  for (auto [refusal, text] : refusals) {
    SCOPED_TRACE(text);
    ui.messages.clear();
    sink.refuse_at = 2;
    sink.refusal = refusal;
    EXPECT_EQ(SearchInsurancePlans(sink, "", InsuranceSearchMode::EmployerName), 1);
    EXPECT_EQ(sink.lines.size(), 1u);
    expectOnlyMessage(text, Icon::None);
  }
  // The list is emptied and redrawn exactly once per search, after the messages.
  EXPECT_EQ(sink.begins, 2);
  EXPECT_EQ(sink.ends, 2);
  EXPECT_EQ(sink.messages_before_end, 1u);
}

TEST_F(SearchTest, StopsAtLine2001WithTheLimitMessage) {
  std::vector<plan::EmployerRecord> employers;
  for (int i = 0; i < 2003; ++i) {
    char number[8], name[12];
    std::snprintf(number, sizeof number, "9%06d", i);
    std::snprintf(name, sizeof name, "MANY %04d", i);
    employers.push_back(test::Employer(number, name, "DOVER1"));
  }
  db.insert("halve", employers);
  ASSERT_FALSE(db.insertsFailed());
  EXPECT_EQ(SearchInsurancePlans(sink, "many", InsuranceSearchMode::EmployerName), 1);
  ASSERT_EQ(sink.lines.size(), 2001u);
  EXPECT_EQ(sink.ids().back(), "9002000");
  expectOnlyMessage("There are more than 2000 records that match the search characters.",
                    Icon::Information);

  // Exactly 2000 matches are no reason for the message.
  ui.messages.clear();
  EXPECT_EQ(SearchInsurancePlans(sink, "MANY 0", InsuranceSearchMode::EmployerName), 1);
  EXPECT_EQ(sink.lines.size(), 1000u);
  EXPECT_TRUE(ui.messages.empty());
}

TEST(ResultLineTest, NamesAreCutTo25AfterTheirTrailingBlanks) {
  plan::EmployerRecord e = test::Employer("1234567", "ABCDEFGHIJKLMNOPQRSTUVWX YZ", "C1");
  plan::CarrierRecord c = test::Carrier("C1", "CARRIER NAME LONGER THAN 25 LETTERS");
  e.setState("TX");
  EXPECT_EQ(InsuranceResultLine(e, c),
            "ABCDEFGHIJKLMNOPQRSTUVWX \tCARRIER NAME LONGER THAN \t\tTX \t1234567");
  c.zero();  // a carrier that was not found reads as zeros
  e.setState("");
  e.setZip("75201");
  EXPECT_EQ(InsuranceResultLine(e, c), "ABCDEFGHIJKLMNOPQRSTUVWX \t\t\t75201\t1234567");
}

// An index the engine refuses until it is rebuilt: the search lists nothing, and instead of
// "No Match Found!" the user learns once per run what to do.
TEST_F(SearchTest, UnrebuiltDatabaseSaysSoOnceInsteadOfNoMatch) {
  ASSERT_TRUE(halv::test::MarkIndexForeign(db.folder() + "/halve.idx"));
  InstallRebuildNotice();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(SearchInsurancePlans(sink, "ACME", InsuranceSearchMode::EmployerName), 0);
    EXPECT_TRUE(sink.lines.empty());
  }
  // Managed care opens: its searches are untouched.
  EXPECT_EQ(SearchManagedCarePlans(sink, "SAND", ManagedCareSearchMode::AdministratorName), 1);
  RemoveRebuildNotice();
  expectOnlyMessage(kRebuildNoticeText, Icon::Warning);
  expectAllDataFilesClosed();
}

TEST(ChosenPlanIdTest, LastSevenCharactersBehindATab) {
  const std::string long_line = std::string(191, 'x') + "\t1234567";  // 199 characters
  const std::pair<std::string, const char*> cases[] = {
      {"ACME\tDOVER\tGRP\tAUSTIN, TX 78701\t0000001", "0000001"},
      {"\tM100001", "M100001"},
      {long_line, "1234567"},
      {"x" + long_line, nullptr},           // 200 characters
      {"ACME\tDOVER\t\t\t00001", nullptr},  // plan number shorter than 7
      {"ACME 0000001", nullptr},
      {"1234567", nullptr},
      {"", nullptr},
  };
  for (const auto& [line, id] : cases) {
    std::optional<std::string> chosen = ChosenHalvicPlanNumber(line);
    if (id) {
      EXPECT_EQ(chosen, std::optional<std::string>(id)) << line;
    } else {
      EXPECT_FALSE(chosen) << line;
    }
  }
}

}  // namespace
}  // namespace halv::viewer
