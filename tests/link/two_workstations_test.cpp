// Two workstations importing at the same moment into one practice database: two processes,
// each with a settings home of its own pointing at the shared database, started together
// for many rounds. Whatever the order, the practice-wide lock makes the second import wait
// for the first: one plan record, eleven categories, one schedule per plan, each named
// once, and both told the truth. HALV_TWO_WORKSTATION_ROUNDS sets the rounds (the test
// command runs a few; scripts/two-workstations.sh runs many).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "import_request.h"
#include "link/core/fee_schedules.h"
#include "link/core/insurance_import.h"
#include "link/core/managed_care_import.h"
#include "link/core/practice_db.h"
#include "platform/paths.h"
#include "practice/files.h"
#include "practice/kvr.h"
#include "practice/sample.h"
#include "practice_fixture.h"

namespace halv::link {
namespace {

using namespace practice;

// What one workstation imports.
struct Import {
  bool managed_care = false;
  const char* id = "";
  bool changed = false;  // managed care: the other co-pay on one line
};

struct Case {
  const char* what;
  Import first, second;
};
// Shown by name in test listings and failures, instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class TwoWorkstations : public test::PracticeTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    KDB_CloseDataBase();
    ASSERT_EQ(FillPracticeSample(db, true), "");
    KDB_CloseDataBase();
    for (const std::string& path : PracticeDatabaseFiles(db)) start[path] = test::readFile(path);
    // Each workstation's own settings home, both pointing at the one database.
    for (const char* name : {"ws1", "ws2"}) {
      const std::string home = world.inHome(name);
      platform::makeFolders(home);
      test::writeFile(platform::joinPath(home, kPracticeIniFile),
                      "[KVDATA]\nDATAPATH=" + db + "\n");
      homes.push_back(home);
    }
  }

  // One workstation: its settings home, the library on the database its settings name, the
  // import; the result code is the exit status.
  int workstation(const std::string& home, const Import& what, int go_fd) {
    detail::AbandonPracticeAfterFork();
    ::setenv("KELVORA_HOME", home.c_str(), 1);
    char c;
    if (::read(go_fd, &c, 1) != 1) return 100;
    if (KDB_InitDataBase(PracticeDatabaseFolder().c_str()) != kInitReady) return 101;
    ResetFeeScheduleNames();
    DbStartSession();
    DbOpenChecked(kSlotAccessMode);
    RejectedCodes rejected;
    int result = 0;
    if (what.managed_care) {
      result =
          ImportManagedCare(test::MakeManagedCareRequest(what.id, what.changed), {}, rejected).code;
    } else {
      auto r = test::MakeRequest(what.id, {{"0120", "0003500"}, {"1110", "0007000"}});
      result = ImportInsurancePlan(*r, {}, rejected);
    }
    DbEndSession();
    KDB_CloseDataBase();
    return result;
  }

  // Both at once: started together on one signal. Returns both results, sorted.
  std::vector<int> round(const Case& c) {
    for (const auto& [path, bytes] : start) test::writeFile(path, bytes);
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<test::Child>> children;
    children.push_back(
        std::make_unique<test::Child>([&] { return workstation(homes[0], c.first, go[0]); }));
    children.push_back(
        std::make_unique<test::Child>([&] { return workstation(homes[1], c.second, go[0]); }));
    EXPECT_EQ(::write(go[1], "xx", 2), 2);
    std::vector<int> results;
    for (auto& child : children) results.push_back(child->wait());
    ::close(go[0]);
    ::close(go[1]);
    std::sort(results.begin(), results.end());
    return results;
  }

  // ---- what the database holds afterwards (a session of this process) ----
  struct Held {
    std::vector<PracticePlanRecord> plans;           // every plan record
    std::map<int, std::string> names;                // named schedules
    std::map<std::int32_t, int> coverage, payments;  // records per plan number
    int employers = 0;
  };
  Held held() {
    Held h;
    EXPECT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
    const SessionHandle s = session();
    PracticePlanRecord p;
    const FileHandle plans = open(s, kPlanFile);
    for (int rc = KDB_FirstRec(plans, kPlanNumberKey, p.data()); rc == 0;
         rc = KDB_NextRec(plans, kPlanNumberKey, p.data()))
      h.plans.push_back(p);
    PracticeFeeRecord f;
    const FileHandle fees = open(s, kFeeFile);
    for (int rc = KDB_FirstRec(fees, kFeeKey, f.data()); rc == 0 && f.procedureNumber() == 0;
         rc = KDB_NextRec(fees, kFeeKey, f.data()))
      h.names[f.scheduleNumber()] = std::string(f.scheduleName());
    PracticeCoverageRecord cov;
    const FileHandle coverage = open(s, kCoverageFile);
    for (int rc = KDB_FirstRec(coverage, kCoveragePlanKey, cov.data()); rc == 0;
         rc = KDB_NextRec(coverage, kCoveragePlanKey, cov.data()))
      ++h.coverage[cov.planNumber()];
    PracticePaymentRecord pay;
    const FileHandle payments = open(s, kPaymentFile);
    for (int rc = KDB_FirstRec(payments, kPaymentKey, pay.data()); rc == 0;
         rc = KDB_NextRec(payments, kPaymentKey, pay.data()))
      ++h.payments[pay.planNumber()];
    PracticeEmployerRecord e;
    const FileHandle employers = open(s, kEmployerFile);
    for (int rc = KDB_FirstRec(employers, kEmployerNumberKey, e.data()); rc == 0;
         rc = KDB_NextRec(employers, kEmployerNumberKey, e.data()))
      ++h.employers;
    KDB_CloseDataBase();
    return h;
  }
  std::int32_t feeOf(const char* code, int schedule) {
    EXPECT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
    const SessionHandle s = session();
    PracticeProcedureRecord r;
    KDB_FindRec(open(s, kProcedureFile), kProcedureCodeKey, test::CodeKey(code).data(), r.data());
    PracticeFeeRecord f;
    std::vector<unsigned char> key = test::Int32Key(r.procedureNumber());
    key.push_back(static_cast<unsigned char>(schedule & 0xFF));
    key.push_back(static_cast<unsigned char>(schedule >> 8));
    const int rc = KDB_FindRec(open(s, kFeeFile), kFeeKey, key.data(), f.data());
    KDB_CloseDataBase();
    return rc == 0 ? f.amount() : -1;
  }
  static std::vector<PracticePlanRecord> withId(const Held& h, std::string_view id) {
    std::vector<PracticePlanRecord> out;
    for (const PracticePlanRecord& p : h.plans)
      if (p.halvicPlanNumber() == id) out.push_back(p);
    return out;
  }

