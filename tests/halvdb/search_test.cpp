// halvdb search: the viewer's select-dialog lines on stdout, its messages on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "halvdb_run.h"
#include "store/plan/records.h"

namespace halv::test {
namespace {

using namespace plan;

// Searches a small database through the halvdb command and compares the tab-separated lines and
// the messages exactly. SetUp links employers to carriers, and managed care plans to
// administrators and carriers, by their ids, so each output line joins several sets. The tests
// cover matches of every kind, an unsuccessful search, a list that is cut off, and wrong command
// lines.
class SearchCommandTest : public HalvdbTest {
 protected:
  void SetUp() override {
    createDatabase();
    EmployerRecord acme = Employer("0000001", "ACME TOOLS", "DOVER1");
    acme.setPolicyNumber("GRP-1001");
    acme.setCity("AUSTIN");
    acme.setState("TX");
    acme.setZip("78701");
    // The lower-case name shows that case does not matter: acm finds both employers. The third
    // name holds the single byte C9, which the command prints as the UTF-8 pair C3 89 and also
    // finds when the search text is UTF-8.
    insert("halve", {acme, Employer("0000002", "acme widgets", "DOVER1"),
                     Employer("0000003", "CAF\xC9 ROYAL", "METRV1")});
    insert("halvc", {Carrier("DOVER1", "DOVER DENTAL"), Carrier("METRV1", "METROVALE")});
    // Managed care carriers stand in the same set as administrators; which one an entry is depends
    // on how a plan refers to it.
    insert("mcadmin",
           {Administrator("A000001", "SANDPIPER"), Administrator("C000001", "UNITED LAKESHORE")});
    // C000009 has no entry in mcadmin, so the SILVER plan is listed with a blank carrier column
    // instead of being dropped.
    insert("mcplan",
           {McPlan("M100001", "GOLD",
                   {.number = "PN-01", .administrator = "A000001", .carrier = "C000001"}),
            McPlan("M200001", "SILVER",
                   {.number = "PN-01", .administrator = "A000001", .carrier = "C000009"})});
  }
};

TEST_F(SearchCommandTest, PrintsTheListLinesOfEveryKind) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"insurance", "employer", "acm"},
       "ACME TOOLS\tDOVER DENTAL\tGRP-1001\tAUSTIN, TX 78701\t0000001\nacme widgets\tDOVER "
       "DENTAL\t\t\t0000002\n"},
      {{"insurance", "policy", "grp"},
       "ACME TOOLS\tDOVER DENTAL\tGRP-1001\tAUSTIN, TX 78701\t0000001\n"},
      {{"insurance", "carrier", "met"}, "CAF\xC3\x89 ROYAL\tMETROVALE\t\t\t0000003\n"},
      {{"insurance", "number", "0000002"}, "acme widgets\tDOVER DENTAL\t\t\t0000002\n"},
      {{"insurance", "employer", "CAF\xC3\x89"}, "CAF\xC3\x89 ROYAL\tMETROVALE\t\t\t0000003\n"},
      {{"managed-care", "administrator", "sand"},
       "SANDPIPER\tUNITED LAKESHORE\tGOLD\tPN-01\tM100001\nSANDPIPER\t\tSILVER\tPN-01\tM200001\n"},
      {{"managed-care", "carrier", "united"},
       "SANDPIPER\tUNITED LAKESHORE\tGOLD\tPN-01\tM100001\n"},
      {{"managed-care", "name", "sil"}, "SANDPIPER\t\tSILVER\tPN-01\tM200001\n"},
      {{"managed-care", "number", "pn-"},
       "SANDPIPER\tUNITED LAKESHORE\tGOLD\tPN-01\tM100001\nSANDPIPER\t\tSILVER\tPN-01\tM200001\n"},
      {{"managed-care", "id", "m2"}, "SANDPIPER\t\tSILVER\tPN-01\tM200001\n"},
  };
  for (const auto& c : cases) {
    // The arguments are put together here so that args.back(), the search text, can name the case
    // in a failure.
    std::vector<std::string> args{"--db", db, "search"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    HalvdbResult r = RunHalvdb(args, world.dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(SearchCommandTest, NothingFoundAndLimitGoToStderr) {
  // UNITED LAKESHORE exists, but plans refer to it only as a carrier, so a search by administrator
  // must not find it.
  HalvdbResult none = runOnDb({"search", "managed-care", "administrator", "UNITED"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Kelvora Halvic Viewer: No Match Found!\n");

  withEngine([&] {
    OpenFileSets open{"halve"};
    ASSERT_TRUE(open.ok());
    // One more than the limit of 2000 is inserted, on top of the three employers from SetUp.
    for (int i = 0; i < 2001; ++i) {
      // Seven digits and the terminating null fill the 8 bytes exactly: i = 2000 gives 7002000.
      char number[8];
      std::snprintf(number, sizeof number, "7%06d", i);
      EmployerRecord e = Employer(number, "ACME MANY", "DOVER1");
      ASSERT_EQ(store::InsertRecord(FindPlanFileSet("halve")->data_file_number, e.data()), 0);
    }
  });
  HalvdbResult many = runOnDb({"search", "insurance", "employer", ""});
  EXPECT_EQ(many.exit_code, 0);
  // The set now holds 2004 employers, but the list ends at 2001 lines, one past the limit. That
  // still counts as success, and the warning goes to stderr, apart from the results.
  EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 2001);
  EXPECT_EQ(many.err,
            "Kelvora Halvic Viewer: There are more than 2000 records that match the search "
            "characters.\n");
}

TEST_F(SearchCommandTest, WrongCommandLinesAreUsageErrors) {
  // Each group accepts only its own kinds: administrator belongs to managed-care and employer to
  // insurance. A wrong command line gives 2, which a script can tell from the 1 of a search
  // without a match.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"search", "insurance", "administrator", "x"},
           {"search", "managed-care", "employer", "x"},
           {"search", "insurance", "employer"},
           {"search", "dental", "employer", "x"},
       }) {
    EXPECT_EQ(RunHalvdb(args, world.dir.path()).exit_code, 2) << args[1] << " " << args[2];
  }
}

}  // namespace
}  // namespace halv::test
