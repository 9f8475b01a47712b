// Garbage and truncated managed care sets: the run ends normally, reports what it refuses,
// and leaves every file set sound; records the set does not name keep their contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "updater/managed_care_update.h"
#include "updater/sample/sample.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;

// Feeds random, degenerate, cut-short and wrongly typed update files to the managed care update
// and checks the database afterwards. SetUp stores a few linked records under KEEP keys, each test
// fills the update folder, and run() carries out the update, leaving its results in the shared
// `ui` and `report`. The tests then expect a finished run, sound file sets and, unless the set
// itself deletes the plan, KEEP records with their old contents.
class DamagedManagedCareTest : public PlanDatabaseFixture {
 protected:
  void SetUp() override {
    PlanDatabaseFixture::SetUp();
    // A plan with every kind of record, under keys no garbage will hit.
    insert("mcplan",
           std::vector{McPlan("KEEP001", "UNTOUCHED PLAN",
                              {.administrator = "KEEPADM", .administrator_name = "KEPT ADMIN"})});
    insert("mcadmin", std::vector{Administrator("KEEPADM", "KEPT ADMIN")});
    insert("mcfee", std::vector{FeeLine("KEEP001", "0120", "", "5.00")});
    insert("mcpcode", std::vector{PlanCode("KEEPPC", "UNTOUCHED")});
  }
  void run() {
    // Messages would otherwise pile up over the runs of one test, and the checks on `ui` are meant
    // for the latest run only.
    ui.messages.clear();
    RunManagedCareUpdate(updateFolder(), ManagedCarePackage::Update, &report);
  }
  void expectKeptRecordsIntact() {
    auto plan = find<ManagedCarePlanRecord>("mcplan", kManagedCarePlanIdKey, "KEEP001");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->planNameTrimmed(), "UNTOUCHED PLAN");
    EXPECT_EQ(plan->administratorNameTrimmed(), "KEPT ADMIN");
    EXPECT_TRUE(find<AdministratorRecord>("mcadmin", kAdministratorIdKey, "KEEPADM"));
    // The key is built from fixed-width parts: the seven characters KEEP001, then 0120, then two
    // blanks where the line was made with an empty string.
    EXPECT_TRUE(find<FeeLineRecord>("mcfee", kFeeLineKey, "KEEP0010120  "));
    EXPECT_TRUE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "KEEPPC"));
  }
  // Needed between cases that share one test: a file left from the case before would be applied
  // again. The database is not reset, so its records carry over.
  void freshFolder() {
    std::filesystem::remove_all(updateFolder());
    std::filesystem::create_directory(updateFolder());
  }
  // The generator is taken by reference so that each call continues the sequence; a copy would
  // fill every file from the same starting bytes.
  static std::string randomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
  }

  ProgressUi ui;
  ManagedCareUpdateReport report;
};

TEST_F(DamagedManagedCareTest, GarbageInEveryFileOfTheSet) {
  std::mt19937 rng(20240907);
  // Sizes are record length times count, plus a tail that is no whole record. For example, 9 * 30
  // + 4 gives 274 bytes, thirty list entries and four stray bytes, while the tail of fee.001 is
  // one byte short of a 35-byte line.
  const std::pair<const char*, std::size_t> files[] = {
      {"delplan.001", 9 * 30 + 4}, {"delcode.001", 8 * 20},   {"deladmin.001", 9 * 10 + 1},
      {"ada.001", 39 * 50 + 7},    {"modifier.001", 16 * 20}, {"admin.001", 169 * 30 + 100},
      {"plans.001", 384 * 40 + 3}, {"plans.004", 384 * 5},    {"fee.001", 35 * 400 + 34},
      {"pcode.002", 118 * 60},
  };
  for (auto [name, size] : files) writeUpdate(name, randomBytes(rng, size));
  run();
  EXPECT_TRUE(report.done);
  ASSERT_FALSE(ui.messages.empty());
  // Refusals may be reported before it, so only the last message is fixed.
  EXPECT_EQ(ui.messages.back().text, "Done!");
  expectAllSound();
  expectKeptRecordsIntact();
}

TEST_F(DamagedManagedCareTest, SpecialRecordsOfGarbage) {
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
  } cases[] = {
      {"all zero plans", "plans.001", std::string(384 * 3, '\0')},
      {"all blank plans", "plans.001", std::string(384 * 3, ' ')},
      {"all 0xFF administrators", "admin.001", std::string(169 * 2, '\xFF')},
      {"0xFE 0xFE fee lines", "fee.001", std::string(35 * 2, '\xFE')},
      {"all zero fee lines", "fee.001", std::string(35 * 4, '\0')},
      {"all zero plan codes", "pcode.001", std::string(118 * 2, '\0')},
      {"all zero ADA codes", "ada.001", std::string(39 * 2, '\0')},
      {"all zero deletion list", "delplan.001", std::string(9 * 3, '\0')},
      {"one byte", "plans.001", std::string(1, 'x')},
      {"empty list", "deladmin.001", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshFolder();
    writeUpdate(c.file, c.bytes);
    run();
    EXPECT_TRUE(report.done);
    expectAllSound();
    expectKeptRecordsIntact();
  }
}

TEST_F(DamagedManagedCareTest, SampleSetCutShortEverywhere) {
  SampleOptions options;
  options.managed_care_plans = 30;
  options.seed = 11;
  ASSERT_EQ(WriteSampleManagedCareSet(updateFolder(), options), "");
  // Every file loses a few bytes at its end, as a copy that broke off would.
  std::mt19937 rng(5);
  for (const auto& entry : std::filesystem::directory_iterator(updateFolder())) {
    auto size = std::filesystem::file_size(entry.path());
    // The cut is 1 to 300 bytes, capped at the file size because the subtraction is unsigned: a
    // 120-byte file with a draw of 250 ends empty instead of wrapping to a huge size.
    std::filesystem::resize_file(entry.path(),
                                 size - std::min<std::uintmax_t>(size, 1 + rng() % 300));
  }
  run();
  EXPECT_TRUE(report.done);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
  expectAllSound();
  expectKeptRecordsIntact();
  // A cut of at most 300 bytes is less than one 384-byte plan record, so a plan file loses one
  // plan at most; the limits leave room for such losses.
  EXPECT_GT(count("mcplan"), 20);
  EXPECT_GT(count("mcfee"), 1000);
}

#ifndef _WIN32
TEST_F(DamagedManagedCareTest, UpdateFileNamesThatAreNotFiles) {
  std::filesystem::create_directory(updateFolder() + "/plans.001");
  // Opening a pipe for reading normally waits for a writer, and none exists here, so an update
  // that opened it like a plain file would hang.
  ASSERT_EQ(::mkfifo((updateFolder() + "/fee.001").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((updateFolder() + "/ada.001").c_str(), 0600), 0);
  writeUpdate("plans.002", McUpdate(McPlan("M100002", "AFTER A FOLDER")));
  // This set names KEEP001 itself, so the test expects the plan gone and does not call
  // expectKeptRecordsIntact().
  writeUpdate("delplan.001", ListEntry("KEEP001", 7));
  run();
  EXPECT_TRUE(report.done);
  EXPECT_TRUE(find<ManagedCarePlanRecord>("mcplan", kManagedCarePlanIdKey, "M100002"));
  EXPECT_FALSE(find<ManagedCarePlanRecord>("mcplan", kManagedCarePlanIdKey, "KEEP001"));
  expectAllSound();
}
#endif

}  // namespace
}  // namespace halv::updater::test
