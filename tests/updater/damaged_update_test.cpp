// Garbage and truncated update sets: the run ends normally, reports what it refuses, and
// leaves every file set sound; plans the set does not name keep their records.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "updater/insurance_update.h"
#include "updater/sample/sample.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;

class DamagedUpdateTest : public PlanDatabaseFixture {
 protected:
  void SetUp() override {
    PlanDatabaseFixture::SetUp();
    // A plan with every kind of record, under a number no garbage will hit.
    insert("halve", std::vector{Employer("KEEP001", "UNTOUCHED EMPLOYER", "KEEPCR")});
    insert("halvc", std::vector{Carrier("KEEPCR", "UNTOUCHED CARRIER")});
    insert("halvf", std::vector{FeeSchedule("KEEP001", "D0120", "0001000")});
    insert("halv1", std::vector{Note1("KEEP001", "01", "UNTOUCHED")});
    insert("halv2", std::vector{Note2("KEEP001", "01", "UNTOUCHED")});
  }
  void expectKeptPlanIntact() {
    auto employer = find<EmployerRecord>("halve", kEmployerPlanNumberKey, "KEEP001");
    ASSERT_TRUE(employer);
    EXPECT_EQ(employer->employerNameTrimmed(), "UNTOUCHED EMPLOYER");
    EXPECT_TRUE(find<CarrierRecord>("halvc", kCarrierCodeKey, "KEEPCR"));
    EXPECT_TRUE(find<FeeScheduleRecord>("halvf", kFeeSchedulePlanNumberKey, "KEEP001"));
    EXPECT_TRUE(find<NotesRecord1>("halv1", kNotes1Key, "KEEP00101"));
    EXPECT_TRUE(find<NotesRecord2>("halv2", kNotes2Key, "KEEP00101"));
  }
  static std::string randomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
  }

  ProgressUi ui;
};

// A replace that the engine refuses (a carrier update record that would read as deleted)
// leaves the stored record as it was: a replace is made in place, never by a delete that the
// refused add would leave behind.
TEST_F(DamagedUpdateTest, RefusedReplaceKeepsTheStoredRecord) {
  std::string carrier = Update(Carrier("KEEPCR", "REPLACEMENT CARRIER"));
  carrier[0] = '\xFF';
  writeUpdate("carr.001", carrier);
  EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(ui.messageTexts(),
            (std::vector<std::string>{"Error modifying carrier record: 0,655", "Done!"}));
  expectAllSound();
  expectKeptPlanIntact();
  EXPECT_EQ(find<CarrierRecord>("halvc", kCarrierCodeKey, "KEEPCR")->carrierNameTrimmed(),
            "UNTOUCHED CARRIER");
}

TEST_F(DamagedUpdateTest, GarbageInEveryFileOfTheSet) {
  std::mt19937 rng(20240601);
  const std::pair<const char*, std::size_t> files[] = {
      {"delete.pur", 9 * 40 + 5}, {"delete.old", 9 * 3},        {"emplr.001", 284 * 60 + 17},
      {"emplr.002", 100},         {"carr.001", 138 * 40},       {"feesch.001", 885 * 20 + 884},
      {"notes1.001", 46 * 200},   {"notes2.001", 59 * 150 + 1},
  };
  for (auto [name, size] : files) writeUpdate(name, randomBytes(rng, size));
  EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().text, "Done!");
  expectAllSound();
  expectKeptPlanIntact();
}

TEST_F(DamagedUpdateTest, SpecialRecordsOfGarbage) {
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
  } cases[] = {
      {"all zero employers", "emplr.001", std::string(284 * 3, '\0')},
      {"all blank employers", "emplr.001", std::string(284 * 3, ' ')},
      {"all 0xFF carriers", "carr.001", std::string(138 * 2, '\xFF')},
      {"0xFE 0xFE fee schedule", "feesch.001", std::string(885, '\xFE')},
      {"all zero notes", "notes1.001", std::string(46 * 4, '\0')},
      {"empty notes file", "notes2.001", std::string()},
      {"one byte", "feesch.001", std::string(1, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(updateFolder());
    std::filesystem::create_directory(updateFolder());
    writeUpdate("emplr.002", "");  // never reached without emplr.001
    writeUpdate(c.file, c.bytes);
    UpdateResult result = RunInsuranceUpdate(updateFolder());
    EXPECT_TRUE(result == UpdateResult::Ended || result == UpdateResult::NoValidUpdate);
    expectAllSound();
    expectKeptPlanIntact();
  }
}

TEST_F(DamagedUpdateTest, SampleSetCutShortEverywhere) {
  SampleOptions options;
  options.plans = 40;
  options.seed = 7;
  ASSERT_EQ(WriteSampleUpdateSet(updateFolder(), options), "");
  // Every file loses a few bytes at its end, as a copy that broke off would.
  std::mt19937 rng(3);
  for (const auto& entry : std::filesystem::directory_iterator(updateFolder())) {
    auto size = std::filesystem::file_size(entry.path());
    std::filesystem::resize_file(entry.path(),
                                 size - std::min<std::uintmax_t>(size, 1 + rng() % 300));
  }
  EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(ui.messages.back().text, "Done!");
  expectAllSound();
  expectKeptPlanIntact();
  EXPECT_GT(count("halve"), 1);
}

#ifndef _WIN32
TEST_F(DamagedUpdateTest, UpdateFileNamesThatAreNotFiles) {
  std::filesystem::create_directory(updateFolder() + "/emplr.001");
  ASSERT_EQ(::mkfifo((updateFolder() + "/carr.001").c_str(), 0600), 0);
  writeUpdate("emplr.002", Update(Employer("1000002", "AFTER A FOLDER")));
  writeUpdate("delete.pur", Deletion("KEEP001"));
  ASSERT_EQ(::mkfifo((updateFolder() + "/delete.old").c_str(), 0600), 0);
  // Only the list counts: the folder and the pipes are files that cannot be opened.
  EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(ui.messages.back().text, "Done!");
  EXPECT_FALSE(find<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000002"));
  EXPECT_FALSE(find<EmployerRecord>("halve", kEmployerPlanNumberKey, "KEEP001"));
  expectAllSound();
}
#endif

}  // namespace
}  // namespace halv::updater::test
