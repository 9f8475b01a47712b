// The managed-care import on a small practice database: the fee schedule operations and their
// name cache, choosing the plan's schedule, the plan record, base fees, co-pays, lab fees,
// supplemental payments with the payment table merge, re-associate, and the results.
#include "link/core/managed_care_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "link/core/fee_schedules.h"
#include "link/core/import_values.h"
#include "link/core/practice_db.h"
#include "lock_holder.h"
#include "practice/files.h"
#include "practice/kvr.h"
#include "practice_fixture.h"

namespace halv::link {
namespace {

using namespace practice;
using test::RecordingUi;

constexpr char kPlanId[] = "MC00042";

TEST(ManagedCarePieces, CoPayCents) {
  struct Case {
    const char* copay;
    std::int32_t ucr_fee, listed_fee, want;
  };
  for (const Case& c : {
           Case{"80%UC", 10000, 0, 8000},
           Case{"80%UC", 0, 5000, 0},     // no UCR fee: nothing
           Case{"12.5%UC", 999, 0, 124},  // truncated to whole cents
           Case{"50%LF", 10000, 3001, 1500},
           Case{"50%LF", 10000, 0, 0},
           Case{"80 %UC", 2000, 0, 1600},
           Case{"%UC", 2000, 0, 0},
           Case{"x%UC", 2000, 0, 0},
           Case{"15", 10000, 10000, 1500},
           Case{"12.50", 0, 0, 1250},
           Case{"", 0, 0, 0},
           Case{"-5", 0, 0, -500},
           Case{"N/C", 0, 0, kInvalidMoney},
       }) {
    const std::int32_t got = CoPayCents(c.copay, 2, 7, [&](int schedule) {
      return schedule == 2 ? c.ucr_fee : schedule == 7 ? c.listed_fee : -1;
    });
    EXPECT_EQ(got, c.want) << c.copay;
  }
}

TEST(ManagedCarePieces, FeeLineProcedureCodes) {
  struct Case {
    std::string code, modifier;
    const char* procedure;
  };
  for (const Case& c : {
           Case{"1234", "  ", "01234"},
           Case{"1234", std::string("\0\0", 2), "01234"},
           Case{"1234", std::string("\0A", 2), "01234"},
           Case{"1234", "AB", "01234.AB"},
           Case{"1234", "A ", "01234.A"},
           Case{"12  ", "  ", "012"},
       }) {
    EXPECT_EQ(FeeLineProcedureCode(c.code, c.modifier), c.procedure) << c.procedure;
  }
}

// A practice database with procedure codes 1 ... n ("D1000" + i, procedure number i) and the
// program's session running.
class ManagedCareImport : public test::PracticeTest {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    ResetFeeScheduleNames();
    direct_ = session();
    ASSERT_EQ(DbStartSession(), 0);
  }
  void TearDown() override {
    DbEndSession();
    PracticeTest::TearDown();
  }

