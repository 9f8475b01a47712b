// The insurance import: the field rules (tables), and whole imports into a practice database
// of this process: add, update, the 90-day rule, batch mode, blank numbers, the code forms,
// locked records held by a second session, and unreadable requests.
#include "link/core/insurance_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "import_request.h"
#include "link/core/import_values.h"
#include "link/core/practice_db.h"
#include "practice_fixture.h"

namespace halv::link {
namespace {

using practice::PracticeCoverageRecord;
using practice::PracticeEmployerRecord;
using practice::PracticePaymentRecord;
using practice::PracticePlanRecord;
using test::MakeRequest;
using test::SetBenefitText;

// ---- the field rules -------------------------------------------------------------------------

TEST(ImportRules, BenefitYearStartMonth) {
  // G, J and Q fit a run of letters from F for January to Q for December. R and S share May with
  // J, T stands apart as September, and A, U, a blank or a zero byte give January.
  const std::pair<char, int> cases[] = {{'G', 2}, {'J', 5}, {'Q', 12}, {'R', 5}, {'S', 5}, {'T', 9},
                                        {'A', 1}, {'F', 1}, {'U', 1},  {' ', 1}, {'\0', 1}};
  for (auto [code, month] : cases) EXPECT_EQ(BenefitYearStartMonth(code), month) << code;
}

// The codes are listed with crowns before orthodontic, while the wanted percentages have
// orthodontic before crowns. Keep the two orders apart when adding a row.
struct PercentCase {
  char prev, basic, major, crowns, ortho;
  const char* none_text;  // the text of every percentage position
  CoveragePercentages want;
};

// A code's percentage depends on its position: '3' is 77 for preventive but 131 for major. The
// crowns code can point to another category: 'B' gives the major 50 in the first row, 'S' the
// basic 131 in the last. The text counts for some codes only: beside '1', "none" turns 100 and 80
// into 0 and "NOT COVERED" changes nothing, while 'Y' stays 180 beside "NONE".
TEST(ImportRules, Percentages) {
  // want: preventive, basic, major, orthodontic, crowns
  const PercentCase cases[] = {
      {'A', 'Q', 'G', 'B', 'K', "", {20, 100, 50, 70, 50}},
      {'R', 'Z', 'W', 'Q', 'R', "", {125, 200, 150, 100, 200}},
      {'3', '5', '3', 'T', '4', "", {77, 67, 131, 131, 67}},
      {'4', '6', 'X', 'C', 'Z', "", {131, 10, 175, 37, 175}},
      {'1', '1', '1', '1', '1', "NOT COVERED", {100, 80, 50, 80, 50}},
      {'1', '1', '1', '1', '2', "none", {0, 0, 0, 0, 0}},
      {'Y', '4', '9', 'S', 'Q', "NONE", {180, 131, 0, 100, 131}},
  };
  for (const PercentCase& c : cases) {
    auto r = MakeRequest("1000001");
    r->plan.employer.setBenefitCode(11, c.prev);
    r->plan.employer.setBenefitCode(13, c.basic);
    r->plan.employer.setBenefitCode(15, c.major);
    r->plan.employer.setBenefitCode(18, c.crowns);
    r->plan.employer.setBenefitCode(32, c.ortho);
    // Crowns, at position 18, get no text here, yet in the "none" row they come out as 0 together
    // with major.
    for (int p : {11, 13, 15, 32}) SetBenefitText(*r, p, c.none_text);
    const CoveragePercentages got = PercentagesOf(*r);
    const std::string trace =
        std::string{c.prev, c.basic, c.major, c.crowns, c.ortho} + " " + c.none_text;
    SCOPED_TRACE(trace);
    EXPECT_EQ(got.preventive, c.want.preventive);
    EXPECT_EQ(got.basic, c.want.basic);
    EXPECT_EQ(got.major, c.want.major);
    EXPECT_EQ(got.orthodontic, c.want.orthodontic);
    EXPECT_EQ(got.crowns, c.want.crowns);
  }
}

struct DeductibleCase {
  const char* text;
  char code;
  Deductibles want;
};

// The text is split at its first comma: the individual amount stands before it, the family amount
// after it. The code chooses which of the three slots receive them and may add fixed amounts of
// its own, such as the two 2500 that 'l' gives with no text at all. In "1,000,2,000" the
// individual part is "1", so 100 cents, and the rest, "000,2,000", reads as 2000 dollars.
TEST(ImportRules, Deductibles) {
  const DeductibleCase cases[] = {
      {"50", 'A', {{5000, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"50,150", 'E', {{5000, 5000, 5000}, {0, 0, 0}, {15000, 15000, 15000}}},
      {"50,150", '0', {{5000, 0, 2500}, {0, 0, 0}, {15000, 0, 0}}},
      {"25", 'C', {{0, 2500, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"100,300", 'O', {{0, 0, 0}, {0, 0, 10000}, {30000, 0, 0}}},
      {"75", 'c', {{0, 0, 7500}, {10000, 10000, 0}, {0, 0, 0}}},
      {"75,", 'a', {{0, 0, 5000}, {7500, 0, 0}, {0, 0, 0}}},
      {"50,100", 'j', {{5000, 0, 5000}, {0, 5000, 0}, {10000, 0, 10000}}},
      {"NOT AVAILABLE,150", 'E', {{0, 0, 0}, {0, 0, 0}, {15000, 15000, 15000}}},
      {" 50,150", 'A', {{0, 0, 0}, {0, 0, 0}, {15000, 0, 0}}},  // leading blank: not a digit
      {"", 'l', {{0, 0, 0}, {2500, 2500, 0}, {0, 0, 0}}},
      {"100,1,500", 'A', {{10000, 0, 0}, {0, 0, 0}, {150000, 0, 0}}},  // the money rules drop ","
      {"1,000,2,000", 'A', {{100, 0, 0}, {0, 0, 0}, {200000, 0, 0}}},
  };
  for (const DeductibleCase& c : cases) {
    const Deductibles d = DeductiblesOf(c.text, c.code);
    SCOPED_TRACE(std::string(c.text) + " / " + c.code);
    // The letter and index in a failure name the list and the slot, so "L2" is the third lifetime
    // amount.
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(d.individual[t], c.want.individual[t]) << "I" << t;
      EXPECT_EQ(d.lifetime[t], c.want.lifetime[t]) << "L" << t;
      EXPECT_EQ(d.family[t], c.want.family[t]) << "F" << t;
    }
  }
}

// LeadingAmount reads dollars and returns cents; FeeCents reads digits that are cents already, so
// "0012500" is 125 dollars. For both, -1 means there is no usable amount. It has to stay distinct
// from 0, because a maximum of "0" is written on an update and an unreadable one is passed over.
TEST(ImportRules, AmountsAndFees) {
  EXPECT_EQ(LeadingAmount("1500,3000"), 150000);
  EXPECT_EQ(LeadingAmount("1,500"), 100);  // the part before the first comma
  EXPECT_EQ(LeadingAmount("CONVERSION NOT AVAILABLE"), -1);
  EXPECT_EQ(LeadingAmount(""), -1);
  EXPECT_EQ(LeadingAmount("12a"), -1);
  EXPECT_EQ(FeeCents("0012500"), 12500);
  EXPECT_EQ(FeeCents("7"), 7);
  for (const char* skipped : {"", "NOT AVL", "UCR", " 012500", "12.50", "00125x"})
    EXPECT_EQ(FeeCents(skipped), -1) << skipped;
}

// ---- whole imports ----------------------------------------------------------------------------

class ImportTest : public test::PracticeTest {
 protected:
  void SetUp() override {
    test::PracticeTest::SetUp();
    {
      const auto s = session();
      const auto codes = open(s, 1);
      // The office knows three codes in the D form and one in the zero form. The gaps matter: 9999
      // is in neither form and 0150 has no zero form, which is what the tests of rejected codes
      // rely on.
      for (const char* code : {"D0120", "D0150", "D1110", "00120"}) {
        practice::PracticeProcedureRecord p;
        p.setCode(code);
        p.setDescription("Sample procedure");
        p.setProcedureNumber(++procedures);
        ASSERT_EQ(practice::KDB_AddRec(codes, p.data()), 0);
      }
      // The set-up session ends before the link opens its own, so the imports meet no record still
      // held from here.
      practice::KDB_EndSession(s);
    }
    // ImportInsurancePlan is called directly and works through the link's session, so that session
    // must be open, with its files, before a test body runs.
    ASSERT_EQ(DbStartSession(), 0);
    ASSERT_TRUE(DbOpenChecked(kSlotAccessMode));
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the link's session ends before the base fixture
    // goes.
    DbEndSession();
    test::PracticeTest::TearDown();
  }

  // Hands over a request held in memory, so these tests pass by the request file that
  // RunInsuranceImport reads.
  int Import(const exchange::InsuranceRequest& r, bool batch = false, bool d_codes = true) {
    return ImportInsurancePlan(r, {.batch = batch, .d_codes = d_codes}, rejected);
  }

  // Every plan record with this Halvic number.
  std::vector<PracticePlanRecord> Plans(std::string_view halvic) {
    std::vector<PracticePlanRecord> out;
    const auto s = session();
    const auto plans = open(s, 268);
    PracticePlanRecord r;
    // Walks the whole file by plan number and compares in memory, instead of looking up the Halvic
    // number. That way a second plan with the same number shows up, and plans with a blank number
    // can be listed too.
    for (int rc = practice::KDB_FirstRec(plans, 269, r.data()); rc == 0;
         rc = practice::KDB_NextRec(plans, 269, r.data()))
      if (r.halvicPlanNumber() == halvic) out.push_back(r);
    practice::KDB_EndSession(s);
    return out;
  }
  // Reads the records whose key begins with the plan number, in key order, through a session of
  // its own, so the result shows what is on file and not what the importing session holds.
  template <class Record>
  std::vector<Record> Set(int file, int key, std::int32_t plan_number) {
    std::vector<Record> out;
    const auto s = session();
    const auto h = open(s, file);
    Record r;
    const auto prefix = test::Int32Key(plan_number);
    // The 4 is the length of the key prefix, one int32. The call also fills r with the first
    // record of the set, and a handle of 0 means there is none.
    const auto set = practice::KDB_StartSet(h, key, 0, prefix.data(), r.data(), 4);
    if (set != 0) {
      // The first record came with StartSet, so it is stored before the loop asks for the next;
      // otherwise each list would lack its first entry.
      out.push_back(r);
      while (practice::KDB_NextRecInSet(set, r.data()) == 0) out.push_back(r);
    }
    practice::KDB_EndSession(s);
    return out;
  }
  std::vector<PracticeCoverageRecord> Coverage(std::int32_t plan) {
    return Set<PracticeCoverageRecord>(34, 35, plan);
  }
  // The key holds the procedure code after the plan number, so payments come back in code order
  // and the tests may address them by index.
  std::vector<PracticePaymentRecord> Payments(std::int32_t plan) {
    return Set<PracticePaymentRecord>(68, 69, plan);
  }
  // Changes one record found by `key` in a session of its own.
  template <class Record, class Change>
  void Rewrite(int file, int key, const std::vector<unsigned char>& value, Change change) {
    const auto s = session();
    const auto h = open(s, file);
    Record r;
    // The record is read whole before the change, so fields the callback does not touch are
    // written back with their old values.
    ASSERT_EQ(practice::KDB_FindRec(h, key, value.data(), r.data()), 0);
    change(r);
    ASSERT_EQ(practice::KDB_WriteRec(h, r.data()), 0);
    practice::KDB_EndSession(s);
  }

  // Records the messages an import shows and supplies the answers to its questions, so no test
  // waits for a user.
  test::RecordingUi ui;
  // Receives the procedure codes an import could not find at the office.
  RejectedCodes rejected;
  int procedures = 0;
};

TEST_F(ImportTest, NewPlanGetsEveryFieldItsEmployerCategoriesAndPayments) {
  // Five fee lines that should leave two payments: one plain, one with text for an amount, one
  // with a leading blank, one of an unknown code, and one whose code already has its "D".
  auto r = MakeRequest("1000001", {{"0120", "0012500"},
                                   {"0150", "NOT AVL"},
                                   {"1110", " 004000"},
                                   {"9999", "0001000"},
                                   {"D1110", "0004500"}});
  ASSERT_EQ(Import(*r), kResultAdded);
  const auto plans = Plans("1000001");
  ASSERT_EQ(plans.size(), 1u);
  const PracticePlanRecord& p = plans[0];
  EXPECT_NE(p.planNumber(), 0);
  EXPECT_EQ(p.planNumberCopy(), p.planNumber());
  // The carrier's name and address come from the request's mail-to fields, the group plan's name
  // from the employer name. "P.O." keeps both capitals here, although TitleCase alone turns "p.o."
  // into "P.o.".
  EXPECT_EQ(p.carrierName(), "Acme Dental Plan");
  EXPECT_EQ(p.groupPlanName(), "Harborview Tool Works");
  EXPECT_EQ(p.streetAddress(), "P.O. Box 12");
  EXPECT_EQ(p.city(), "Salem");
  EXPECT_EQ(p.state(), "OR");
  EXPECT_EQ(p.zip(), "97301");
  EXPECT_EQ(p.groupNumber(), "HTW-0000");
  // Area code and number are joined and the hyphen dropped: "800" and "555-0199" become ten
  // digits. The payer id loses its outer blanks.
  EXPECT_EQ(p.telephone(), "8005550199");
  EXPECT_EQ(p.payerId(), "6123");
  EXPECT_EQ(p.benefitYearStartMonth(), 5);
  EXPECT_EQ(p.addedByInterface(), 1);
  EXPECT_EQ(p.importDate(), Today());
  // Only the part before the comma of "1500,3000" is the annual maximum, stored in cents.
  EXPECT_EQ(p.annualMaximum(), 150000);
  EXPECT_EQ(p.feeScheduleNumber(), 0);
  // Code 'E' with the text "50,150" fills all three slots with 5000 for the individual and 15000
  // for the family, and leaves the lifetime amounts at 0.
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(p.individualDeductible(t), 5000);
    EXPECT_EQ(p.familyDeductible(t), 15000);
    EXPECT_EQ(p.lifetimeDeductible(t), 0);
  }

  const auto s = session();
  const auto employers = open(s, 36);
  PracticeEmployerRecord e;
  // The employer key is five bytes: a leading byte, zero here, then the employer number from byte
  // 1. The plan record holds just that number, so the link between the two records is tested as
  // well.
  std::vector<unsigned char> key(5, 0);
  practice::PutInt32(key.data() + 1, p.employerNumber());
  ASSERT_EQ(practice::KDB_FindRec(employers, 37, key.data(), e.data()), 0);
  practice::KDB_EndSession(s);
  EXPECT_EQ(e.name(), "Harborview Tool Works");
  EXPECT_EQ(e.address1(), "12 Quarry Rd");
  EXPECT_EQ(e.address2(), "Suite 4B");
  EXPECT_EQ(e.city(), "Millbrook");
  EXPECT_EQ(e.state(), "OR");
  EXPECT_EQ(e.zip(), "97001");
  EXPECT_EQ(e.telephone(), "5035550101");

  const auto coverage = Coverage(p.planNumber());
  ASSERT_EQ(coverage.size(), 11u);
  // The three request percentages spread over the categories: preventive 100, basic 80 and major
  // 50. Crowns take 50 because their code 'A' makes them major; orthodontics have a code of their
  // own.
  const std::pair<const char*, int> expected[] = {
      {"Diag/Preventive", 100}, {"Basic Restor", 80},   {"Crowns", 50},
      {"Restorative", 80},      {"Endodontics", 80},    {"Periodontics", 80},
      {"Prostho, remov", 50},   {"Prostho, fixed", 50}, {"Oral Surgery", 80},
      {"Orthodontics", 50},     {"General Service", 80}};
  for (const auto& [name, percent] : expected) {
    auto it = std::find_if(coverage.begin(), coverage.end(),
                           [&name = name](const auto& c) { return c.name() == name; });
    ASSERT_NE(it, coverage.end()) << name;
    EXPECT_EQ(it->percent(), percent) << name;
    // Preventive and orthodontic categories have their own deductible types, 1 and 2; the other
    // nine share type 0.
    const int type = std::string_view(name) == "Diag/Preventive" ? 1
                     : std::string_view(name) == "Orthodontics"  ? 2
                                                                 : 0;
    EXPECT_EQ(it->deductibleType(), type) << name;
  }
  auto ortho = std::find_if(coverage.begin(), coverage.end(),
                            [](const auto& c) { return c.name() == "Orthodontics"; });
  EXPECT_EQ(ortho->firstCode(), "D8000");
  EXPECT_EQ(ortho->lastCode(), "D8999");

  // Payments: known codes only; texts and amounts with leading blanks are skipped; a field
  // that already carries its "D" is taken as its digits.
  const auto payments = Payments(p.planNumber());
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0].code(), "D0120");
  EXPECT_EQ(payments[0].amount(), 12500);
  EXPECT_EQ(payments[0].date(), Today());
  EXPECT_EQ(payments[1].code(), "D1110");
  EXPECT_EQ(payments[1].amount(), 4500);
  // Only the unknown code is reported, in the form the request gave it. Lines dropped for their
  // amount, such as 0150, do not appear.
  EXPECT_EQ(rejected.entries(), std::vector<std::string>{"9999"});
}

// An update keeps the plan number, the fee schedule and the type the office gave a category, but
// rebuilds the list of categories, so one the office added itself is gone afterwards.
TEST_F(ImportTest, SecondImportUpdatesKeepsOfficeChoicesAndAddsNoSecondCategories) {
  auto r = MakeRequest("1000002", {{"0120", "0012500"}});
  ASSERT_EQ(Import(*r), kResultAdded);
  const std::int32_t number = Plans("1000002").at(0).planNumber();
  // The office's own changes: a fee schedule, a deductible type, a category of its own.
  Rewrite<PracticePlanRecord>(268, 269, test::Int32Key(number), [](PracticePlanRecord& p) {
    p.setFeeScheduleNumber(2);
    // Set to 0 so that an update writing the flag again, as the first import did, would be
    // noticed.
    p.setAddedByInterface(0);
  });
  {
    const auto s = session();
    const auto h = open(s, 34);
    PracticeCoverageRecord c;
    const auto prefix = test::Int32Key(number);
    // The loop has no end condition: it stops at "Crowns", or the assertion on the next record
    // fails if that category is missing.
    for (auto set = practice::KDB_StartSet(h, 35, 0, prefix.data(), c.data(), 4);;) {
      if (c.name() == "Crowns") {
        c.setDeductibleType(1);
        ASSERT_EQ(practice::KDB_WriteRec(h, c.data()), 0);
        break;
      }
      ASSERT_EQ(practice::KDB_NextRecInSet(set, c.data()), 0);
    }
    PracticeCoverageRecord own;
    own.setPlanNumber(number);
    own.setFirstCode("D9940");
    own.setLastCode("D9949");
    own.setName("Night Guards");
    ASSERT_EQ(practice::KDB_AddRec(h, own.data()), 0);
    practice::KDB_EndSession(s);
  }
  r->plan.employer.setMailToName("BAYSIDE BENEFITS");
  SetBenefitText(*r, 2, "NOT AVAILABLE");  // the maximum stays as it was
  ASSERT_EQ(Import(*r), kResultUpdated);
  EXPECT_EQ(Plans("1000002").at(0).annualMaximum(), 150000);
  SetBenefitText(*r, 2, "0");  // a maximum that went to $0 is written
  ASSERT_EQ(Import(*r), kResultUpdated);
  EXPECT_EQ(Plans("1000002").at(0).annualMaximum(), 0);
  // Brings the maximum back to 1500 dollars, which the checks below expect.
  SetBenefitText(*r, 2, "1500,3000");
  ASSERT_EQ(Import(*r), kResultUpdated);

  const auto plans = Plans("1000002");
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].planNumber(), number);
  EXPECT_EQ(plans[0].carrierName(), "Bayside Benefits");
  EXPECT_EQ(plans[0].feeScheduleNumber(), 2);
  EXPECT_EQ(plans[0].addedByInterface(), 0);
  EXPECT_EQ(plans[0].annualMaximum(), 150000);
  const auto coverage = Coverage(number);
  ASSERT_EQ(coverage.size(), 11u);
  for (const auto& c : coverage) {
    EXPECT_NE(c.name(), "Night Guards");
    if (c.name() == "Crowns") {
      EXPECT_EQ(c.deductibleType(), 1);
    }
  }
  // The payment was written today by the first import, and three updates with the same fee must
  // not add another beside it.
  EXPECT_EQ(Payments(number).size(), 1u);
}

