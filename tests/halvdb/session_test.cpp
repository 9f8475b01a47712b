// halvdb's frame: where the database is found, the lock file held like the programs hold it,
// and usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "halvdb_run.h"

namespace halv::test {
namespace {

using plan::ProgramKind;

// Covers what halvdb does before a command's own work: finding the database, taking the lock in
// the role of one of the programs, and turning away wrong command lines. Commands that read, such
// as plan and check, go in as the Viewer, and rebuild goes in as the Update program. HeldDatabase
// plays the other program by holding the lock while a command runs.
const std::string kViewerInUse =
    "Kelvora Halvic Viewer: Cannot open database.  Halvic Update may be open at another "
    "workstation.\n";
// The text depends on who is refused, not on who holds the lock: rebuild gets it even when another
// updater is in the way.
const std::string kUpdaterInUse =
    "Kelvora Halvic Update: Cannot open database.  Halvic Viewer may be open at another "
    "workstation.\n";

class SessionTest : public HalvdbTest {
 protected:
  void SetUp() override { createDatabase(); }
};

TEST_F(SessionTest, WhileTheUpdaterRunsEveryCommandIsRefused) {
  HeldDatabase updater(ProgramKind::Updater, db);
  ASSERT_TRUE(updater.held());
  struct Case {
    std::initializer_list<std::string> args;
    // Refers to one of the file-level strings, which outlive the cases.
    const std::string& err;
  };
  for (const Case& c : {Case{{"plan", "P000001"}, kViewerInUse},
                        Case{{"mcplan", "MC00001", "--json"}, kViewerInUse},
                        Case{{"check"}, kViewerInUse}, Case{{"rebuild", "halve"}, kUpdaterInUse}}) {
    SCOPED_TRACE(*c.args.begin());
    HalvdbResult r = runOnDb(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(SessionTest, ReadersShareTheDatabaseWithAViewerWritersDoNot) {
  HeldDatabase viewer(ProgramKind::Viewer, db);
  ASSERT_TRUE(viewer.held());
  // check reads, so it shares with the viewer; the rebuild below writes and needs the database to
  // itself.
  HalvdbResult r = runOnDb({"check", "halve"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "halve: ok\n");

  r = runOnDb({"rebuild", "--all"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, kUpdaterInUse);
  EXPECT_EQ(r.out, "");
}

TEST_F(SessionTest, DatabaseFromTheSettingOrFromDbAnywhereOnTheLine) {
  // No setting and no --db: the programs' message.
  HalvdbResult r = run({"check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Kelvora Halvic Viewer: Unable to find path to Halvic database files.\n");

  // A folder without the database.
  r = run({"--db", world.dir.path(), "check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "Kelvora Halvic Viewer: Cannot find database at:\n[ " + world.dir.path() + "/ ]\n");

  // Each run is a new process that reads the setting afresh, so the change counts from the next
  // command on.
  WriteSetting("GENERAL", "HALVPATH", db.c_str(), "KELVORA");
  r = run({"check", "halve"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "halve: ok\n");

  // --db wins over the setting, also after the command.
  WriteSetting("GENERAL", "HALVPATH", world.dir.path().c_str(), "KELVORA");
  // The setting now names a folder without a database, so success proves that --db was used.
  r = run({"check", "halve", "--db", db});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(SessionTest, WrongCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--bogus", "check"},
      {"plan"},
      {"plan", "12345678"},
      {"plan", ""},
      {"plan", "P000001", "extra"},
      {"mcplan", "--json"},
      {"rebuild"},
      {"rebuild", "datalok"},
      {"rebuild", "halve", "nosuch"},
      {"rebuild", "--all", "halve"},
      {"check", "nosuch"},
      {"check", "HALVE"},
      {"create", "now"},
      {"--db"},
  };
  for (const auto& args : cases) {
    // A valid --db goes in front so that a missing database cannot be the cause. The empty case
    // thus becomes a line with no command, and the {"--db"} case ends in an option without its
    // value.
    std::vector<std::string> line{"--db", db};
    line.insert(line.end(), args.begin(), args.end());
    std::string shown;
    // Brackets keep an empty argument visible: {"plan", ""} is shown as [plan][].
    for (const auto& a : args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    HalvdbResult r = RunHalvdb(line, world.dir.path());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
  }
  // Help is not an error.
  HalvdbResult r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("rebuild"), std::string::npos);
}

}  // namespace
}  // namespace halv::test
