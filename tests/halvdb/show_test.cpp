// halvdb plan / mcplan: the plans as the viewer loads them, as JSON and as a listing, on
// records put into the database through the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "halvdb_run.h"
#include "store/plan/benefits.h"
#include "store/plan/records.h"

namespace halv::test {
namespace {

using nlohmann::json;
using namespace plan;

// Puts raw bytes into a field, a zero byte included (the setters stop at one).
template <class Record>
void SetRaw(Record& r, Field f, std::string_view bytes) {
  // The field's width caps the copy, so longer input is cut, and shorter input leaves the rest of
  // the field as it was.
  std::memcpy(r.data() + f.offset, bytes.data(), std::min<std::size_t>(bytes.size(), f.width));
}

// Latin-1 bytes as UTF-8, written out so the expectation does not use the code under test.
constexpr char kEacute[] = "\xC3\xA9";  // 0xE9
constexpr char kEcirc[] = "\xC3\x89";   // 0xC9
constexpr char kAuml[] = "\xC3\xA4";    // 0xE4
constexpr char kDegree[] = "\xC2\xB0";  // 0xB0
constexpr char kUuml[] = "\xC3\x9C";    // 0xDC
constexpr char kPound[] = "\xC2\xA3";   // 0xA3
constexpr char kHalf[] = "\xC2\xBD";    // 0xBD

// Puts records with awkward contents into an empty database (zero bytes, Latin-1 letters, dangling
// references, full fields) and checks how the plan and mcplan commands print them.
class ShowTest : public HalvdbTest {
 protected:
  void SetUp() override { createDatabase(); }

