// halvdb link managed-care end to end: the real halvdb writes the request, the real Hvlink
// (offscreen, beside halvdb) imports it into a practice database made by
// `halvdb practice create --sample`, and `halvdb practice plan --json` shows what it wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "common/settings.h"
#include "halvdb_run.h"
#include "platform/process.h"
#include "practice/files.h"
#include "practice/kvrdb.h"
#include "practice/records.h"

namespace halv::test {
namespace {

using nlohmann::json;

constexpr char kAdded[] = "Halvic managed care plan was added to Kelvora.\n";
constexpr char kUpdated[] = "Halvic managed care plan was updated in Kelvora.\n";
constexpr char kNotAdded[] = "Halvic managed care plan was not added to Kelvora!\n";

// The sample practice database's fees (cents): office schedule 1, UCR schedule 2 (115 %).
constexpr int kOffice0120 = 5500, kUcr0120 = 6300, kOffice0150 = 9500;

// Hvlink, where halvdb starts it: in halvdb's own folder.
std::string HvlinkPath() {
  const std::string halvdb = HALVDB_PATH;
  return halvdb.substr(0, halvdb.rfind('/')) + "/Hvlink";
}

class LinkManagedCare : public HalvdbTest {
 protected:
  void SetUp() override {
    if (!platform::fileExists(HvlinkPath())) GTEST_SKIP() << "no Hvlink beside " << HALVDB_PATH;
    world.env.set("QT_QPA_PLATFORM", "offscreen");
    world.env.set("XDG_RUNTIME_DIR", world.dir.path().c_str());  // Hvlink's channel
    createDatabase();
    for (const char* id : {"MC00001", "9100002"}) {
      insert<plan::ManagedCarePlanRecord>(
          "mcplan",
          {McPlan(id, "BRIGHTVALE FAMILY CARE", {.number = "BFC-12", .pre_approval = "PA00001"})});
      insert<plan::FeeLineRecord>("mcfee", {FeeLine(id, "0120", "  ", "80%UC"),
                                            FeeLine(id, "1110", "  ", "15", "5", "P", "4"),
                                            FeeLine(id, "2150", "  ", "20", "", "", "7.00")});
    }
    plan::AdministratorRecord party = Administrator("PA00001", "QUILLBROOK DENTAL NETWORK");
    party.setAddress1("P.O. BOX 77");
    party.setCity("EAST MARLOW");
    party.setState("VT");
    insert<plan::AdministratorRecord>("mcadmin",
                                      {Administrator("AD00001", "ALDERLY ADMIN"), party});
    HalvdbResult r = run({"practice", "create", "--sample"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The office uses CDT-3 and later codes: Hvlink asks nothing.
    ASSERT_TRUE(WriteProfileString("General", "HalvicCodes", "4", "KELVORA.INI"));
  }

  void setting(const char* key, const char* value) {
    ASSERT_EQ(WriteSetting("GENERAL", key, value, kPracticeIniArgument), 1);
  }
  HalvdbResult link(std::vector<std::string> args) {
    std::vector<std::string> all{"--db", db, "link", "managed-care"};
    all.insert(all.end(), args.begin(), args.end());
    return RunHalvdb(all, world.dir.path());
  }
  json practicePlan(const std::string& id) {
    HalvdbResult r = run({"practice", "plan", id, "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.exit_code == 0 ? json::parse(r.out) : json();
  }
  // The fees of the plan's own schedule by code.
  static std::map<std::string, int> fees(const json& plan) {
    std::map<std::string, int> out;
    if (plan["fee_schedule"].is_null()) return out;
    for (const json& f : plan["fee_schedule"]["fees"]) out[f["code"]] = f["amount_cents"];
    return out;
  }
  static std::map<std::string, int> payments(const json& plan) {
    std::map<std::string, int> out;
    for (const json& p : plan["payment_table"]) out[p["code"]] = p["amount_cents"];
    return out;
  }
};

TEST_F(LinkManagedCare, ImportedTwiceKeepsItsScheduleAndPricesTheCoPays) {
  setting("MCSETUP1", "2");  // UCR fees in the sample's schedule 2
  setting("MCSETUP2", "1");  // the patient's lab fee goes into the co-pay
  HalvdbResult r = link({"MC00001", "--missing-codes", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kAdded);
  json p = practicePlan("MC00001");
  EXPECT_EQ(p["carrier_name"], "Quillbrook Dental Network");
  EXPECT_EQ(p["street_address"], "P.O. Box 77");
  EXPECT_EQ(p["group_number"], "BFC-12");
  EXPECT_EQ(p["fee_schedule_number"], 4);  // 1 to 3 are the office's
  EXPECT_EQ(p["fee_schedule"]["name"], "MC00001");
  ASSERT_EQ(p["coverage"].size(), 1u);
  EXPECT_EQ(p["coverage"][0]["name"], "All Codes");
  std::map<std::string, int> f = fees(p);
  EXPECT_EQ(f["D0120"], kUcr0120 * 80 / 100);
  EXPECT_EQ(f["D1110"], 2000);  // 15 and the lab fee 5
  EXPECT_EQ(f["D2150"], 2000);
  EXPECT_EQ(f["D0150"], kOffice0150);  // no co-pay: the missing-codes schedule's fee
  EXPECT_GT(f.size(), 400u);

  // Again, now without UCR fees (schedule 5 is empty) and without the lab option: the same
  // schedule, found by its name; the %UC co-pay has no fee to go on, so its fee goes.
  setting("MCSETUP1", "5");
  setting("MCSETUP2", "0");
  r = link({"MC00001", "--missing-codes", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kUpdated);
  p = practicePlan("MC00001");
  EXPECT_EQ(p["fee_schedule_number"], 4);
  EXPECT_EQ(p["coverage"].size(), 1u);
  f = fees(p);
  EXPECT_EQ(f.count("D0120"), 0u);
  EXPECT_EQ(f["D1110"], 1500);
}

TEST_F(LinkManagedCare, WithoutAMissingCodesScheduleOnlyTheCoPaysStay) {
  HalvdbResult r = link({"MC00001"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(fees(practicePlan("MC00001")),
            (std::map<std::string, int>{
                {"D0120", kOffice0120 * 80 / 100}, {"D1110", 1500}, {"D2150", 2000}}));
}

TEST_F(LinkManagedCare, SupplementalPaymentsMcasAgainstMc) {
  HalvdbResult r = link({"MC00001", "--supplemental"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  json p = practicePlan("MC00001");
  EXPECT_EQ(payments(p), (std::map<std::string, int>{{"D1110", 400}, {"D2150", 700}}));
  EXPECT_EQ(fees(p)["D1110"], 1900);
  EXPECT_EQ(fees(p)["D2150"], 2700);
  r = link({"MC00001"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  p = practicePlan("MC00001");
  EXPECT_TRUE(payments(p).empty());
  EXPECT_EQ(fees(p)["D1110"], 1500);
}

TEST_F(LinkManagedCare, ReAssociateDecidesTheScheduleOfAPlanKelvoraHolds) {
  // The sample's plan 9100002 uses schedule 2; the managed-care plan of that id updates it.
  HalvdbResult r = link({"9100002"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kUpdated);
  json p = practicePlan("9100002");
  EXPECT_EQ(p["fee_schedule_number"], 2);
  EXPECT_EQ(p["carrier_name"], "Quillbrook Dental Network");
  setting("MCSETUP3", "1");
  r = link({"9100002"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  p = practicePlan("9100002");
  EXPECT_EQ(p["fee_schedule_number"], 4);
  EXPECT_EQ(p["fee_schedule"]["name"], "9100002");
}

TEST_F(LinkManagedCare, NoFreeScheduleAddsNothing) {
  // Every schedule after the sample's three gets a name of another plan.
  ASSERT_EQ(practice::KDB_InitDataBase(world.inHome("kvdata").c_str()), practice::kInitReady);
  const practice::SessionHandle s = practice::KDB_StartSession(1);
  const practice::FileHandle fees_file = practice::KDB_OpenFile(s, practice::kFeeFile);
  for (int n = 4; n <= 999; ++n) {
    practice::PracticeFeeRecord name;
    name.setScheduleNumber(static_cast<std::int16_t>(n));
    name.setScheduleName("OTHER" + std::to_string(n % 10));
    ASSERT_EQ(practice::KDB_AddRec(fees_file, name.data()), 0);
  }
  practice::KDB_CloseDataBase();

  HalvdbResult r = link({"MC00001"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kNotAdded);
  EXPECT_NE(r.err.find("All available FeeSchedule have been used."), std::string::npos) << r.err;
  EXPECT_EQ(run({"practice", "plan", "MC00001"}).exit_code, 1);
}

// A damaged fee-line index is a failed load: nothing is shown as a plan with fewer lines,
// nothing is exported, and the plan's payments in Kelvora stay as they are.
TEST_F(LinkManagedCare, ADamagedFeeLineIndexExportsNothing) {
  withEngine([&] {
    std::vector<plan::FeeLineRecord> more;  // an index of several nodes
    for (int i = 0; i < 300; ++i)
      more.push_back(FeeLine("MC00001", std::to_string(3000 + i), "  ", "10"));
    ASSERT_TRUE(InsertPlanRecords("mcfee", more));
  });
  HalvdbResult r = link({"MC00001", "--supplemental"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const json before = practicePlan("MC00001");
  ASSERT_EQ(payments(before).size(), 2u);

  // The index's nodes overwritten with zeros behind its first node (the header).
  const std::string index = db + "/mcfee.idx";
  std::string bytes = readFile(index);
  ASSERT_GT(bytes.size(), 8192u);
  std::fill(bytes.begin() + 4096, bytes.end(), '\0');
  writeFile(index, bytes);
  r = runOnDb({"mcplan", "MC00001"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 400);
  EXPECT_NE(r.err.find("managed care plan MC00001 could not be read"), std::string::npos) << r.err;
  const std::string out = folder("request.kvr");
  r = runOnDb({"export", "managed-care", "MC00001", "--out", out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(platform::fileExists(out));
  r = link({"MC00001", "--supplemental"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");  // Hvlink was not started: no result to report
  const json after = practicePlan("MC00001");
  EXPECT_EQ(payments(after), payments(before));
  EXPECT_EQ(fees(after), fees(before));
}

// A damaged practice file gives one message for its one cause, and the result says the plan
// was not added; a file the import needs before it writes leaves Kelvora without the plan.
TEST_F(LinkManagedCare, ADamagedPracticeFileGivesOneMessageAndNotAdded) {
  namespace fs = std::filesystem;
  const fs::path kvdata = world.inHome("kvdata");
  const fs::path pristine = folder("kvdata.pristine");
  fs::copy(kvdata, pristine);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    bool before_any_write;
  };
  const Case cases[] = {
      {"fee index cut", [](const fs::path& d) { fs::resize_file(d / "kv0106.idx", 2048); }, true},
      {"fee data cut", [](const fs::path& d) { fs::resize_file(d / "kv0106.dat", 1000); }, true},
      {"procedure codes unreadable",
       [](const fs::path& d) {
         fs::remove(d / "kv0001.idx");
         fs::create_directory(d / "kv0001.idx");
       },
       true},
      {"payment index cut", [](const fs::path& d) { fs::resize_file(d / "kv0068.idx", 2048); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(kvdata);
    fs::copy(pristine, kvdata);
    c.damage(kvdata);
    const HalvdbResult r = link({"MC00001", "--supplemental", "--missing-codes", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kNotAdded);
    std::size_t messages = 0;
    for (std::size_t at = r.err.find("Kelvora: "); at != std::string::npos;
         at = r.err.find("Kelvora: ", at + 1))
      ++messages;
    EXPECT_EQ(messages, 1u) << r.err;
    if (c.before_any_write) {
      EXPECT_EQ(run({"practice", "plan", "MC00001"}).exit_code, 1);
    }
  }
}

TEST_F(LinkManagedCare, ARequestOneByteShortIsRefused) {
  HalvdbResult r = runOnDb({"mcplan", "MC00001"});  // the plan is there
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string request = world.inHome("mcintf.kvr");
  writeFile(request, std::string(40041, ' '));
  const int pid = platform::startProgram(HvlinkPath(), {"MC"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(platform::waitForProgram(pid), 0);
  EXPECT_EQ(readFile(request), std::string("1\0", 2));
}

}  // namespace
}  // namespace halv::test
