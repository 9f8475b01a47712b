// halvdb export: the request the viewer would write for a plan of the database, into the
// interface file or a file given, and the refusals.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>

#include "exchange/interface_file.h"
#include "halvdb_run.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"

namespace halv::test {
namespace {

using namespace plan;

// Exports plans from a small database and compares the request files with what the exchange code
// makes or reads of the same data. SetUp() stores one insurance plan, 0000042, tied to its carrier
// by CAR001 and to its fee schedule by plan number, and one managed-care plan, MC00007, with a
// single fee line. The insurance test rebuilds the request in this process through
// viewerInsuranceBytes() and wants identical bytes. The managed-care test reads the written file
// back field by field, and the last test checks that refused runs write nothing.
class ExportCommandTest : public HalvdbTest {
 protected:
  void SetUp() override {
    createDatabase();
    EmployerRecord e = Employer("0000042", "HARBOR LIGHT FOODS", "CAR001");
    // The X's are there to be replaced: the request must carry this number as "9912-0000 ", zeros
    // for X's and a blank to fill ten places.
    e.setPolicyNumber("9912-XXXX");
    e.setBenefitCode(2, 'L');
    insert("halve", {e});
    insert("halvc", {Carrier("CAR001", "LANTERN DENTAL MUTUAL", "PAY01")});
    insert("halvf", {FeeSchedule("0000042", "0120 ", "0002500")});
    insert("mcplan", {McPlan("MC00007", "BRIGHT PATH CARE")});
    insert("mcfee", {FeeLine("MC00007", "1110", "  ", "10.00")});
  }
  // What the viewer's writer makes of the plan as the viewer loads it.
  std::string viewerInsuranceBytes() {
    // make_unique value-initializes the request before it is filled, which matters because the
    // whole object is later compared byte for byte.
    auto request = std::make_unique<exchange::InsuranceRequest>();
    withEngine([&] {
      auto p = std::make_unique<InsurancePlan>();
      LoadInsurancePlan(*p, "0000042");
      exchange::BuildInsuranceRequest(*p, *request);
    });
    // Pointer and size are passed together so that zero bytes inside the request do not end the
    // string early.
    return {reinterpret_cast<const char*>(request.get()), sizeof *request};
  }
};

TEST_F(ExportCommandTest, InsuranceRequestIsTheViewersRequest) {
  HalvdbResult r = runOnDb({"export", "insurance", "42"});
  EXPECT_EQ(r.exit_code, 1) << "the number is padded with blanks, not zeros: " << r.out;
  EXPECT_EQ(r.err, "halvdb: insurance plan \"42\" not found\n");

  r = runOnDb({"export", "insurance", "0000042"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string path = world.inHome("insintf.kvr");
  EXPECT_EQ(r.out, "wrote the insurance request of plan 0000042 to " + path + "\n");
  const std::string bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 7264u);
  EXPECT_EQ(bytes, viewerInsuranceBytes());
  // Fixed offsets pin the layout itself, which the comparison above cannot do: a field moved in
  // the shared structure would move on both sides.
  EXPECT_EQ(bytes.substr(218, 10), "9912-0000 ");
  EXPECT_EQ(bytes.substr(4586, 7), "PAY01  ");
#ifndef _WIN32  // Windows files have no mode bits: the folder's access list holds
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

  const std::string out = folder("copy.kvr");
  r = runOnDb({"export", "insurance", "0000042", "--out", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(readFile(out), bytes);
}

TEST_F(ExportCommandTest, ManagedCareRequestCarriesTheMissingCodesSchedule) {
  const std::string path = world.inHome("mcintf.kvr");
  struct Case {
    std::vector<std::string> extra;
    // Without the option the request holds 0. 999 is accepted here and 1000 is refused in the test
    // below, which fixes the upper end of the range.
    int missing;
  } cases[] = {{{}, 0}, {{"--missing-codes", "7"}, 7}, {{"--missing-codes", "999"}, 999}};
  for (const auto& c : cases) {
    // The argument list varies by case, and runOnDb() takes an initializer_list, which cannot be
    // built from a vector; hence the direct call with --db.
    std::vector<std::string> args{"--db", db, "export", "managed-care", "MC00007"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    HalvdbResult r = RunHalvdb(args, world.dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto request = std::make_unique<exchange::ManagedCareRequest>();
    ASSERT_EQ(exchange::ReadManagedCareRequest(*request, path), 1);
    EXPECT_EQ(request->missingCodesFeeSchedule(), c.missing);
    EXPECT_EQ(request->ucrFeeSchedule(), 1);
    EXPECT_EQ(request->plan.halvicPlanNumberTrimmed(), "MC00007");
    // One fee line was stored for the plan, so slot 0 is in use and slot 1 must not count as a
    // line.
    EXPECT_TRUE(request->feeLineBelongs(0));
    EXPECT_FALSE(request->feeLineBelongs(1));
  }
}

#ifndef _WIN32
TEST_F(ExportCommandTest, RefusalsLeaveTheFileAlone) {
  const std::string victim = folder("victim");
  writeFile(victim, "keep");
  const std::string link = folder("link.kvr");
  // The link points at an existing file, so an export that followed it would replace "keep" in
  // victim.
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

  struct Case {
    std::vector<std::string> args;
    // 1 is a request that was understood but could not be met, 2 a command line that was rejected:
    // "12345678" has eight characters where the stored numbers have seven, while "NOSUCH" gets as
    // far as the lookup.
    int exit_code;
    std::string err;  // start of stderr
  } cases[] = {
      {{"export", "insurance", "0000042", "--out", link},
       1,
       "Kelvora Halvic Viewer: Temp file did not create!\n"},
      {{"export", "managed-care", "NOSUCH"}, 1, "halvdb: managed-care plan \"NOSUCH\" not found\n"},
      {{"export", "managed-care", "MC00007", "--missing-codes", "1000"}, 2, "--missing-codes"},
      {{"export", "managed-care", "MC00007", "--missing-codes", "-1"}, 2, "--missing-codes"},
      {{"export", "insurance", "12345678"}, 2, "PLAN"},
      {{"export"}, 2, "A subcommand is required"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--db", db};
    args.insert(args.end(), c.args.begin(), c.args.end());
    HalvdbResult r = RunHalvdb(args, world.dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Usage errors are searched for the name of the offending argument, since more text surrounds
    // it; the other messages must match in full.
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_EQ(readFile(victim), "keep");
  // -1 means the default file does not exist, so none of the refused managed-care exports had
  // begun to write it.
  EXPECT_EQ(::access(world.inHome("mcintf.kvr").c_str(), F_OK), -1);
}
#endif

}  // namespace
}  // namespace halv::test
