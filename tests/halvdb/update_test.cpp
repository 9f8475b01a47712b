// halvdb sample and halvdb update: sample sets of both kinds applied to a database by the
// real binary. What both kinds share is one table (UpdateKindTest); what only one kind has
// follows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "halvdb_run.h"
#include "store/check.h"
#include "store/plan/records.h"

namespace halv::test {
namespace {

using namespace plan;

const std::string kInsuranceCaption = "Kelvora Halvic Insurance Update: ";
const std::string kManagedCareCaption = "Kelvora Halvic Managed Care Update: ";
const std::string kInsuranceDone = kInsuranceCaption + "Done!\n";
const std::string kManagedCareDone = kManagedCareCaption + "Done!\n";
const std::string kNoValidUpdateText = "A valid database for the Halvic update cannot be found.\n";

class UpdateCommandTest : public HalvdbTest {
 protected:
  // Runs before the body of each test, so the tests start from a newly created database. The
  // refused update below relies on this when it expects zero halve records.
  void SetUp() override { createDatabase(); }
};

// One kind of update as halvdb runs it.
struct UpdateKind {
  const char* name;
  const char* option;            // the update command's option for the kind
  std::string caption;           // of its messages, with ": "
  std::vector<std::string> set;  // sample options for a small set of the kind
  // A set of the other kind only, which holds nothing for this one (empty: none).
  std::vector<std::string> other_kind_set;
  const char* counted;       // the file its records go to
  const char* first_member;  // the first file of its first family
  std::size_t update_size;   // bytes of one update record of that family
  std::string (*good)();     // a valid update record of that family, without its 2 last bytes
  const char* refused;       // the message for a refused record (first byte 0xFF)
  const char* unopenable;    // one of its index files
  // What a run that finds nothing shows of its progress: the insurance run counts the set
  // before it knows there is none; the managed care command looks for its files first.
  const char* nothing_progress;
};
void PrintTo(const UpdateKind& kind, std::ostream* os) { *os << kind.name; }

std::string GoodEmployer() {
  EmployerRecord good;
  good.setHalvicPlanNumber("1000002");
  good.setEmployerName("GOOD");
  return std::string(good.raw().substr(0, 282));
}

std::string GoodManagedCarePlan() {
  ManagedCarePlanRecord good;
  good.setHalvicPlanNumber("M100002");
  good.setPlanName("GOOD");
  return std::string(good.raw().substr(0, 382));
}

const UpdateKind kUpdateKinds[] = {
    {"Insurance",
     "--insurance",
     kInsuranceCaption,
     {"--plans", "5"},
     {},
     "halve",
     "emplr.001",
     284,
     GoodEmployer,
     "Error adding employer record: 655",
     "halv2.idx",
     "[0] Counting the Records...\n[1] Counting the records...\n"},
    {"ManagedCare",
     "--managed-care",
     kManagedCareCaption,
     {"--plans", "2", "--managed-care", "3"},
     {"--plans", "3"},
     "mcplan",
     "plans.001",
     384,
     GoodManagedCarePlan,
     "Error adding Plan record: 655",
     "mcada.idx",
     ""},
};

class UpdateKindTest : public UpdateCommandTest, public testing::WithParamInterface<UpdateKind> {
 protected:
  // halvdb sample with the kind's options into `out`.
  HalvdbResult sample(const std::vector<std::string>& options, const std::string& out) {
    std::vector<std::string> args{"sample", "--out", out};
    args.insert(args.end(), options.begin(), options.end());
    return RunHalvdb(args, world.dir.path());
  }
  HalvdbResult update(const std::string& where) {
    return runOnDb({"update", GetParam().option, where});
  }
};

TEST_P(UpdateKindTest, NothingToApplyExitsTwo) {
  const UpdateKind& kind = GetParam();
  std::filesystem::create_directory(folder("empty"));
  std::vector<std::string> where{folder("empty"), folder("missing")};
  if (!kind.other_kind_set.empty()) {
    ASSERT_EQ(sample(kind.other_kind_set, folder("other")).exit_code, 0);
    where.push_back(folder("other"));
  }
  for (const std::string& w : where) {
    SCOPED_TRACE(w);
    HalvdbResult r = update(w);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, kind.caption + kNoValidUpdateText);
    EXPECT_EQ(r.out, kind.nothing_progress);
  }
}

TEST_P(UpdateKindTest, RefusedRecordsAreReportedOnStderrAndTheRunFinishes) {
  const UpdateKind& kind = GetParam();
  std::filesystem::create_directory(folder("bad"));
  std::string bad(kind.update_size, 'x');
  bad[0] = '\xFF';
  writeFile(folder("bad") + "/" + kind.first_member, bad + kind.good() + "\r\n");
  HalvdbResult r = update(folder("bad"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, kind.caption + kind.refused + "\n" + kind.caption + "Done!\n");
  EXPECT_EQ(count(kind.counted), 1);
}

TEST_P(UpdateKindTest, RefusedWhileAViewerHoldsTheDatabase) {
  const UpdateKind& kind = GetParam();
  ASSERT_EQ(sample(kind.set, folder("update")).exit_code, 0);
  {
    HeldDatabase viewer(ProgramKind::Viewer, db);
    ASSERT_TRUE(viewer.held());
    HalvdbResult r = update(folder("update"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Kelvora Halvic Update: Cannot open database.  Halvic Viewer may be open at "
              "another workstation.\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(count(kind.counted), 0);
}

TEST_P(UpdateKindTest, FilesThatCannotBeOpenedExitOne) {
  const UpdateKind& kind = GetParam();
  ASSERT_EQ(sample(kind.set, folder("update")).exit_code, 0);
  std::filesystem::remove(db + "/" + kind.unopenable);
  HalvdbResult r = update(folder("update"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, UpdateKindTest, testing::ValuesIn(kUpdateKinds),
                         [](const testing::TestParamInfo<UpdateKind>& kind) {
                           return std::string(kind.param.name);
                         });

TEST_F(UpdateCommandTest, SampleSetAppliedAndAppliedAgain) {
  HalvdbResult r = run({"sample", "--out", folder("update"), "--plans", "120", "--seed", "4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("120 plans written to ", 0), 0u) << r.out;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    r = runOnDb({"update", "--insurance", folder("update")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, kInsuranceDone);
    EXPECT_EQ(r.out.rfind("[0] Counting the Records...\n[1] Counting the records...\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("[0] Processing Employer Records...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[0] Processing Note Records...\n"), std::string::npos) << r.out;
    EXPECT_EQ(count("halve"), 120);
  }
  EXPECT_GT(count("halvf"), 80);
  EXPECT_GT(count("halv1"), 100);
  r = runOnDb({"check"});
  EXPECT_EQ(r.exit_code, 0) << r.out;

  // The viewer finds the plans.
  std::string first_plan = readFile(folder("update") + "/emplr.001").substr(0, 7);
  r = runOnDb({"plan", first_plan, "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(UpdateCommandTest, SampleSetAppliedAsUpdateAndAsFullPackage) {
  HalvdbResult r = run(
      {"sample", "--out", folder("update"), "--plans", "5", "--managed-care", "30", "--seed", "4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\n30 managed care plans written to "), std::string::npos) << r.out;

  for (const char* package : {"", "--full"}) {
    SCOPED_TRACE(package);
    std::vector<std::string> args{"--db", db, "update", "--managed-care", folder("update")};
    if (*package) args.push_back(package);
    r = RunHalvdb(args, world.dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, kManagedCareDone);
    EXPECT_EQ(r.out.rfind("[0] Counting the Records...\n[1] Counting the records...\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("[0] Processing ADA code Records...\n"), std::string::npos) << r.out;
    const auto plan_codes = r.out.find("[0] Processing Plan Code Records...\n");
    EXPECT_NE(plan_codes, std::string::npos) << r.out;
    const auto updating = r.out.find("[0] Updating Kelvora Records...\n");
    EXPECT_NE(updating, std::string::npos) << r.out;
    EXPECT_GT(updating, plan_codes) << r.out;
    EXPECT_EQ(count("mcplan"), 30);
  }
  // The insurance set of the same folder is untouched by the managed care run.
  EXPECT_EQ(count("halve"), 0);
  EXPECT_GT(count("mcfee"), 30 * 20);
  r = runOnDb({"check"});
  EXPECT_EQ(r.exit_code, 0) << r.out;

  // The viewer's load finds a plan with its administrator's name copied in.
  std::string first_plan = readFile(folder("update") + "/plans.001").substr(0, 7);
  r = runOnDb({"mcplan", first_plan, "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"fee_lines\""), std::string::npos) << r.out.substr(0, 300);
}

TEST_F(UpdateCommandTest, UsageErrors) {
  ASSERT_EQ(run({"sample", "--out", folder("update"), "--plans", "3"}).exit_code, 0);
  // Exit code 2 stands for a command line that cannot be used, 1 for a correct one that cannot be
  // carried out, here a sample written over an existing set.
  struct Case {
    std::initializer_list<std::string> args;
    int exit_code;
  } cases[] = {
      {{"update"}, 2},
      {{"update", "--insurance", ""}, 2},
      {{"update", "--insurance"}, 2},
      {{"sample"}, 2},
      {{"sample", "--out", "x", "--plans", "0"}, 2},
      {{"sample", "--out", "x", "--plans", "many"}, 2},
      {{"sample", "--out", "x", "--seed", "-1"}, 2},
      {{"sample", "--out", "update"}, 1},  // already holds a set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args)));
    HalvdbResult r = runOnDb(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  // The three refused sample commands name "x" as their folder. It must not exist afterwards, so
  // the arguments are checked before anything is created.
  EXPECT_FALSE(std::filesystem::exists(folder("x")));
}

TEST_F(UpdateCommandTest, ManagedCareUsageErrors) {
  ASSERT_EQ(
      run({"sample", "--out", folder("update"), "--plans", "2", "--managed-care", "2"}).exit_code,
      0);
  const std::string update = folder("update");
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"update", "--managed-care"}},
      {{"update", "--managed-care", ""}},
      {{"update", "--full"}},
      {{"update", "--managed-care", "--full", update}},  // --full is no folder name
      {{"update", "--insurance", update, "--full"}},
      {{"update", "--insurance", update, "--managed-care", update}},
      {{"sample", "--out", "x", "--managed-care", "0"}},
      {{"sample", "--out", "x", "--managed-care", "many"}},
      {{"sample", "--out", "x", "--managed-care", "10001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{"--db", db};
    args.insert(args.end(), c.args.begin(), c.args.end());
    HalvdbResult r = RunHalvdb(args, world.dir.path());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(folder("x")));
  EXPECT_EQ(count("mcplan"), 0);
}

TEST_F(UpdateCommandTest, HelpShowsTheFormsThatWork) {
  HalvdbResult r = run({"update", "--help"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* form :
       {"halvdb update --insurance FOLDER [--refresh]\n", "halvdb update --managed-care FOLDER ",
        "halvdb update --managed-care FOLDER --full "}) {
    EXPECT_NE(r.out.find(form), std::string::npos) << form << "\n" << r.out;
  }
}

}  // namespace
}  // namespace halv::test