  FileHandle file(int number) {
    if (!handles_.count(number)) handles_[number] = open(direct_, number);
    return handles_[number];
  }
  // Procedure code `i`: "D" + (1000 + i), procedure number i.
  static std::string code(int i) { return "D" + std::to_string(1000 + i); }
  void addCodes(int count, int first = 1) {
    for (int i = first; i < first + count; ++i) addCode(code(i), i);
  }
  void addCode(const std::string& text, int number, std::int16_t kind = 0, int retired = 0) {
    PracticeProcedureRecord r;
    r.setCode(text);
    r.setProcedureNumber(number);
    r.setKind(kind);
    r.setRetired(static_cast<std::uint8_t>(retired));
    ASSERT_EQ(KDB_AddRec(file(kProcedureFile), r.data()), 0) << text;
  }
  void addFee(int procedure, int schedule, std::int32_t cents) {
    PracticeFeeRecord r;
    r.setProcedureNumber(procedure);
    r.setScheduleNumber(static_cast<std::int16_t>(schedule));
    r.setAmount(cents);
    ASSERT_EQ(KDB_AddRec(file(kFeeFile), r.data()), 0);
  }
  void nameSchedule(int schedule, std::string_view name) {
    PracticeFeeRecord r;
    r.setScheduleNumber(static_cast<std::int16_t>(schedule));
    r.setScheduleName(name);
    ASSERT_EQ(KDB_AddRec(file(kFeeFile), r.data()), 0);
  }
  // Every fee of a schedule by procedure number, and the schedule's name record.
  std::map<int, std::int32_t> fees(int schedule) {
    std::map<int, std::int32_t> out;
    PracticeFeeRecord r;
    for (int rc = KDB_FirstRec(file(kFeeFile), kFeeKey, r.data()); rc == 0;
         rc = KDB_NextRec(file(kFeeFile), kFeeKey, r.data()))
      if (r.scheduleNumber() == schedule && r.procedureNumber() > 0)
        out[r.procedureNumber()] = r.amount();
    return out;
  }
  std::string storedName(int schedule) {
    PracticeFeeRecord r;
    unsigned char key[6] = {0,
                            0,
                            0,
                            0,
                            static_cast<unsigned char>(schedule),
                            static_cast<unsigned char>(schedule >> 8)};
    if (KDB_FindRec(file(kFeeFile), kFeeKey, key, r.data()) != 0) return "<none>";
    return std::string(r.scheduleName());
  }
  bool findPlan(std::string_view id, PracticePlanRecord& r) {
    return KDB_FindRec(file(kPlanFile), kHalvicNumberKey, test::HalvicKey(id).data(), r.data()) ==
           0;
  }
  std::int32_t addExistingPlan(std::string_view id, std::int16_t schedule) {
    PracticePlanRecord r = test::PlanRecord(id);
    r.setFeeScheduleNumber(schedule);
    r.setBenefitYearStartMonth(7);
    EXPECT_EQ(KDB_AddRec(file(kPlanFile), r.data()), 0);
    return r.planNumber();
  }
  std::map<std::string, std::int32_t> payments(std::int32_t plan) {
    std::map<std::string, std::int32_t> out;
    PracticePaymentRecord r;
    const SetHandle set =
        KDB_StartSet(file(kPaymentFile), kPaymentKey, 0, test::Int32Key(plan).data(), r.data(), 4);
    for (int rc = set ? 0 : 101; rc == 0; rc = KDB_NextRecInSet(set, r.data()))
      out[std::string(r.code())] = r.amount();
    return out;
  }
  void addPayment(std::int32_t plan, const std::string& code, std::int32_t cents) {
    PracticePaymentRecord r;
    r.setPlanNumber(plan);
    r.setCode(code);
    r.setAmount(cents);
    r.setOfficeFlag(1);
    ASSERT_EQ(KDB_AddRec(file(kPaymentFile), r.data()), 0);
  }
  std::vector<PracticeCoverageRecord> coverage(std::int32_t plan) {
    std::vector<PracticeCoverageRecord> out;
    PracticeCoverageRecord r;
    const SetHandle set = KDB_StartSet(file(kCoverageFile), kCoveragePlanKey, 0,
                                       test::Int32Key(plan).data(), r.data(), 4);
    for (int rc = set ? 0 : 101; rc == 0; rc = KDB_NextRecInSet(set, r.data())) out.push_back(r);
    return out;
  }

  // The next fee line of the plan (or of `plan_id`).
  plan::FeeLineRecord& addLine(std::string_view ada, std::string_view copay,
                               std::string_view supplemental = "", std::string_view modifier = "",
                               std::string_view plan_id = kPlanId) {
    plan::FeeLineRecord& l = request.fee_lines[lines_++].fee;
    l.setHalvicPlanNumber(plan_id);
    l.setProcedureCode(ada);
    l.setModifier(modifier);
    l.setCoPay(copay);
    l.setSupplementalPayment(supplemental);
    return l;
  }
  void clearLines() {
    for (auto& slot : request.fee_lines) slot = {};
    lines_ = 0;
  }
  ManagedCareImportResult import(bool supplemental = false, bool batch = false,
                                 bool d_codes = true) {
    ManagedCareImportOptions options;
    options.supplemental = supplemental;
    options.batch = batch;
    options.d_codes = d_codes;
    return ImportManagedCare(request, options, rejected);
  }
  void setInt(unsigned char* field, std::int32_t value) {
    exchange::ManagedCareRequest::SetInt32(field, value);
  }