  // For commands that have to succeed without a word on stderr. EXPECT is used because ASSERT
  // cannot stand in a function that returns a value.
  json runJson(std::initializer_list<std::string> args) {
    HalvdbResult r = runOnDb(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return json::parse(r.out);  // throws (fails the test) on anything but one valid object
  }
};

TEST_F(ShowTest, InsurancePlanAsJson) {
  EmployerRecord e;
  e.setHalvicPlanNumber("P000001");
  e.setEmployerName("Caf\xE9 Corp");
  SetRaw(e, EmployerRecord::kAddress1, std::string_view("12 Main\0St", 10));
  e.setCarrierCode("CAR001");
  e.setPolicyNumber("GRP-77");
  e.setBenefitCode(2, 'L');      // individual maximum 1000
  e.setBenefitCode(3, 'C');      // family factor 3
  e.setBenefitCode(10, '\xC9');  // a code no dictionary lists
  e.fillField(EmployerRecord::kReserved, '\0');
  EmployerRecord bare;             // unknown carrier, no fee schedule, no notes
  bare.setHalvicPlanNumber("P2");  // stored blank-padded to 7
  bare.setEmployerName("BARE");
  bare.setCarrierCode("NOSUCH");
  SetRaw(bare, EmployerRecord::kBenefitCodes, std::string(40, 'A') + '\0');
  insert("halve", {e, bare});

  insert("halvc", {Carrier("CAR001", "  Dover Dent\xE4l  ")});

  FeeScheduleRecord f;
  f.setHalvicPlanNumber("P000001");
  f.setCode(FeeColumn::Preventive, 0, "D0120");
  f.setAmount(FeeColumn::Preventive, 0, "0012500");
  f.setCode(FeeColumn::Basic, 1, "D2140");
  f.setAmount(FeeColumn::Basic, 1, "NOT COV");
  insert("halvf", {f});

  insert("halv1", {Note1("P000001", "02", "second"), Note1("P000001", "01", "  FIRST NOTE  ")});
  insert("halv2", {Note2("P000001", "01", "THIRD \xB0")});

  json j = runJson({"plan", "P000001", "--json"});
  EXPECT_EQ(j["plan_number"], "P000001");
  EXPECT_EQ(j["employer_name"], std::string("Caf") + kEacute + " Corp");
  EXPECT_EQ(j["employer_address1"], "12 Main");
  EXPECT_EQ(j["carrier_name"], std::string("Dover Dent") + kAuml + "l");
  EXPECT_EQ(j["policy_number"], "GRP-77");
  std::string codes(43, ' ');
  codes[2] = 'L';
  codes[3] = 'C';
  EXPECT_EQ(j["benefit_codes"], codes.substr(0, 10) + kEcirc + codes.substr(11));
  ASSERT_EQ(j["benefits"].size(), 43u);
  auto texts = DecodeBenefits(e);
  for (int p = 0; p < 43; ++p) EXPECT_EQ(j["benefits"][p], texts[p]) << p;
  EXPECT_EQ(j["benefits"][2], "$1000");
  EXPECT_EQ(j["benefits"][3], "$3000");
  EXPECT_EQ(j["benefits"][10], "");
  EXPECT_EQ(j["notes"], std::string("FIRST NOTE\r\nsecond\r\nTHIRD ") + kDegree + "\r\n");
  EXPECT_EQ(j["fee_schedule_exists"], true);
  EXPECT_EQ(j["fee_schedule"]["preventive"],
            json::parse(R"([{"code":"D0120","amount":"0012500"}])"));
  EXPECT_EQ(j["fee_schedule"]["basic"], json::parse(R"([{"code":"D2140","amount":"NOT COV"}])"));

  // A number shorter than 7 characters is the key padded with blanks.
  j = runJson({"plan", "P2", "--json"});
  EXPECT_EQ(j["plan_number"], "P2");
  EXPECT_EQ(j["carrier_name"], "");
  EXPECT_EQ(j["benefit_codes"], std::string(40, 'A'));  // ends at the zero byte
  EXPECT_EQ(j["notes"], "");
  EXPECT_EQ(j["fee_schedule_exists"], false);

  // The listing is UTF-8 too.
  HalvdbResult r = runOnDb({"plan", "P000001"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(std::string("Caf") + kEacute + " Corp"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("$3000"), std::string::npos) << r.out;
}

TEST_F(ShowTest, ManagedCarePlanAsJson) {
  ManagedCarePlanRecord m;
  m.setHalvicPlanNumber("MC00001");
  SetRaw(m, ManagedCarePlanRecord::kPlanName, std::string_view("HMO Pl\xE4n\0XYZ", 12));
  m.setCarrierPlanNumber("G-12");
  m.setAdministratorId("ADM0001");
  m.setCarrierId("CAR0001");  // no such party
  m.setAdministratorName("Admin Co \xDC");
  m.setPlanCode(0, "PC0001");
  m.setPlanCode(49, "PC0049");
  m.setPlanCode(7, "NOCODE");
  m.fillField(ManagedCarePlanRecord::kReserved, '\0');
  m.setListedFeeSchedule(7);
  insert("mcplan", {m});

  insert("mcpcode", {PlanCode("PC0001", "Capitation \xA3 5 per member"),
                     PlanCode("PC0049", std::string(110, 'X'))});  // a full text has no terminator
  insert("mcadmin", {Administrator("ADM0001", "Admin Co \xDC")});
  insert("mcada", {ProcedureCode("0120", "PERIODIC EXAM"), ProcedureCode("2140", "AMALGAM \xBD")});
  insert("mcmod", {Modifier("AB", "BOTH SIDES")});
  // Load order is the plan-id key's: same plan id, so record position order.
  insert("mcfee",
         {FeeLine("MC00001", "0120", "", "  10.00"), FeeLine("MC00002", "0120", "", "99.99"),
          FeeLine("MC00001", "2140", "ab", "25.00", "5.00", "P", "1.50")});

  json j = runJson({"mcplan", "MC00001", "--json"});
  EXPECT_EQ(j["plan_id"], "MC00001");
  EXPECT_EQ(j["plan_name"], std::string("HMO Pl") + kAuml + "n");
  EXPECT_EQ(j["administrator_name"], std::string("Admin Co ") + kUuml);
  EXPECT_EQ(j["administrator"]["name"], std::string("Admin Co ") + kUuml);
  EXPECT_EQ(j["carrier"]["name"], "");
  EXPECT_EQ(j["listed_fee_schedule"], 7);
  ASSERT_EQ(j["plan_code_texts"].size(), 50u);
  EXPECT_EQ(j["plan_code_texts"][0], std::string("Capitation ") + kPound + " 5 per member");
  EXPECT_EQ(j["plan_code_texts"][7], "");
  EXPECT_EQ(j["plan_code_texts"][49], std::string(110, 'X'));
  EXPECT_EQ(j["plan_code_texts"][1], "");
  EXPECT_EQ(j["fee_lines"], json::parse(std::string(R"([
    {"procedure":"0120","modifier":"","copay":"10.00","lab_fee":"","lab_paid_by":"",
     "supplemental":"","description":"PERIODIC EXAM","modifier_description":""},
    {"procedure":"2140","modifier":"ab","copay":"25.00","lab_fee":"5.00","lab_paid_by":"P",
     "supplemental":"1.50","description":"AMALGAM )") +
                                        kHalf + R"(","modifier_description":"BOTH SIDES"}])"));

  HalvdbResult r = runOnDb({"mcplan", "MC00001"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("BOTH SIDES"), std::string::npos) << r.out;
}

TEST_F(ShowTest, MissingPlanOrUnreadableFilesAreClearFailures) {
  struct Case {
    std::initializer_list<std::string> args;
    std::string err;
  };
  // These need all files intact, so they come before the removal below. Exit code 1 marks a failed
  // lookup of a well-formed number.
  const Case cases[] = {
      {{"plan", "NOPE", "--json"}, "halvdb: insurance plan \"NOPE\" not found\n"},
      {{"mcplan", "NOPE"}, "halvdb: managed-care plan \"NOPE\" not found\n"},
  };
  for (const Case& c : cases) {
    HalvdbResult r = runOnDb(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // One index file from each set is enough to stop its command.
  std::filesystem::remove(db + "/mcfee.idx");
  std::filesystem::remove(db + "/halv2.idx");
  // Neither plan was ever stored, yet the message is about the files: opening them comes before
  // the lookup.
  for (const Case& c :
       {Case{{"plan", "P000001"}, "halvdb: cannot open the insurance files (error 12)\n"},
        Case{{"mcplan", "MC00001"}, "halvdb: cannot open the managed-care files (error 12)\n"}}) {
    HalvdbResult r = runOnDb(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace halv::test
