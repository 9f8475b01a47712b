// halvdb practice create | plan | lock, on the real binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/settings.h"
#include "halvdb_run.h"

namespace halv::test {
namespace {

using nlohmann::json;

// Drives halvdb's practice subcommands on databases that the tests make for themselves, since the
// fixture creates none. A create has to come before plan, lock, check or rebuild can succeed, with
// --sample where records are needed; the tests then search the command's text or parse its JSON.
// Exit code 0 means success, 1 a request that could not be met or damage found, and 2 a wrong
// command line. The locking test adds a second process that holds a record while other commands
// try to reach it.
class PracticeCommands : public HalvdbTest {
 protected:
  // This is where the commands look when DATAPATH is not set. The base class is constructed first,
  // so world is ready when this initializer uses it.
  std::string practice = world.inHome("kvdata");
};

TEST_F(PracticeCommands, CreateAtTheSettingsLocationOrTheOneGiven) {
  HalvdbResult r = run({"practice", "create"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "created practice database in " + practice + "/\n");
  EXPECT_TRUE(platform::fileExists(practice + "/kv0268.dat"));
  EXPECT_TRUE(platform::fileExists(practice + "/kvnumber"));

  // A second create in the same folder is refused, not treated as a request to start afresh.
  r = run({"practice", "create"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("already exist"), std::string::npos) << r.err;

  // The relative folder is resolved against the home folder, and the command picks the setting up
  // on its next run. The database in kvdata no longer stands in the way.
  WriteProfileString("KVDATA", "DATAPATH", "office", "KELVORA.INI");
  r = run({"practice", "create"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(platform::fileExists(world.inHome("office/kv0001.idx")));

  const std::string given = folder("elsewhere/deeper");
  // DATAPATH still names office, which already holds a database, so success here shows that
  // --practice wins over the setting.
  r = run({"practice", "create", "--practice", given});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(platform::fileExists(given + "/kv0106.dat"));
}

TEST_F(PracticeCommands, WrongCommandLines) {
  // No database exists in this test, and a missing one gives exit code 1, so a 2 shows that the
  // command line is judged first. The first element spells out its type because the compiler
  // cannot deduce one from nested braces alone.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"practice"},
        {"practice", "create", "--cdt2"},
        {"practice", "plan"},
        {"practice", "plan", "12345678"},
        {"practice", "lock", "268", "275"},
        {"practice", "lock", "268", "270", "1"},
        {"practice", "lock", "6", "7", "1"},
        {"practice", "lock", "268", "269", "abc"},
        {"practice", "lock", "68", "69", "1,D0120,x"},
        {"practice", "lock", "268", "275", "123456789"},
        {"practice", "lock", "268", "269", "1", "--seconds", "-1"}}) {
    HalvdbResult r = RunHalvdb(args, world.dir.path());
    EXPECT_EQ(r.exit_code, 2) << args.back() << ": " << r.err;
  }
}

TEST_F(PracticeCommands, PlanWithEverythingThatBelongsToIt) {
  HalvdbResult r = run({"practice", "create", "--sample"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("procedure codes (D form), 3 fee schedules"), std::string::npos) << r.out;

  r = run({"practice", "plan", "9100001", "--json"});
  // The ASSERT stops the test before json::parse, which would throw on output that is not JSON.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json a = json::parse(r.out);
  EXPECT_EQ(a["halvic_plan_number"], "9100001");
  EXPECT_EQ(a["carrier_name"], "Quillmont Dental Trust");
  EXPECT_EQ(a["group_number"], "BPS-2210");
  EXPECT_EQ(a["benefit_year_start_month"], 1);
  // Amounts are whole cents: 150000 stands for 1500.00, and the 4400 in the payment table for
  // 44.00.
  EXPECT_EQ(a["annual_maximum_cents"], 150000);
  EXPECT_EQ(a["deductibles"]["individual"], json::array({5000, 0, 0}));
  EXPECT_EQ(a["deductibles"]["family"], json::array({15000, 0, 0}));
  EXPECT_EQ(a["deductibles"]["lifetime"], json::array({0, 0, 0}));
  EXPECT_EQ(a["employer"]["name"], "Brindlewood Public Schools");
  // The size is asserted before the first element is used.
  ASSERT_EQ(a["coverage"].size(), 11u);
  EXPECT_EQ(a["coverage"][0], json({{"first_code", "D0100"},
                                    {"last_code", "D1999"},
                                    {"name", "Diag/Preventive"},
                                    {"percent", 100},
                                    {"deductible_type", 1}}));
  EXPECT_EQ(a["payment_table"][0]["code"], "D0120");
  EXPECT_EQ(a["payment_table"][0]["amount_cents"], 4400);
  // The date is one integer with the year first, then month and day, not a string.
  EXPECT_EQ(a["payment_table"][0]["date"], 20230601);
  // A plan without a fee schedule gives null here, while the next plan gives an object.
  EXPECT_TRUE(a["fee_schedule"].is_null());

  r = run({"practice", "plan", "9100002", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json b = json::parse(r.out);
  EXPECT_EQ(b["fee_schedule"]["number"], 2);
  EXPECT_EQ(b["fee_schedule"]["name"], "UCR");
  // A lower bound is enough, so the sample's fee list can grow without breaking the test.
  ASSERT_GT(b["fee_schedule"]["fees"].size(), 300u);
  EXPECT_EQ(b["fee_schedule"]["fees"][0]["code"], "D0120");
  EXPECT_EQ(b["fee_schedule"]["fees"][0]["amount_cents"], 6300);

  r = run({"practice", "plan", " 9100002 "});  // blanks around the number do not count
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Varrow Benefit Plans"), std::string::npos);
  EXPECT_NE(r.out.find("Fee schedule 2 UCR:"), std::string::npos);

  r = run({"practice", "plan", "9199999"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "halvdb: practice plan \"9199999\" not found\n");
}

TEST_F(PracticeCommands, TheOlderCodeFormAndNoDatabase) {
  HalvdbResult r = run({"practice", "plan", "9100001"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "halvdb: no practice database at " + practice + "/\n");

  r = run({"practice", "create", "--sample", "--cdt2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run({"practice", "plan", "9100001", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The older form has a leading 0 where the other has a D. The code is a JSON string, which keeps
  // that zero.
  EXPECT_EQ(json::parse(r.out)["coverage"][9]["first_code"], "08000");
}

#ifndef _WIN32
TEST_F(PracticeCommands, LockHoldsARecordAgainstAnotherProcess) {
  ASSERT_EQ(run({"practice", "create", "--sample"}).exit_code, 0);
  // With 0 seconds the command returns at once instead of holding the lock, which keeps the test
  // short.
  HalvdbResult r = run({"practice", "lock", "268", "275", "9100009", "--seconds", "0"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "halvdb: no record with that key\n");
  // A key made of two parts is given as one argument, with a comma between the values.
  r = run({"practice", "lock", "36", "37", "0,1", "--seconds", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "locked: file 36 key 37 value 0,1 for 0 seconds\n");

  // The first holds the plan for a while; the second meets the lock.
  const std::string out_file = world.dir.file("holder.out");
  Child holder([&] {
    // The child's standard output goes to a file, which the parent can read while the child is
    // still running.
    int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    const char* argv[] = {HALVDB_PATH, "practice",  "lock", "268",  "275",
                          "9100001",   "--seconds", "600",  nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    // Reached only when execv fails, since a successful call replaces the process and does not
    // return.
    return 127;
  });
  // The second attempt makes sense only once the lock is held, so this waits for the holder's
  // message: at most 2000 x 5 ms, about 10 seconds of sleeping.
  for (int i = 0; i < 2000 && readFile(out_file).find("locked:") == std::string::npos; ++i)
    ::usleep(5000);
  ASSERT_NE(readFile(out_file).find("locked:"), std::string::npos);
  r = run({"practice", "lock", "268", "275", "9100001", "--seconds", "0"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "halvdb: the record is locked by another user\n");
  r = run({"practice", "plan", "9100001"});  // reading without locking is not hindered
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The holder would keep the record for 600 seconds. It is ended and waited for here, so that its
  // lock is gone before the next attempt.
  holder.kill(SIGTERM);
  holder.wait();
  r = run({"practice", "lock", "268", "269", "1", "--seconds", "0"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}
#endif

}  // namespace
}  // namespace halv::test

namespace halv::test {
namespace {

TEST_F(PracticeCommands, CheckFindsDamageAndRebuildRepairsIt) {
  ASSERT_EQ(run({"practice", "create", "--sample"}).exit_code, 0);
  HalvdbResult r = run({"practice", "check"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("kv0268 (insurance plan): ok, 3 records"), std::string::npos) << r.out;

  // The payment table's index lost its second half, and a journal of an unfinished change
  // lies beside the files: both are reported, and nothing is changed.
  const std::string idx = practice + "/kv0068.idx";
  std::string bytes = readFile(idx);
  // Only the index is cut. The data file keeps its records, which is why the rebuild can bring all
  // 13 back.
  writeFile(idx, bytes.substr(0, bytes.size() / 2));
  writeFile(practice + "/kvjournal", "KVJOURNL");
  r = run({"practice", "check"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("kvjournal: an unfinished change"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kv0068 (payment table): "), std::string::npos) << r.out;
  // The search above would match an ok line as well, so this one rules that out.
  EXPECT_EQ(r.out.find("kv0068 (payment table): ok"), std::string::npos) << r.out;
  // A check must leave the journal in place, because the rebuild below needs it for the rollback.
  EXPECT_TRUE(platform::fileExists(practice + "/kvjournal"));

  r = run({"practice", "rebuild"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("an unfinished change was rolled back"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kv0068 (payment table): rebuilt"), std::string::npos) << r.out;
  r = run({"practice", "check"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("kv0068 (payment table): ok, 13 records"), std::string::npos) << r.out;
  r = run({"practice", "plan", "9100001", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // A folder without a database is a failure, not an empty result that passes.
  EXPECT_EQ(run({"practice", "check", "--practice", folder("none") + "/x"}).exit_code, 1);
}

}  // namespace
}  // namespace halv::test