  exchange::ManagedCareRequest request = [] {
    exchange::ManagedCareRequest r;
    std::memset(static_cast<void*>(&r), ' ', sizeof r);  // as the writer starts a request
    for (unsigned char* setting : {r.ucr_fee_schedule, r.patient_lab_fee, r.reassociate})
      exchange::ManagedCareRequest::SetInt32(setting, 0);
    r.plan.setHalvicPlanNumber(kPlanId);
    r.plan.setPlanName("BRIGHTSMILE SENIOR CARE");
    r.plan.setCarrierPlanNumber("BSC-77");
    r.plan.setEligibilityPhone("555 010-2020");
    r.administrator.setPhone("555-010-3030");
    r.pre_approval.setName("PEBBLEFORD DENTAL NETWORK OF THE NORTH");
    r.pre_approval.setAddress1("P.O. BOX 1200");
    r.pre_approval.setAddress2("SUITE 4");
    r.pre_approval.setCity("NORTH FENWICK");
    r.pre_approval.setState("OR");
    r.pre_approval.setZip("97001-1234");
    exchange::ManagedCareRequest::SetInt32(r.missing_codes_schedule, 1);
    exchange::ManagedCareRequest::SetInt32(r.ucr_fee_schedule, 2);
    return r;
  }();
  int lines_ = 0;
  RejectedCodes rejected;
  RecordingUi ui;
  SessionHandle direct_ = 0;
  std::map<int, FileHandle> handles_;
};

TEST_F(ManagedCareImport, FeeScheduleOperations) {
  addCodes(2);
  nameSchedule(5, "OFFICE");
  addFee(1, 5, 700);
  const int loads = FeeScheduleNameLoads();
  std::string name;
  EXPECT_FALSE(FeeScheduleName(0, name));
  EXPECT_FALSE(FeeScheduleName(1000, name));
  ASSERT_TRUE(FeeScheduleName(5, name));
  EXPECT_EQ(name, "OFFICE");
  // The walk gives every schedule once, then stops.
  int n = 0, count = 0;
  for (bool more = NextFeeScheduleName(true, n, name); more;
       more = NextFeeScheduleName(false, n, name))
    ++count;
  EXPECT_EQ(count, 999);
  EXPECT_EQ(n, 999);

  // Names: added, rewritten (cut to 7 characters), deleted; the cache follows each.
  EXPECT_EQ(SetFeeScheduleName(9, "PLAN"), 0);
  EXPECT_EQ(storedName(9), "PLAN");
  EXPECT_EQ(SetFeeScheduleName(9, "LONGERNAME"), 0);
  EXPECT_EQ(storedName(9), "LONGERN");
  FeeScheduleName(9, name);
  EXPECT_EQ(name, "LONGERN");
  EXPECT_EQ(SetFeeScheduleName(9, ""), 0);
  EXPECT_EQ(storedName(9), "<none>");
  FeeScheduleName(9, name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(SetFeeScheduleName(0, "X"), kKdbInvalidRequest);
  EXPECT_EQ(FeeScheduleNameLoads(), loads + 1);  // read once, served from the cache after

  // Fees: added when positive, rewritten, deleted at 0 or less; nothing added for 0.
  EXPECT_EQ(GetFee(1, 5), 700);
  EXPECT_EQ(GetFee(2, 5), 0);
  EXPECT_EQ(SetFee(2, 5, 0), 0);
  EXPECT_EQ(SetFee(2, 5, 150), 0);
  EXPECT_EQ(SetFee(1, 5, 900), 0);
  EXPECT_EQ(fees(5), (std::map<int, std::int32_t>{{1, 900}, {2, 150}}));
  EXPECT_EQ(SetFee(1, 5, -3), 0);
  EXPECT_EQ(fees(5), (std::map<int, std::int32_t>{{2, 150}}));
  EXPECT_EQ(SetFee(1, 1000, 5), kKdbInvalidRequest);
  EXPECT_EQ(storedName(5), "OFFICE");  // fee changes never touch the name record

  // The lock mode comes back as it was: suspended stays suspended, off stays off.
  ASSERT_TRUE(DbOpenChecked(kSlotPlan));
  DbSetLocking(kLockOn);
  DbSetLocking(kLockSuspend);
  SetFee(2, 5, 175);
  EXPECT_EQ(DbGetLockMode(), kLockSuspend);
  DbSetLocking(kLockOff);
  SetFee(2, 5, 180);
  EXPECT_EQ(DbGetLockMode(), kLockOff);

  // While a hold keeps the fee file open, a changed fee is not left locked for others.
  {
    const FeeFileHold hold;
    ASSERT_TRUE(hold.ok());
    EXPECT_EQ(SetFee(2, 5, 190), 0);
    EXPECT_EQ(GetFee(2, 5), 190);
    KDB_LKISAM(direct_, kLockOn);
    PracticeFeeRecord r;
    const unsigned char key[6] = {2, 0, 0, 0, 5, 0};
    EXPECT_EQ(KDB_FindRec(file(kFeeFile), kFeeKey, key, r.data()), 0);
    KDB_LKISAM(direct_, kLockOff);
  }
  EXPECT_EQ(GetFee(2, 5), 190);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ManagedCareImport, ChoosingTheSchedule) {
  // The first 40 codes that are no charges decide whether a schedule is in use: code 1 is a
  // charge, so codes 2 ... 41 are sampled.
  addCode(code(1), 1, PracticeProcedureRecord::kNotTreatment);
  addCodes(45, 2);
  nameSchedule(1, "OFFICE");
  addFee(1, 2, 500);   // schedule 2: only the charge has a fee -> free
  addFee(41, 3, 500);  // schedule 3: the 40th sampled code -> in use
  nameSchedule(4, "OTHER");
  addFee(42, 5, 500);  // beyond the sample -> free
  EXPECT_EQ(ChooseFeeSchedule(kPlanId), 2);
  addFee(2, 2, 100);
  EXPECT_EQ(ChooseFeeSchedule(kPlanId), 5);
  // A schedule named with the plan id comes first, wherever it is.
  nameSchedule(700, kPlanId);
  ResetFeeScheduleNames();
  EXPECT_EQ(ChooseFeeSchedule(kPlanId), 700);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ManagedCareImport, NoFreeScheduleLeavesThePlanAlone) {
  addCodes(3);
  for (int n = 1; n <= 999; ++n) addFee(1, n, 100 + n);  // every schedule in use
  const ManagedCareImportResult added = import();
  EXPECT_EQ(added.code, 1);
  EXPECT_EQ(added.schedule, 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "HVLINK.EXE");
  EXPECT_EQ(ui.messages[0].text,
            "All available FeeSchedule have been used.\nThis Manged Care plan cannot be added.");
  PracticePlanRecord r;
  EXPECT_FALSE(findPlan(kPlanId, r));

  const std::int32_t plan = addExistingPlan(kPlanId, 12);
  EXPECT_EQ(import().code, 3);
  ASSERT_TRUE(findPlan(kPlanId, r));
  EXPECT_EQ(r.feeScheduleNumber(), 12);
  EXPECT_EQ(r.carrierName(), "Carrier");  // not rewritten
  EXPECT_EQ(r.planNumber(), plan);
  EXPECT_EQ(fees(1).size(), 1u);  // no schedule was touched
}

TEST_F(ManagedCareImport, NewPlan) {
  addCodes(6);
  addCode("D2000", 20, PracticeProcedureRecord::kNotTreatment);
  addCode("D2001", 21, 0, /*retired=*/1);
  nameSchedule(1, "OFFICE");
  for (int i : {1, 2, 3, 4, 20, 21}) addFee(i, 1, 1000 * i);
  addFee(5, 2, 4000);  // UCR
  // Schedule 2 is named, 3 has fees (in use): the plan gets schedule 4.
  nameSchedule(2, "UCR");
  addFee(1, 3, 1);
  addFee(20, 4, 77);  // a charge: no sign of use, and left alone
  addLine("1002", "15");
  addLine("1003", "80%UC");
  addLine("1005", "50%UC");
  addLine("9999", "10");
  addLine("1001", "5", "", "AB");
  addLine("1004", "1", "", "", "MC00043");  // another plan's line: ignored
  addCode("01001.AB", 30);                  // found in the "0" form

  const ManagedCareImportResult result = import();
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.schedule, 4);
  EXPECT_EQ(rejected.entries(), (std::vector<std::string>{"9999"}));
  // Base fees of the office schedule, then the co-pays: 1002 -> 1500; 1003 has no UCR fee ->
  // deleted; 1005 -> 50 % of 4000; 01001.AB -> 500 (procedure 30).
  EXPECT_EQ(fees(4), (std::map<int, std::int32_t>{
                         {1, 1000}, {2, 1500}, {4, 4000}, {5, 2000}, {20, 77}, {30, 500}}));
  EXPECT_EQ(storedName(4), kPlanId);

  PracticePlanRecord r;
  ASSERT_TRUE(findPlan(kPlanId, r));
  EXPECT_EQ(r.carrierName(), "Pebbleford Dental Network Of Th");  // 31 characters
  EXPECT_EQ(r.groupPlanName(), "Brightsmile Senior Care");
  EXPECT_EQ(r.streetAddress(), "P.O. Box 1200");
  EXPECT_EQ(r.address2(), "Suite 4");
  EXPECT_EQ(r.city(), "North Fenwick");
  EXPECT_EQ(r.state(), "OR");
  EXPECT_EQ(r.zip(), "97001-1234");
  EXPECT_EQ(r.administratorPhone(), "555-010-3030");
  EXPECT_EQ(r.groupNumber(), "BSC-77");
  EXPECT_EQ(r.telephone(), "5550102020");
  EXPECT_EQ(r.halvicPlanNumber(), kPlanId);
  EXPECT_EQ(r.addedByInterface(), 1);
  EXPECT_EQ(r.benefitYearStartMonth(), 0);
  EXPECT_EQ(r.importDate(), KVR_SysDate());
  EXPECT_EQ(r.planNumberCopy(), r.planNumber());
  EXPECT_EQ(r.feeScheduleNumber(), 4);

  const std::vector<PracticeCoverageRecord> cover = coverage(r.planNumber());
  ASSERT_EQ(cover.size(), 1u);
  EXPECT_EQ(cover[0].name(), "All Codes");
  EXPECT_EQ(cover[0].firstCode(), "D00000");
  EXPECT_EQ(cover[0].lastCode(), "D99999");
  EXPECT_EQ(cover[0].percent(), 0);
  EXPECT_EQ(cover[0].deductibleType(), 255);
  EXPECT_TRUE(ui.messages.empty());

  // Imported again: the same schedule, found by its name; updated, no second coverage.
  request.plan.setPlanName("BRIGHTSMILE GOLD");
  const ManagedCareImportResult again = import();
  EXPECT_EQ(again.code, 4);
  EXPECT_EQ(again.schedule, 4);
  ASSERT_TRUE(findPlan(kPlanId, r));
  EXPECT_EQ(r.groupPlanName(), "Brightsmile Gold");
  EXPECT_EQ(r.feeScheduleNumber(), 4);
  EXPECT_EQ(coverage(r.planNumber()).size(), 1u);
}

TEST_F(ManagedCareImport, CodeFormsAndBatchMode) {
  addCodes(2);
  addLine("1001", "10");
  // Batch mode adds no plan: result 2, and no plan record.
  EXPECT_EQ(import(false, /*batch=*/true).code, 2);
  PracticePlanRecord r;
  EXPECT_FALSE(findPlan(kPlanId, r));
  // The "0" form: the coverage record's range follows it.
  EXPECT_EQ(import(false, false, /*d_codes=*/false).code, 2);
  ASSERT_TRUE(findPlan(kPlanId, r));
  const std::vector<PracticeCoverageRecord> cover = coverage(r.planNumber());
  ASSERT_EQ(cover.size(), 1u);
  EXPECT_EQ(cover[0].firstCode(), "000000");
  EXPECT_EQ(cover[0].lastCode(), "999999");
  // Batch mode updates a plan the practice system holds.
  EXPECT_EQ(import(false, true).code, 4);
}

TEST_F(ManagedCareImport, LabFees) {
  addCodes(1);
  struct Case {
    int option;
    char paid_by;
    const char* lab;
    const char* copay;
    std::int32_t want;
  };
  for (const Case& c :
       {Case{1, 'P', "5", "15", 2000}, Case{0, 'P', "5", "15", 1500}, Case{1, 'L', "5", "15", 1500},
        Case{1, 'P', "abc", "15", 1500}, Case{1, 'P', " 2.50 ", "15", 1750},
        Case{1, 'P', "-20", "15", 0}, Case{1, 'P', "5", "N/C", 0}}) {
    setInt(request.patient_lab_fee, c.option);
    clearLines();
    plan::FeeLineRecord& l = addLine("1001", c.copay);
    l.setLabPaidBy(std::string(1, c.paid_by));
    l.setLabFee(c.lab);
    ASSERT_LE(import().code, 4);
    EXPECT_EQ(GetFee(1, 1), c.want) << c.option << c.paid_by << c.lab << "/" << c.copay;
  }
}

TEST_F(ManagedCareImport, MissingCodesScheduleZeroKeepsOnlyTheCoPays) {
  addCodes(4);
  for (int i : {1, 2, 4}) addFee(i, 1, 1000);  // the office has no fee for code 3
  nameSchedule(7, kPlanId);
  for (int i = 1; i <= 4; ++i) addFee(i, 7, 2500);  // left from an earlier import
  setInt(request.missing_codes_schedule, 0);
  addLine("1002", "12");
  EXPECT_EQ(import().schedule, 7);
  EXPECT_EQ(fees(7), (std::map<int, std::int32_t>{{2, 1200}}));
}

TEST_F(ManagedCareImport, PaymentTableMcAgainstMcas) {
  addCodes(5);
  nameSchedule(1, "OFFICE");
  const std::int32_t plan = addExistingPlan(kPlanId, 0);
  addPayment(plan, code(1), 500);  // not in the request: goes
  addPayment(plan, code(2), 700);  // in the request with another amount: rewritten
  addPayment(plan, code(3), 900);  // same amount: kept as it is
  addPayment(plan, "D7777", 100);  // no such procedure code: never touched
  const std::int32_t other = addExistingPlan("MC00099", 0);
  addPayment(other, code(1), 300);  // another plan's table
  addLine("1003", "10", "9");
  addLine("1002", "10", "8.00");
  addLine("1004", "10", "0");
  addLine("1005", "10", "2", "AB");
  addLine("1002", "10", "8.50");
  addCode("D1005.AB", 55);

  // MCAS: fees carry the supplemental amount; the table holds exactly the supplemental
  // payments (a later line of the same code wins).
  EXPECT_EQ(import(/*supplemental=*/true).code, 4);
  EXPECT_EQ(payments(plan),
            (std::map<std::string, std::int32_t>{
                {code(2), 850}, {code(3), 900}, {"D1005.AB", 200}, {"D7777", 100}}));
  EXPECT_EQ(GetFee(3, 2), 1900);
  EXPECT_EQ(GetFee(2, 2), 1850);
  EXPECT_EQ(GetFee(4, 2), 1000);
  EXPECT_EQ(GetFee(55, 2), 1200);
  PracticePaymentRecord kept;
  ASSERT_EQ(KDB_FindRec(file(kPaymentFile), kPaymentKey, test::PaymentKey(plan, code(2)).data(),
                        kept.data()),
            0);
  EXPECT_EQ(kept.officeFlag(), 1);  // a rewrite keeps the office's mark

  // MC: every payment of a known code goes, and the fees are the plain co-pays.
  EXPECT_EQ(import().code, 4);
  EXPECT_EQ(payments(plan), (std::map<std::string, std::int32_t>{{"D7777", 100}}));
  EXPECT_EQ(GetFee(3, 2), 1000);
  EXPECT_EQ(payments(other), (std::map<std::string, std::int32_t>{{code(1), 300}}));
  EXPECT_TRUE(ui.messages.empty());
}

// A code the office keeps in the other form ("0" while the codes are "D"): its supplemental
// payment is kept under the code found, so the next import finds it again, changes it and
// answers 4 (it once added a payment no import saw, and the next add failed on its key).
TEST_F(ManagedCareImport, SupplementalPaymentOfACodeInTheOtherForm) {
  addCode("01001", 7);
  const std::int32_t plan = addExistingPlan(kPlanId, 0);
  plan::FeeLineRecord& l = addLine("1001", "10", "3");
  EXPECT_EQ(import(/*supplemental=*/true).code, 4);
  EXPECT_EQ(payments(plan), (std::map<std::string, std::int32_t>{{"01001", 300}}));
  l.setSupplementalPayment("4");
  EXPECT_EQ(import(/*supplemental=*/true).code, 4);
  EXPECT_EQ(payments(plan), (std::map<std::string, std::int32_t>{{"01001", 400}}));
  EXPECT_EQ(import().code, 4);
  EXPECT_TRUE(payments(plan).empty());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ManagedCareImport, ReAssociate) {
  addCodes(2);
  nameSchedule(1, "OFFICE");
  addFee(1, 1, 100);
  addLine("1001", "10");
  const std::int32_t plan = addExistingPlan(kPlanId, 1);
  EXPECT_EQ(import().code, 4);
  PracticePlanRecord r;
  ASSERT_TRUE(findPlan(kPlanId, r));
  EXPECT_EQ(r.feeScheduleNumber(), 1);  // kept
  EXPECT_EQ(r.benefitYearStartMonth(), 7);
  EXPECT_EQ(r.addedByInterface(), 0);  // left alone on update
  EXPECT_EQ(r.planNumberCopy(), plan);
  EXPECT_EQ(storedName(2), kPlanId);  // the plan's own schedule was filled all the same
  EXPECT_EQ(GetFee(1, 2), 1000);
  EXPECT_EQ(GetFee(1, 1), 100);  // the office's schedule untouched
  setInt(request.reassociate, 1);
  EXPECT_EQ(import().code, 4);
  ASSERT_TRUE(findPlan(kPlanId, r));
  EXPECT_EQ(r.feeScheduleNumber(), 2);
}

// Another workstation holds the plan record and the person gives up: the re-import fails
// before the plan's schedule or any other fee is touched.
TEST_F(ManagedCareImport, AHeldPlanRecordLeavesItsScheduleAlone) {
  addCodes(3);
  nameSchedule(1, "OFFICE");
  for (int i = 1; i <= 3; ++i) addFee(i, 1, 5500);
  nameSchedule(4, kPlanId);
  for (int i = 1; i <= 3; ++i) addFee(i, 4, 1500);
  addExistingPlan(kPlanId, 4);
  addLine("1001", "10");
  const std::map<int, std::int32_t> before = fees(4);

  test::LockHolder holder(db, {"268", "275", kPlanId, "--seconds", "600"});
  ASSERT_TRUE(holder.ready());
  ui.answers = {Answer::Cancel};  // give up at the record-locked question
  for (bool batch : {false, true}) {
    ResetFeeScheduleNames();
    EXPECT_EQ(import(false, batch).code, 1) << batch;
    EXPECT_EQ(fees(4), before) << batch;
    EXPECT_EQ(fees(1).size(), 3u) << batch;
    EXPECT_EQ(storedName(4), kPlanId) << batch;
    ui.answers = {Answer::Cancel};
  }
  holder.stop();
  EXPECT_EQ(import().code, 4);
  EXPECT_EQ(fees(4), (std::map<int, std::int32_t>{{1, 1000}, {2, 5500}, {3, 5500}}));
}

TEST_F(ManagedCareImport, BadRequestsWriteNothing) {
  addCodes(1);
  addLine("1001", "10", "", "", "       ");
  for (const std::string& id : {std::string("       "), std::string("\0ABC", 4)}) {
    std::memcpy(request.plan.bytes, id.data(), id.size());
    EXPECT_EQ(import().code, 1) << id;
  }
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_TRUE(fees(1).empty());
  EXPECT_EQ(storedName(1), "<none>");
  // Neither fees nor names on file: the first schedule is free for a real plan.
  request.plan.setHalvicPlanNumber("ABC");
  EXPECT_EQ(import().code, 2);
  EXPECT_EQ(storedName(1), "ABC");
}

TEST_F(ManagedCareImport, TheRequestIsReadWholeOrNotAtAll) {
  addCodes(1);
  addLine("1001", "10");
  const std::string path = exchange::InterfaceFilePath(exchange::PlanKind::ManagedCare);
  const std::string bytes(reinterpret_cast<const char*>(&request), sizeof request);
  test::writeFile(path, bytes.substr(0, 40041));
  EXPECT_EQ(RunManagedCareImport({}, rejected).code, 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "File not written to Buffer!");
  PracticePlanRecord r;
  EXPECT_FALSE(findPlan(kPlanId, r));
  test::writeFile(path, bytes);
  EXPECT_EQ(RunManagedCareImport({}, rejected).code, 2);
  EXPECT_TRUE(findPlan(kPlanId, r));
  EXPECT_EQ(ui.messages.size(), 1u);
}

}  // namespace
}  // namespace halv::link
