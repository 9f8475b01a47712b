/*
 * Makes, fills, reads and checks plan file sets for tests. The set definitions and the engine are
 * shared by the whole process, so setup first resets the definitions, then adds the folder to the
 * file names and starts the engine, and only then creates the sets. The record helpers hold their
 * set open just until they return, so the fixture can expect closed sets between calls.
 */
#include "plan_database.h"

#include <fstream>

#include "store/check.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/search_key.h"

namespace halv::test {

using namespace halv::plan;

::testing::AssertionResult CreateEmptyPlanDatabase(const std::string& folder) {
  ResetPlanFileSets();
  if (int rc = InitPlanEngine(); rc != 0) return ::testing::AssertionFailure() << "InitISAM " << rc;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (!PrefixPlanFileNames(folder + "/")) {
    result = ::testing::AssertionFailure() << "folder name too long: " << folder;
  } else if (CreatedDatabase created = CreatePlanDatabase(); !created.ok()) {
    result = ::testing::AssertionFailure()
             << "cannot create " << created.failed_set << " (error " << created.error << ")";
  }
  // Failures after the engine start are kept in `result` rather than returned, so the shutdown and
  // reset here run for them too.
  store::ShutISAM();
  ResetPlanFileSets();
  return result;
}

::testing::AssertionResult InsertPlanRecord(std::string_view set, const char* record) {
  OpenFileSets open{set};
  if (!open.ok()) return ::testing::AssertionFailure() << set << ": open error " << open.error();
  if (int rc = store::InsertRecord(FindPlanFileSet(set)->data_file_number, record); rc != 0)
    return ::testing::AssertionFailure() << set << ": insert error " << rc;
  return ::testing::AssertionSuccess();
}

long CountPlanRecords(std::string_view set) {
  OpenFileSets open{set};
  EXPECT_TRUE(open.ok()) << set << ": open error " << open.error();
  // EXPECT_TRUE records the failure but does not leave the function, so the count must be stopped
  // here.
  if (!open.ok()) return -1;
  return store::ActiveRecordCount(FindPlanFileSet(set)->data_file_number);
}

bool FindPlanRecordInto(std::string_view set, int key, std::string_view value, char* record,
                        std::size_t length) {
  OpenFileSets open{set};
  EXPECT_TRUE(open.ok()) << set << ": open error " << open.error();
  // No search runs on a set that did not open. A nonzero search result of any kind, not just a
  // missing key, gives false.
  return open.ok() && FindEqualInto(key, value, record, length, '\0') == 0;
}

void WalkPlanPrefix(std::string_view set, int key, std::string_view value, int significant,
                    char* record, const std::function<void()>& each) {
  OpenFileSets open{set};
  EXPECT_TRUE(open.ok()) << set << ": open error " << open.error();
  // `each` runs while the set is still open, and the next record overwrites `record`, so it must
  // copy what it keeps.
  if (open.ok()) SearchKey(key, value).walkPrefix(significant, record, each);
}

void PlanDatabaseTest::SetUp() {
  ResetPlanFileSets();
  ASSERT_TRUE(PrefixPlanFileNames(dir.path() + "/"));
  ASSERT_EQ(InitPlanEngine(), 0);
  CreatedDatabase created = CreatePlanDatabase();
  ASSERT_TRUE(created.ok()) << created.failed_set << " " << created.error;
}

void PlanDatabaseTest::TearDown() {
  // GoogleTest calls this even when an assertion in SetUp failed, so it can run without a created
  // database.
  store::ShutISAM();
  ResetPlanFileSets();
}

void PlanDatabaseTest::expectAllClosed() {
  for (const auto& set : PlanFileSets()) EXPECT_EQ(set.assigned_number, -1) << set.file_name;
}

void PlanDatabaseTest::expectAllSound() {
  for (const auto& set : PlanFileSets()) {
    // An open set is reported and the loop goes on, so one run lists the problems of every set.
    EXPECT_EQ(set.assigned_number, -1) << set.file_name << " left open";
    store::CheckResult check = store::CheckFileSet(set);
    std::string problems;
    for (const auto& p : check.problems) problems += p + "\n";
    EXPECT_TRUE(check.sound()) << set.file_name << ":\n" << problems;
  }
}

::testing::AssertionResult MarkIndexForeign(const std::string& index_path) {
  // Opening for both reading and writing keeps the other bytes and does not create a missing file.
  std::fstream file(index_path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return ::testing::AssertionFailure() << "cannot open " << index_path;
  // Header bytes 116-119 carry our engine's mark.
  file.seekp(116);
  file.write("XXXX", 4);
  // Flushing brings out a write error while the stream can still be tested; in the destructor it
  // would be lost.
  file.flush();
  if (!file) return ::testing::AssertionFailure() << "cannot write " << index_path;
  return ::testing::AssertionSuccess();
}

}  // namespace halv::test