  std::map<std::string, std::string> start;
  std::vector<std::string> homes;
  test::RecordingUi ui;
};

int Rounds() {
  const char* text = std::getenv("HALV_TWO_WORKSTATION_ROUNDS");
  const int asked = text ? std::atoi(text) : 0;
  return asked > 0 ? asked : 6;
}

TEST_P(TwoWorkstations, NeitherDamagesTheOtherInAnyRound) {
  const Case& c = GetParam();
  const Held before = held();
  int rounds = 0;
  for (; rounds < Rounds(); ++rounds) {
    SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(rounds + 1));
    const std::vector<int> results = round(c);
    const Held h = held();
    // Nothing else changed: the sample's plans keep their categories.
    EXPECT_EQ(h.plans.size(), before.plans.size() + (c.first.id == c.second.id ? 1u : 2u) -
                                  (std::string_view(c.first.id) == kSamplePlanA ? 1u : 0u));
    if (!c.first.managed_care) {
      const auto plans = withId(h, c.first.id);
      ASSERT_EQ(plans.size(), 1u);
      EXPECT_EQ(h.coverage.at(plans[0].planNumber()), 11);
      const bool existing = std::string_view(c.first.id) == kSamplePlanA;
      EXPECT_EQ(results, (existing ? std::vector<int>{kResultUpdated, kResultUpdated}
                                   : std::vector<int>{kResultAdded, kResultUpdated}));
      EXPECT_EQ(h.employers, before.employers + (existing ? 0 : 1));  // no orphan employer
      EXPECT_EQ(h.payments.at(plans[0].planNumber()),
                existing ? before.payments.at(plans[0].planNumber()) : 2);
    } else if (std::string_view(c.first.id) == c.second.id) {
      const auto plans = withId(h, c.first.id);
      ASSERT_EQ(plans.size(), 1u);
      EXPECT_EQ(results, (std::vector<int>{kResultAdded, kResultUpdated}));
      const int named = static_cast<int>(std::count_if(
          h.names.begin(), h.names.end(), [&](const auto& n) { return n.second == c.first.id; }));
      EXPECT_EQ(named, 1) << "one schedule named with the plan's id";
      EXPECT_EQ(h.names.at(plans[0].feeScheduleNumber()), c.first.id);
    } else {
      EXPECT_EQ(results, (std::vector<int>{kResultAdded, kResultAdded}));
      const auto a = withId(h, c.first.id), b = withId(h, c.second.id);
      ASSERT_EQ(a.size(), 1u);
      ASSERT_EQ(b.size(), 1u);
      const int sa = a[0].feeScheduleNumber(), sb = b[0].feeScheduleNumber();
      EXPECT_NE(sa, sb) << "each plan on a schedule of its own";
      EXPECT_EQ(h.names.at(sa), c.first.id);
      EXPECT_EQ(h.names.at(sb), c.second.id);
      EXPECT_EQ(h.names.size(), before.names.size() + 2);
      EXPECT_EQ(feeOf("D2140", sa), 4000);  // each schedule holds its own plan's co-pays
      EXPECT_EQ(feeOf("D2140", sb), 4500);
    }
    if (HasFailure()) break;
  }
  std::printf("%s: %d rounds\n", c.what, rounds);
  RecordProperty("rounds", rounds);
}

INSTANTIATE_TEST_SUITE_P(
    Imports, TwoWorkstations,
    ::testing::Values(
        Case{"the same new insurance plan", {false, "9300001"}, {false, "9300001"}},
        Case{"the same existing plan", {false, kSamplePlanA}, {false, kSamplePlanA}},
        Case{"two different new managed-care plans", {true, "MCA0001"}, {true, "MCB0002", true}},
        Case{"the same managed-care plan", {true, "MCS0003"}, {true, "MCS0003"}}),
    [](const ::testing::TestParamInfo<Case>& param) { return test::CaseName(param.param.what); });

}  // namespace
}  // namespace halv::link
