// Sample update sets: byte formats, determinism, content mix, and a full apply.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "store/plan/benefits.h"
#include "updater/insurance_update.h"
#include "updater/sample/sample.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;
namespace fs = std::filesystem;

// Every file of a folder by name.
std::map<std::string, std::string> ReadFolder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = halv::test::readFile(entry.path().string());
  }
  return files;
}

// The records of one family, in file order.
std::vector<std::string> Records(const std::map<std::string, std::string>& files,
                                 std::string_view base, std::size_t size) {
  std::vector<std::string> records;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%.*s.%03d", static_cast<int>(base.size()), base.data(), n);
    auto it = files.find(name);
    if (it == files.end()) break;
    EXPECT_EQ(it->second.size() % size, 0u) << name;
    for (std::size_t at = 0; at + size <= it->second.size(); at += size) {
      records.push_back(it->second.substr(at, size));
    }
  }
  return records;
}

class SampleTest : public ::testing::Test {
 protected:
  std::string write(int plans, std::uint64_t seed, SampleSummary* summary = nullptr) {
    std::string folder = dir.file("set-" + std::to_string(plans) + "-" + std::to_string(seed) +
                                  "-" + std::to_string(serial++));
    SampleOptions options;
    options.plans = plans;
    options.seed = seed;
    EXPECT_EQ(WriteSampleUpdateSet(folder, options, summary), "");
    return folder;
  }
  TempDir dir;
  int serial = 0;
};