TEST_F(ImportTest, UpdateRewritesOnlyPaymentsOlderThanNinetyDays) {
  auto r = MakeRequest("1000003", {{"0120", "0012500"}, {"0150", "0009000"}});
  ASSERT_EQ(Import(*r), kResultAdded);
  const std::int32_t number = Plans("1000003").at(0).planNumber();
  const std::int32_t today = Today();
  Rewrite<PracticePaymentRecord>(68, 69, test::PaymentKey(number, "D0120"), [&](auto& p) {
    p.setAmount(100);
    // The limit is tested from both sides: at 90 days the amount of 100 must stay, at 91 days it
    // must give way to 9500 with today's date.
    p.setDate(DaysBefore(today, 90));  // exactly 90 days: recent enough to keep
  });
  Rewrite<PracticePaymentRecord>(68, 69, test::PaymentKey(number, "D0150"), [&](auto& p) {
    p.setAmount(100);
    p.setDate(DaysBefore(today, 91));
    // A field the request knows nothing of. That it is still 7 afterwards shows the old payment
    // was changed in place and not replaced by a new record.
    p.setOfficeFlag(7);
  });
  // The third code has no payment yet, so it is added whatever the age of the others.
  auto update =
      MakeRequest("1000003", {{"0120", "0013000"}, {"0150", "0009500"}, {"1110", "0005000"}});
  ASSERT_EQ(Import(*update), kResultUpdated);
  const auto payments = Payments(number);
  ASSERT_EQ(payments.size(), 3u);
  EXPECT_EQ(payments[0].amount(), 100);
  EXPECT_EQ(payments[1].amount(), 9500);
  EXPECT_EQ(payments[1].date(), today);
  EXPECT_EQ(payments[1].officeFlag(), 7);
  EXPECT_EQ(payments[2].code(), "D1110");
}

