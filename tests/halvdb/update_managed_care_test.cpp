// halvdb sample --managed-care and halvdb update --managed-care on the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "halvdb_run.h"
#include "store/plan/records.h"

namespace halv::test {
namespace {

using namespace plan;

// Makes sets with halvdb sample, or a plan file by hand, applies them with halvdb update
// --managed-care, and checks messages and record counts. Progress lines go to stdout and captioned
// messages to stderr. Exit code 0 stands for a finished run, even one with refused records, 1 for
// a database that cannot be locked or opened, and 2 for a wrong command line or a folder with
// nothing to apply.
const std::string kCaption = "Kelvora Halvic Managed Care Update: ";
// Goes to stderr on success too, so a good run does not leave that stream empty.
const std::string kDone = kCaption + "Done!\n";
const std::string kNoValidUpdate =
    kCaption + "A valid database for the Halvic update cannot be found.\n";

class UpdateManagedCareCommandTest : public HalvdbTest {
 protected:
  void SetUp() override { createDatabase(); }
};

TEST_F(UpdateManagedCareCommandTest, SampleSetAppliedAsUpdateAndAsFullPackage) {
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
    EXPECT_EQ(r.err, kDone);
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

TEST_F(UpdateManagedCareCommandTest, NothingToApplyExitsTwo) {
  std::filesystem::create_directory(folder("empty"));
  ASSERT_EQ(run({"sample", "--out", folder("insurance"), "--plans", "3"}).exit_code, 0);
  // An empty folder, one that does not exist and one with just an insurance set have to end alike,
  // before any progress line is printed.
  for (const std::string& where : {folder("empty"), folder("missing"), folder("insurance")}) {
    SCOPED_TRACE(where);
    HalvdbResult r = runOnDb({"update", "--managed-care", where});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, kNoValidUpdate);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(UpdateManagedCareCommandTest, RefusedRecordsAreReportedAndTheRunFinishes) {
  std::filesystem::create_directory(folder("bad"));
  ManagedCarePlanRecord good;
  good.setPlanId("M100002");
  good.setPlanName("GOOD");
  // A record in the file is 384 bytes: 382 of data and the line end. This one is x throughout,
  // with 0xFF as its first byte.
  std::string bad(384, 'x');
  bad[0] = '\xFF';
  // The bad record comes first, so the good one gets in only if the run goes on after a refusal.
  writeFile(folder("bad") + "/plans.001", bad + std::string(good.raw().substr(0, 382)) + "\r\n");
  HalvdbResult r = runOnDb({"update", "--managed-care", folder("bad")});
  EXPECT_EQ(r.exit_code, 0);
  // The refusal is reported with its error number, but the run still ends with Done! and exit code
  // 0.
  EXPECT_EQ(r.err, kCaption + "Error adding Plan record: 655\n" + kDone);
  EXPECT_EQ(count("mcplan"), 1);
}

TEST_F(UpdateManagedCareCommandTest, RefusedWhileAViewerHoldsTheDatabase) {
  ASSERT_EQ(
      run({"sample", "--out", folder("update"), "--plans", "2", "--managed-care", "3"}).exit_code,
      0);
  {
    HeldDatabase viewer(ProgramKind::Viewer, db);
    ASSERT_TRUE(viewer.held());
    HalvdbResult r = runOnDb({"update", "--managed-care", folder("update")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Kelvora Halvic Update: Cannot open database.  Halvic Viewer may be open at "
              "another workstation.\n");
  }
  EXPECT_EQ(count("mcplan"), 0);
}

TEST_F(UpdateManagedCareCommandTest, FilesThatCannotBeOpenedExitOne) {
  ASSERT_EQ(
      run({"sample", "--out", folder("update"), "--plans", "2", "--managed-care", "3"}).exit_code,
      0);
  std::filesystem::remove(db + "/mcada.idx");
  HalvdbResult r = runOnDb({"update", "--managed-care", folder("update")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

TEST_F(UpdateManagedCareCommandTest, UsageErrors) {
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

TEST_F(UpdateManagedCareCommandTest, HelpShowsTheFormsThatWork) {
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