TEST_F(SampleTest, SameSeedSameBytesOtherSeedOtherSet) {
  auto a = ReadFolder(write(60, 11));
  auto b = ReadFolder(write(60, 11));
  auto c = ReadFolder(write(60, 12));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(SampleTest, ExactRecordFormatsSplitOverNumberedFiles) {
  SampleSummary summary;
  auto files = ReadFolder(write(300, 5, &summary));
  struct Family {
    std::string_view base;
    std::size_t size;
    long expected;
  } families[] = {
      {"emplr", 284, summary.employers},      {"carr", 138, summary.carriers},
      {"feesch", 885, summary.fee_schedules}, {"notes1", 46, summary.notes1},
      {"notes2", 59, summary.notes2},
  };
  for (const auto& f : families) {
    SCOPED_TRACE(f.base);
    auto records = Records(files, f.base, f.size);
    EXPECT_EQ(static_cast<long>(records.size()), f.expected);
    EXPECT_TRUE(files.count(std::string(f.base) + ".002")) << "one file only";
    for (const auto& r : records) {
      EXPECT_EQ(r.substr(f.size - 2), "\r\n");
      EXPECT_NE(r.front(), '\xFF');
    }
  }
  EXPECT_EQ(summary.employers, 300);
  EXPECT_EQ(static_cast<long>(files.at("delete.pur").size()), summary.delete_pur * 9);
  EXPECT_EQ(static_cast<long>(files.at("delete.old").size()), summary.delete_old * 9);
  EXPECT_EQ(summary.files, static_cast<int>(files.size()));
}

TEST_F(SampleTest, ContentLooksLikeRealPlanData) {
  auto files = ReadFolder(write(2000, 9));
  auto employers = Records(files, "emplr", 284);
  auto carriers = Records(files, "carr", 138);
  std::set<std::string> carrier_codes, plan_numbers;
  for (const auto& r : carriers) carrier_codes.insert(r.substr(7, 6));

  int blanks = 0, stars = 0, unknown = 0, known = 0;
  std::string previous_plan;
  for (const auto& bytes : employers) {
    EmployerRecord e;
    std::memcpy(e.data(), bytes.data(), 282);
    std::string plan(e.planNumber());
    EXPECT_EQ(plan.find_first_not_of("0123456789"), std::string::npos) << plan;
    EXPECT_GT(plan, previous_plan);
    previous_plan = plan;
    plan_numbers.insert(plan);
    EXPECT_FALSE(e.employerNameTrimmed().empty());
    EXPECT_TRUE(carrier_codes.count(std::string(e.carrierCode()))) << "carrier not in the set";
    EXPECT_EQ(e.phoneNumberTrimmed().substr(0, 6), "555-01");
    for (int p = 0; p < EmployerRecord::kBenefitPositions; ++p) {
      char code = e.benefitCode(p);
      if (code == ' ')
        ++blanks;
      else if (code == '*')
        ++stars;
      else if (LookupBenefit(p, code).empty())
        ++unknown;
      else
        ++known;
    }
  }
  EXPECT_GT(blanks, 0);
  EXPECT_GT(stars, 0);
  EXPECT_GT(unknown, 0);
  EXPECT_GT(known, blanks + stars + unknown);

  // Fee schedules for most plans, with cent amounts and the four words.
  auto fees = Records(files, "feesch", 885);
  std::set<std::string> fee_plans;
  std::map<std::string, int> words;
  int cents = 0;
  for (const auto& bytes : fees) {
    FeeScheduleRecord f;
    std::memcpy(f.data(), bytes.data(), 883);
    fee_plans.insert(std::string(f.planNumber()));
    EXPECT_TRUE(plan_numbers.count(std::string(f.planNumber())));
    for (FeeColumn column : {FeeColumn::Preventive, FeeColumn::Basic, FeeColumn::Major}) {
      for (int i = 0; i < FeeScheduleRecord::entryCount(column); ++i) {
        std::string amount(f.amount(column, i));
        if (amount.find_first_not_of("0123456789") == std::string::npos)
          ++cents;
        else if (!FieldText(amount).empty())
          ++words[std::string(FieldText(amount))];
      }
    }
  }
  EXPECT_GT(fee_plans.size(), plan_numbers.size() * 7 / 10);
  EXPECT_LT(fee_plans.size(), plan_numbers.size());
  EXPECT_GT(cents, 0);
  for (const char* word : {"NOT AVL", "BY RPT", "NOT COV", "UCR"})
    EXPECT_GT(words[word], 0) << word;

  // 0 to 20 notes a plan, about five on average.
  std::map<std::string, std::set<std::string>> notes;
  for (auto [base, size] :
       {std::pair{"notes1", std::size_t{46}}, std::pair{"notes2", std::size_t{59}}}) {
    for (const auto& r : Records(files, base, size))
      notes[r.substr(0, 7)].insert(base + r.substr(7, 2));
  }
  std::size_t total = 0, most = 0;
  for (const auto& [plan, keys] : notes) {
    EXPECT_TRUE(plan_numbers.count(plan));
    total += keys.size();
    most = std::max(most, keys.size());
  }
  EXPECT_LE(most, 20u);
  EXPECT_GT(most, 10u);
  EXPECT_LT(notes.size(), plan_numbers.size());  // some plans have none
  double average = static_cast<double>(total) / static_cast<double>(plan_numbers.size());
  EXPECT_GT(average, 4.0);
  EXPECT_LT(average, 7.0);

  // Deletion lists: numbers of this set and others, one number on both lists.
  std::set<std::string> pur, old;
  for (std::size_t at = 0; at < files.at("delete.pur").size(); at += 9)
    pur.insert(files.at("delete.pur").substr(at, 7));
  for (std::size_t at = 0; at < files.at("delete.old").size(); at += 9)
    old.insert(files.at("delete.old").substr(at, 7));
  int in_set = 0;
  for (const auto& p : pur) in_set += plan_numbers.count(p) ? 1 : 0;
  EXPECT_GT(in_set, 0);
  EXPECT_LT(in_set, static_cast<int>(pur.size()));
  bool on_both = false;
  for (const auto& p : pur) on_both = on_both || old.count(p);
  EXPECT_TRUE(on_both);
}

TEST_F(SampleTest, RefusesBadRequests) {
  std::string folder = write(5, 1);
  SampleOptions options;
  options.plans = 5;
  EXPECT_NE(WriteSampleUpdateSet(folder, options), "");  // already holds a set
  auto before = ReadFolder(folder);
  fs::create_directory(dir.file("left-over"));
  halv::test::writeFile(dir.file("left-over/notes2.004"), "x");
  EXPECT_NE(WriteSampleUpdateSet(dir.file("left-over"), options), "");
  EXPECT_EQ(ReadFolder(folder), before);
  for (int plans : {0, -3, kSampleMaxPlans + 1}) {
    options.plans = plans;
    EXPECT_NE(WriteSampleUpdateSet(dir.file("new"), options), "") << plans;
  }
  options.plans = 5;
  halv::test::writeFile(dir.file("a-file"), "x");
  EXPECT_NE(WriteSampleUpdateSet(dir.file("a-file"), options), "");
  EXPECT_NE(WriteSampleUpdateSet("", options), "");
}

TEST_F(SampleTest, TinySetsStillHaveEveryFamily) {
  for (int plans : {1, 2, 3}) {
    SampleSummary summary;
    auto files = ReadFolder(write(plans, 4, &summary));
    EXPECT_EQ(summary.employers, plans);
    EXPECT_GE(summary.carriers, 1);
    EXPECT_TRUE(files.count("emplr.001") && files.count("carr.001") && files.count("delete.pur"));
  }
}

class SampleApplyTest : public PlanDatabaseFixture {
 protected:
  ProgressUi ui;
};

TEST_F(SampleApplyTest, AppliedTwiceGivesTheSameDatabase) {
  SampleOptions options;
  options.plans = 150;
  options.seed = 21;
  SampleSummary summary;
  ASSERT_EQ(WriteSampleUpdateSet(updateFolder(), options, &summary), "");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ui.messages.clear();
    EXPECT_EQ(RunInsuranceUpdate(updateFolder()), UpdateResult::Ended);
    // Repeated consecutive records pass quietly; nothing else is refused.
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
    EXPECT_EQ(count("halve"), 150);
    EXPECT_EQ(count("halvc"), summary.carriers);
    expectAllSound();
  }
  long fees = count("halvf"), notes = count("halv1") + count("halv2");
  EXPECT_GT(fees, 100);
  EXPECT_LT(fees, 150);
  EXPECT_GT(notes, 300);
  // A plan of the set, as the viewer would find it.
  auto e = find<EmployerRecord>("halve", kEmployerPlanNumberKey, SamplePlanNumber(options, 17));
  ASSERT_TRUE(e);
  EXPECT_TRUE(find<CarrierRecord>("halvc", kCarrierCodeKey, e->carrierCode()));
  EXPECT_EQ(e->reserved(), std::string(4, '\0'));
}

}  // namespace
}  // namespace halv::updater::test