TEST_F(ImportTest, BatchModeUpdatesOnlyWhatThePracticeSystemHolds) {
  auto r = MakeRequest("1000004");
  // In batch mode a plan that is not on file still gives the "added" result although nothing is
  // written, so the result alone does not prove that a record exists.
  EXPECT_EQ(Import(*r, /*batch=*/true), kResultAdded);
  EXPECT_TRUE(Plans("1000004").empty());
  ASSERT_EQ(Import(*r), kResultAdded);
  r->plan.employer.setEmployerName("HARBORVIEW TOOLS");
  EXPECT_EQ(Import(*r, /*batch=*/true), kResultUpdated);
  EXPECT_EQ(Plans("1000004").at(0).groupPlanName(), "Harborview Tools");
}

TEST_F(ImportTest, BlankNumberNeverTakesAPlanEnteredByHand) {
  {
    const auto s = session();
    // A plan without a Halvic number is what a look-up with a blank number would match; the import
    // must not take it over.
    addPlan(open(s, 268), "", "Hand Carrier");
    practice::KDB_EndSession(s);
  }
  // Batch mode writes nothing (result 2); single mode refuses the plan (result 1): it could
  // never be found again, and every run would add another.
  for (const std::string& blank :
       {std::string(7, '\0'), std::string(7, ' '), std::string(1, '\0') + "100000"}) {
    auto r = MakeRequest("");
    // Written straight into the record's first seven bytes, where the number stands, so that zero
    // bytes and blanks arrive exactly as listed.
    std::memcpy(r->plan.employer.bytes, blank.data(), 7);
    ui.messages.clear();
    EXPECT_EQ(Import(*r, /*batch=*/true), kResultAdded);
    EXPECT_EQ(Import(*r), kResultNotAdded);
    // Both runs came after the list was cleared, so a single message means batch mode passed over
    // the plan silently and single mode spoke once.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "HVLINK.EXE");
    EXPECT_EQ(ui.messages[0].text,
              "The insurance plan has no Halvic plan number; nothing was written.");
    const auto plans = Plans("");
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].carrierName(), "Hand Carrier");
  }
}

