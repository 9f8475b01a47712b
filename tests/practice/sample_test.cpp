// The sample practice database: what an office would have before the first import.
#include "practice/sample.h"

#include <gtest/gtest.h>

#include "practice/files.h"
#include "practice/kvrdb.h"
#include "practice_fixture.h"

namespace halv::practice {
namespace {

using test::CodeKey;
using test::HalvicKey;
using test::Int32Key;
using test::PracticeTest;

class PracticeSample : public PracticeTest {
 protected:
  // Call this before session() and open(): it closes the database, so handles taken earlier are no
  // use afterwards. d_codes picks the code form, D0120 when true and 00120 when false.
  void fill(bool d_codes) {
    KDB_CloseDataBase();
    ASSERT_EQ(FillPracticeSample(db, d_codes, &summary), "");
  }
  // Filled by fill(); its totals are then compared with what a walk through the files finds.
  PracticeSampleSummary summary;
};

TEST_F(PracticeSample, ProcedureCodesFeesAndPlans) {
  fill(true);
  EXPECT_GE(summary.procedure_codes, 300);
  EXPECT_EQ(summary.fee_schedules, 3);
  EXPECT_EQ(summary.plans, 3);
  const SessionHandle s = session();
  const FileHandle codes = open(s, kProcedureFile), fees = open(s, kFeeFile),
                   plans = open(s, kPlanFile), coverage = open(s, kCoverageFile);

  PracticeProcedureRecord code;
  ASSERT_EQ(KDB_FindRec(codes, kProcedureCodeKey, CodeKey("D0120").data(), code.data()), kKdbOk);
  EXPECT_FALSE(code.description().empty());
  int count = 0, charges = 0, retired = 0;
  for (int rc = KDB_FirstRec(codes, kProcedureCodeKey, code.data()); rc == kKdbOk;
       rc = KDB_NextRec(codes, kProcedureCodeKey, code.data())) {
    ++count;
    EXPECT_EQ(code.code().size(), 5u);
    EXPECT_EQ(code.code()[0], 'D');
    // A true comparison adds 1, so charges and retired count the matching records during the same
    // walk that counts all codes.
    charges += code.kind() == PracticeProcedureRecord::kNotTreatment;
    retired += code.retired() == 1;
  }
  EXPECT_EQ(count, summary.procedure_codes);
  EXPECT_GT(charges, 0);
  EXPECT_GT(retired, 0);

  // Schedule names, and a fee of each schedule for the check-up exam.
  std::vector<std::string> names;
  std::vector<std::int32_t> exam;
  PracticeFeeRecord f;
  for (int rc = KDB_FirstRec(fees, kFeeKey, f.data()); rc == kKdbOk;
       rc = KDB_NextRec(fees, kFeeKey, f.data())) {
    // Records with procedure number 0 carry a schedule's name, the others an amount. The key sorts
    // by procedure, then schedule, so names and exam both fill in schedule order and exam[i]
    // belongs to names[i].
    if (f.procedureNumber() == 0) names.emplace_back(f.scheduleName());
    if (f.procedureNumber() == 1) exam.push_back(f.amount());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"OFFICE", "UCR", "SENIOR"}));
  ASSERT_EQ(exam.size(), 3u);
  // By that order, SENIOR is below OFFICE, and OFFICE below UCR.
  EXPECT_LT(exam[2], exam[0]);
  EXPECT_LT(exam[0], exam[1]);

  PracticePlanRecord plan;
  ASSERT_EQ(KDB_FindRec(plans, kHalvicNumberKey, HalvicKey(kSamplePlanA).data(), plan.data()),
            kKdbOk);
  EXPECT_EQ(plan.planNumberCopy(), plan.planNumber());
  EXPECT_NE(plan.employerNumber(), 0);
  int categories = 0;
  PracticeCoverageRecord c;
  // The 4 key bytes compared are the whole plan number. KDB_StartSet already reads the first
  // record, so the loop counts before it steps: 11 categories take ten successful steps. A zero
  // handle leaves the count at 0.
  const SetHandle set =
      KDB_StartSet(coverage, kCoveragePlanKey, 0, Int32Key(plan.planNumber()).data(), c.data(), 4);
  for (int rc = set ? kKdbOk : kKdbNotFound; rc == kKdbOk; rc = KDB_NextRecInSet(set, c.data()))
    ++categories;
  EXPECT_EQ(categories, 11);
}

TEST_F(PracticeSample, TheOlderCodeForm) {
  fill(false);
  const SessionHandle s = session();
  const FileHandle codes = open(s, kProcedureFile);
  PracticeProcedureRecord code;
  EXPECT_EQ(KDB_FindRec(codes, kProcedureCodeKey, CodeKey("00120").data(), code.data()), kKdbOk);
  // The sample holds one form only, so the D code must be absent here.
  EXPECT_EQ(KDB_FindRec(codes, kProcedureCodeKey, CodeKey("D0120").data(), code.data()),
            kKdbNotFound);
}

}  // namespace
}  // namespace halv::practice
