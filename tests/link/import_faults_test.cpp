// Every import all or nothing under failing file calls: each call an import makes on the
// practice database's files (and its journal) is failed in turn (tests/support/fault_sweep.h),
// and afterwards, once the next session has opened the database,
//   - the import said "added"/"updated" and the database is exactly what an import without
//     a fault gives, or it said "not added"/"not updated" and every file holds exactly its old
//     bytes;
//   - no journal is left, and every set passes the engine's check.
// The cases: an insurance plan new and existing, a batch refresh of an existing one, a
// managed-care plan new (new schedule) and existing (its schedule, supplemental payments).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fault_sweep.h"
#include "import_request.h"
#include "link/core/fee_schedules.h"
#include "link/core/insurance_import.h"
#include "link/core/managed_care_import.h"
#include "link/core/practice_db.h"
#include "practice/files.h"
#include "practice/journal.h"
#include "practice/sample.h"
#include "practice_fixture.h"
#include "store/check.h"

namespace halv::link {
namespace {

using namespace practice;
using Bytes = std::map<std::string, std::string>;

constexpr char kManagedCareId[] = "MC00077";

struct Case {
  const char* what;
  enum Kind { Insurance, ManagedCare } kind;
  const char* plan;  // the Halvic number imported
  bool batch = false;
  bool supplemental = false;
  bool imported_before = false;  // the managed-care plan is imported once first
  // Every how many calls one fails in the test command (HALV_FAULT_STRIDE overrides): the
  // managed-care import makes thousands of calls (a fee per procedure code).
  std::uint64_t stride = 7;
};

class ImportFaults : public test::PracticeTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    KDB_CloseDataBase();
    ASSERT_EQ(FillPracticeSample(db, true), "");
    KDB_CloseDataBase();
    if (GetParam().imported_before) {
      ASSERT_EQ(runImport(false), kResultAdded);
    }
    before = files();
  }

  Bytes files() const {
    Bytes b;
    for (const std::string& path : PracticeDatabaseFiles(db)) b[path] = test::readFile(path);
    return b;
  }
  // The files whose bytes differ ("" when none).
  static std::string differing(const Bytes& a, const Bytes& b) {
    std::string names;
    for (const auto& [path, bytes] : a) {
      const auto it = b.find(path);
      if (it == b.end() || it->second != bytes) {
        std::size_t at = 0;
        if (it != b.end())
          while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
        names += path.substr(path.rfind('/') + 1) + " (from byte " + std::to_string(at) + ") ";
      }
    }
    return names;
  }
  void restore(const Bytes& b) const {
    for (const auto& [path, bytes] : b) test::writeFile(path, bytes);
  }

  // The import as Hvlink runs it: library, session, import, end.
  int runImport(bool changed) {
    const Case& c = GetParam();
    if (KDB_InitDataBase(db.c_str()) != kInitReady) return -1;
    ResetFeeScheduleNames();
    DbStartSession();
    DbOpenChecked(kSlotAccessMode);
    RejectedCodes rejected;
    int result = 0;
    if (c.kind == Case::Insurance) {
      auto r = test::MakeRequest(c.plan, {{"0120", "0003500"}, {"1110", "0007000"}});
      result = ImportInsurancePlan(*r, {.batch = c.batch, .d_codes = true}, rejected);
    } else {
      ManagedCareImportOptions options;
      options.supplemental = c.supplemental;
      result = ImportManagedCare(test::MakeManagedCareRequest(kManagedCareId, changed), options,
                                 rejected)
                   .code;
    }
    DbEndSession();
    KDB_CloseDataBase();
    return result;
  }

  // Every record of every practice file, in key order.
  std::string dump() {
    std::string out;
    EXPECT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
    const SessionHandle s = KDB_StartSession(1);
    for (const PracticeFile& f : PracticeFiles()) {
      const FileHandle h = KDB_OpenFile(s, f.number);
      std::string record(f.record_length, '\0');
      out += f.set_name;
      for (int rc = KDB_FirstRec(h, f.keys.front().number, record.data()); rc == kKdbOk;
           rc = KDB_NextRec(h, f.keys.front().number, record.data()))
        out += record;
    }
    KDB_CloseDataBase();
    return out;
  }

  void expectSound() {
    EXPECT_FALSE(JournalPresent(db));
    for (const PracticeFile& f : PracticeFiles()) {
      const store::CheckResult result = store::CheckFileSet(f.definition(db + "/", true));
      EXPECT_TRUE(result.sound()) << f.set_name << ": "
                                  << (result.problems.empty() ? "" : result.problems.front());
    }
  }

  test::RecordingUi ui;
  Bytes before;
};

TEST_P(ImportFaults, EveryFailingCallLeavesTheOldFormOrTheWholeNewOne) {
  const Case& c = GetParam();
  const int expected = runImport(true);
  const std::string reference = dump();
  const bool existing = expected == kResultUpdated;
  ASSERT_TRUE(expected == kResultAdded || expected == kResultUpdated) << expected;
  int finished = 0, refused = 0, result = 0;
  auto run = [&] {
    restore(before);
    result = runImport(true);
  };
  auto verify = [&](platform::faults::FileCall) {
    // The next session: it rolls back what the failed import could not.
    ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
    KDB_CloseDataBase();
    expectSound();
    if (result == expected) {
      ++finished;
      EXPECT_TRUE(dump() == reference) << "the whole new form";
    } else {
      ++refused;
      // 1 also for a plan on file when the failure came before the look-up told.
      EXPECT_TRUE(result == kResultNotAdded || (existing && result == kResultNotUpdated)) << result;
      EXPECT_EQ(differing(files(), before), "") << "the old bytes are back";
    }
  };
  test::SweepFaults(c.what, c.stride, run, verify);
  RecordProperty("finished", finished);
  RecordProperty("refused", refused);
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Imports, ImportFaults,
    ::testing::Values(Case{"insurance new", Case::Insurance, "9200001"},
                      Case{"insurance existing", Case::Insurance, kSamplePlanA},
                      Case{"insurance batch", Case::Insurance, kSamplePlanB, true},
                      Case{"managed care new", Case::ManagedCare, kManagedCareId, false, false,
                           false, 97},
                      Case{"managed care existing MCAS", Case::ManagedCare, kManagedCareId, false,
                           true, true, 97}),
    [](const ::testing::TestParamInfo<Case>& param) { return test::CaseName(param.param.what); });

}  // namespace
}  // namespace halv::link