TEST_F(ImportTest, Cdt2FormWritesZeroCodes) {
  auto r = MakeRequest("1000005", {{"0120", "0012500"}, {"0150", "0009000"}});
  // In this form a "0" is put before the code: 0120 becomes 00120, which the office knows, and
  // 0150 becomes 00150, which it does not, so that one is rejected.
  ASSERT_EQ(Import(*r, false, /*d_codes=*/false), kResultAdded);
  const std::int32_t number = Plans("1000005").at(0).planNumber();
  const auto coverage = Coverage(number);
  ASSERT_EQ(coverage.size(), 11u);
  EXPECT_EQ(coverage[0].firstCode().substr(0, 1), "0");
  const auto payments = Payments(number);
  ASSERT_EQ(payments.size(), 1u);
  EXPECT_EQ(payments[0].code(), "00120");
  EXPECT_EQ(rejected.entries(), std::vector<std::string>{"0150"});
}

// Another session holds one record at a time: a category, a payment, then the plan itself. In the
// first two cases the plan record is free, yet it must stay unchanged, so the import has to meet
// these locks before its first write. The payment counts although it dates from today and the
// 90-day rule would leave it alone.
TEST_F(ImportTest, LockedRecordsOfAnotherSessionEndTheImportBeforeAnyWrite) {
  auto r = MakeRequest("1000006", {{"0120", "0012500"}});
  ASSERT_EQ(Import(*r), kResultAdded);
  const std::int32_t number = Plans("1000006").at(0).planNumber();
  r->plan.employer.setMailToName("CHANGED CARRIER");

  struct Case {
    int file, key;
    std::vector<unsigned char> value;
    int result;
  };
  const Case cases[] = {{34, 35, test::Int32Key(number), kResultCoverageLockedExisting},
                        {68, 69, test::PaymentKey(number, "D0120"), kResultPaymentLockedExisting},
                        {268, 275, test::HalvicKey("1000006"), kResultNotUpdated}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto holder = session();
    const auto h = open(holder, c.file);
    // Locking is switched on before the search, so that the record found next is held by this
    // session.
    practice::KDB_LKISAM(holder, practice::kLockOn);
    std::vector<unsigned char> record(500);
    ASSERT_EQ(practice::KDB_FindRec(h, c.key, c.value.data(), record.data()), 0);
    ui.answers = {Answer::Cancel};  // the plan record's lock question: give up
    EXPECT_EQ(Import(*r), c.result);
    // Ending the session releases its lock, so the next case meets only its own and the last
    // import of the test meets none.
    practice::KDB_EndSession(holder);
    EXPECT_EQ(Plans("1000006").at(0).carrierName(), "Acme Dental Plan");
    EXPECT_EQ(Coverage(number).size(), 11u);
  }
  EXPECT_EQ(Import(*r), kResultUpdated);
  EXPECT_EQ(Plans("1000006").at(0).carrierName(), "Changed Carrier");
}

