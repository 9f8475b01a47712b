// halvdb sample and halvdb update: a sample set applied to a database by the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "halvdb_run.h"
#include "store/check.h"
#include "store/plan/records.h"

namespace halv::test {
namespace {

using namespace plan;

const std::string kDone = "Kelvora Halvic Insurance Update: Done!\n";
const std::string kNoValidUpdate =
    "Kelvora Halvic Insurance Update: A valid database for the Halvic update cannot be found.\n";

class UpdateCommandTest : public HalvdbTest {
 protected:
  void SetUp() override { createDatabase(); }
};

TEST_F(UpdateCommandTest, SampleSetAppliedAndAppliedAgain) {
  HalvdbResult r = run({"sample", "--out", folder("update"), "--plans", "120", "--seed", "4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("120 plans written to ", 0), 0u) << r.out;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    r = runOnDb({"update", "--insurance", folder("update")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, kDone);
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

TEST_F(UpdateCommandTest, NothingToApplyExitsTwo) {
  std::filesystem::create_directory(folder("empty"));
  for (const std::string& where : {folder("empty"), folder("missing")}) {
    HalvdbResult r = runOnDb({"update", "--insurance", where});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, kNoValidUpdate);
  }
}

TEST_F(UpdateCommandTest, RefusedRecordsAreReportedOnStderrAndTheRunFinishes) {
  std::filesystem::create_directory(folder("bad"));
  EmployerRecord good;
  good.setPlanNumber("1000002");
  good.setEmployerName("GOOD");
  std::string bad(284, 'x');
  bad[0] = '\xFF';
  writeFile(folder("bad") + "/emplr.001", bad + std::string(good.raw().substr(0, 282)) + "\r\n");
  HalvdbResult r = runOnDb({"update", "--insurance", folder("bad")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Kelvora Halvic Insurance Update: Error adding employer record: 655\n" + kDone);
  EXPECT_EQ(count("halve"), 1);
}

TEST_F(UpdateCommandTest, RefusedWhileAViewerHoldsTheDatabase) {
  ASSERT_EQ(run({"sample", "--out", folder("update"), "--plans", "5"}).exit_code, 0);
  {
    HeldDatabase viewer(ProgramKind::Viewer, db);
    ASSERT_TRUE(viewer.held());
    HalvdbResult r = runOnDb({"update", "--insurance", folder("update")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Kelvora Halvic Update: Cannot open database.  Halvic Viewer may be open at "
              "another workstation.\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(count("halve"), 0);
}

TEST_F(UpdateCommandTest, FilesThatCannotBeOpenedExitOne) {
  ASSERT_EQ(run({"sample", "--out", folder("update"), "--plans", "5"}).exit_code, 0);
  std::filesystem::remove(db + "/halv2.idx");
  HalvdbResult r = runOnDb({"update", "--insurance", folder("update")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
}

TEST_F(UpdateCommandTest, UsageErrors) {
  ASSERT_EQ(run({"sample", "--out", folder("update"), "--plans", "3"}).exit_code, 0);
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
  EXPECT_FALSE(std::filesystem::exists(folder("x")));
}

}  // namespace
}  // namespace halv::test