TEST_F(ImportTest, UnreadableRequestGivesResultOneWithItsMessage) {
  const std::string file = world.inHome("insintf.kvr");
  // The request file does not exist yet, which gives the "not opened" message; the empty file
  // written next can be opened and gives the "not read" one.
  EXPECT_EQ(RunInsuranceImport({}, rejected), kResultNotAdded);
  test::writeFile(file, "");
  EXPECT_EQ(RunInsuranceImport({}, rejected), kResultNotAdded);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, exchange::kNotOpenedMessage);
  EXPECT_EQ(ui.messages[1].text, exchange::kNotReadMessage);

  // A leftover result, requests cut short or too long: refused, nothing written, neither for a
  // new plan nor over the plan the practice system holds.
  auto held = MakeRequest("1000007", {{"0120", "0012500"}});
  ASSERT_EQ(Import(*held), kResultAdded);
  auto r = MakeRequest("1000008", {{"0120", "0012500"}});
  // The request file is the bytes of the structure as they lie in memory, so cutting this string
  // gives a request that breaks off midway.
  const std::string whole(reinterpret_cast<const char*>(r.get()), sizeof *r);
  const std::string existing(reinterpret_cast<const char*>(held.get()), sizeof *held);
  for (const std::string& bytes :
       {std::string("2\0", 2), whole.substr(0, 300), whole.substr(0, 7263), existing.substr(0, 300),
        existing.substr(0, 7263), whole + std::string(10 << 20, ' ')}) {
    ui.messages.clear();
    test::writeFile(file, bytes);
    EXPECT_EQ(RunInsuranceImport({}, rejected), kResultNotAdded) << bytes.size();
    EXPECT_EQ(ui.messages.size(), 1u) << bytes.size();
    EXPECT_TRUE(Plans("1000008").empty()) << bytes.size();
    const auto plans = Plans("1000007");
    ASSERT_EQ(plans.size(), 1u);
    // Telephone and payer id are compared too, as a partly read request written over the held plan
    // could damage single fields while the plan itself remained.
    EXPECT_EQ(plans[0].telephone(), "8005550199") << bytes.size();
    EXPECT_EQ(plans[0].payerId(), "6123") << bytes.size();
  }
  // The same bytes at full length are accepted, so the refusals above came from the length and not
  // from the contents.
  test::writeFile(file, whole);
  EXPECT_EQ(RunInsuranceImport({}, rejected), kResultAdded);
  // One payment is right in either code form, since the office knows both D0120 and 00120.
  EXPECT_EQ(Payments(Plans("1000008").at(0).planNumber()).size(), 1u);
}

}  // namespace
}  // namespace halv::link
