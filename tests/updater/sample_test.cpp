// Sample update sets of both kinds: byte formats, determinism, content mix, and a full apply
// that the viewer's loaders read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "store/plan/benefits.h"
#include "store/plan/managed_care_plan.h"
#include "updater/insurance_update.h"
#include "updater/managed_care_update.h"
#include "updater/sample/sample.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;
namespace fs = std::filesystem;

// Every file of a folder by name.
std::map<std::string, std::string> ReadFolder(const std::string& folder) {
  // Keys are bare file names without the folder, so sets written to different folders can be
  // compared with ==, which covers names and contents alike.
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
  // Counts up from .001 and ends at the first missing number, so a file after a gap is not read
  // and the record count falls short.
  for (int n = 1;; ++n) {
    char name[32];
    // A string_view need not end in a zero byte, hence the explicit length in the format.
    std::snprintf(name, sizeof name, "%.*s.%03d", static_cast<int>(base.size()), base.data(), n);
    auto it = files.find(name);
    if (it == files.end()) break;
    EXPECT_EQ(it->second.size() % size, 0u) << name;
    // Takes whole records only; a partial one at the end is reported by the check above and then
    // left out.
    for (std::size_t at = 0; at + size <= it->second.size(); at += size) {
      records.push_back(it->second.substr(at, size));
    }
  }
  return records;
}

class SampleTest : public ::testing::Test {
 protected:
  std::string write(int plans, std::uint64_t seed, SampleSummary* summary = nullptr) {
    // The serial number makes a new folder for each call, even with the same plans and seed,
    // because the writer refuses a folder that already holds a set.
    std::string folder = dir.file("set-" + std::to_string(plans) + "-" + std::to_string(seed) +
                                  "-" + std::to_string(serial++));
    SampleOptions options;
    options.plans = plans;
    options.seed = seed;
    // The writer returns an empty string on success and an error text otherwise.
    EXPECT_EQ(WriteSampleUpdateSet(folder, options, summary), "");
    return folder;
  }
  TempDir dir;
  int serial = 0;
};

// Both kinds of set: the same seed gives the same bytes, another seed another set.
TEST(SampleSetTest, SameSeedSameBytesOtherSeedOtherSet) {
  TempDir dir;
  int serial = 0;
  // One row for each kind of set, so that the same loop body can test both writers.
  struct Kind {
    const char* name;
    // A plain function pointer; the lambdas below capture nothing and so convert to it, giving
    // both writers the same two-argument form.
    std::string (*write)(const std::string& folder, const SampleOptions& options);
    int SampleOptions::*count;  // the option that sets how many plans of the kind
    int plans;
  } kinds[] = {
      {"insurance",
       [](const std::string& folder, const SampleOptions& options) {
         return WriteSampleUpdateSet(folder, options);
       },
       &SampleOptions::plans, 60},
      {"managed care",
       [](const std::string& folder, const SampleOptions& options) {
         return WriteSampleManagedCareSet(folder, options);
       },
       &SampleOptions::managed_care_plans, 40},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    auto write = [&](std::uint64_t seed) {
      SampleOptions options;
      // The member access kind.count binds first, then .* applies the pointer to options, so this
      // sets plans or managed_care_plans depending on the row.
      options.*kind.count = kind.plans;
      options.seed = seed;
      const std::string folder = dir.file("set-" + std::to_string(serial++));
      EXPECT_EQ(kind.write(folder, options), "");
      return ReadFolder(folder);
    };
    auto first = write(11);
    EXPECT_EQ(first, write(11));
    // Guards against a writer that ignores the seed, which would pass the check for equal bytes.
    EXPECT_NE(first, write(12));
  }
}

TEST_F(SampleTest, ExactRecordFormatsSplitOverNumberedFiles) {
  SampleSummary summary;
  auto files = ReadFolder(write(300, 5, &summary));
  // Sizes are those in the update files and include the two line-end bytes: an employer record of
  // 284 bytes carries 282 bytes of data.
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
    // 300 plans are enough to make each of the five families run over into a second file.
    EXPECT_TRUE(files.count(std::string(f.base) + ".002")) << "one file only";
    for (const auto& r : records) {
      EXPECT_EQ(r.substr(f.size - 2), "\r\n");
      EXPECT_NE(r.front(), '\xFF');
    }
  }
  EXPECT_EQ(summary.employers, 300);
  // An entry of a deletion list takes 9 bytes: the 7-character plan number and two more.
  EXPECT_EQ(static_cast<long>(files.at("delete.pur").size()), summary.delete_pur * 9);
  EXPECT_EQ(static_cast<long>(files.at("delete.old").size()), summary.delete_old * 9);
  // The summary counts all files written, the two deletion lists included.
  EXPECT_EQ(summary.files, static_cast<int>(files.size()));
}

TEST_F(SampleTest, ContentLooksLikeRealPlanData) {
  auto files = ReadFolder(write(2000, 9));
  auto employers = Records(files, "emplr", 284);
  auto carriers = Records(files, "carr", 138);
  std::set<std::string> carrier_codes, plan_numbers;
  // The 6-character carrier code stands at offset 7 of the carrier record.
  for (const auto& r : carriers) carrier_codes.insert(r.substr(7, 6));

  int blanks = 0, stars = 0, unknown = 0, known = 0;
  std::string previous_plan;
  for (const auto& bytes : employers) {
    EmployerRecord e;
    // Copies the 282 data bytes and leaves the line end behind.
    std::memcpy(e.data(), bytes.data(), 282);
    std::string plan(e.halvicPlanNumber());
    EXPECT_EQ(plan.find_first_not_of("0123456789"), std::string::npos) << plan;
    // Strictly greater, so this rules out duplicates as well as wrong order. The first number is
    // compared with an empty string and passes.
    EXPECT_GT(plan, previous_plan);
    previous_plan = plan;
    plan_numbers.insert(plan);
    EXPECT_FALSE(e.employerNameTrimmed().empty());
    EXPECT_TRUE(carrier_codes.count(std::string(e.carrierCode()))) << "carrier not in the set";
    EXPECT_EQ(e.phoneNumberTrimmed().substr(0, 6), "555-01");
    for (int p = 0; p < EmployerRecord::kBenefitPositions; ++p) {
      // Blank and star are sorted out before the lookup, so unknown counts just real codes that
      // have no text at this position.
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
  // Codes with a known meaning must outnumber the other three groups together, not merely each of
  // them.
  EXPECT_GT(known, blanks + stars + unknown);

  // Fee schedules for most plans, with cent amounts and the four words.
  auto fees = Records(files, "feesch", 885);
  std::set<std::string> fee_plans;
  std::map<std::string, int> words;
  int cents = 0;
  for (const auto& bytes : fees) {
    FeeScheduleRecord f;
    // 885 bytes in the file less the line end.
    std::memcpy(f.data(), bytes.data(), 883);
    fee_plans.insert(std::string(f.halvicPlanNumber()));
    EXPECT_TRUE(plan_numbers.count(std::string(f.halvicPlanNumber())));
    for (FeeColumn column : {FeeColumn::Preventive, FeeColumn::Basic, FeeColumn::Major}) {
      for (int i = 0; i < FeeScheduleRecord::entryCount(column); ++i) {
        std::string amount(f.amount(column, i));
        // An amount counts as cents when all its characters are digits. Otherwise its trimmed text
        // is counted as a word, and a blank entry is counted nowhere.
        if (amount.find_first_not_of("0123456789") == std::string::npos)
          ++cents;
        else if (!FieldText(amount).empty())
          ++words[std::string(FieldText(amount))];
      }
    }
  }
  // For 2000 plans this asks for more than 1400 with a fee schedule, and the next line for fewer
  // than 2000.
  EXPECT_GT(fee_plans.size(), plan_numbers.size() * 7 / 10);
  EXPECT_LT(fee_plans.size(), plan_numbers.size());
  EXPECT_GT(cents, 0);
  // Indexing the map adds a missing word with count 0, so an absent word fails the check instead
  // of throwing.
  for (const char* word : {"NOT AVL", "BY RPT", "NOT COV", "UCR"})
    EXPECT_GT(words[word], 0) << word;

  // 0 to 20 notes a plan, about five on average.
  std::map<std::string, std::set<std::string>> notes;
  // Note number 01 may occur in both families, so the family name is put in front: "notes101" and
  // "notes201" stay apart. The set also folds repeated records into one.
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
  // Divides by all plans, including those without notes. For 2000 plans the total must lie between
  // 8000 and 14000.
  double average = static_cast<double>(total) / static_cast<double>(plan_numbers.size());
  EXPECT_GT(average, 4.0);
  EXPECT_LT(average, 7.0);

  // Deletion lists: numbers of this set and others, one number on both lists.
  std::set<std::string> pur, old;
  for (std::size_t at = 0; at < files.at("delete.pur").size(); at += 9)
    pur.insert(files.at("delete.pur").substr(at, 7));
  for (std::size_t at = 0; at < files.at("delete.old").size(); at += 9)
    old.insert(files.at("delete.old").substr(at, 7));
  // Both bounds matter: some numbers on the list belong to plans of this set, and some must not.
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
  // One stray member of a family is enough for a refusal, even with no .001 beside it.
  halv::test::writeFile(dir.file("left-over/notes2.004"), "x");
  EXPECT_NE(WriteSampleUpdateSet(dir.file("left-over"), options), "");
  EXPECT_EQ(ReadFolder(folder), before);
  // Zero, a negative number and one above the limit; the folder is new, so the count is the sole
  // reason to refuse.
  for (int plans : {0, -3, kSampleMaxPlans + 1}) {
    options.plans = plans;
    EXPECT_NE(WriteSampleUpdateSet(dir.file("new"), options), "") << plans;
  }
  options.plans = 5;
  // A path that names an existing file cannot serve as the folder.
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
    // Even a single plan must produce first files for employers and carriers, and the list of
    // deletions.
    EXPECT_TRUE(files.count("emplr.001") && files.count("carr.001") && files.count("delete.pur"));
  }
}

// Adds a recording ui to the database fixture, so that the messages of an update can be checked
// along with the stored records.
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
  // The second round applies the same set to the filled database. Unchanged counts show that
  // records already present are not added again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Otherwise the second round would find two "Done!" messages.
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
  // Below 150 because some plans of a set come without a fee schedule.
  EXPECT_LT(fees, 150);
  EXPECT_GT(notes, 300);
  // A plan of the set, as the viewer would find it.
  auto e = find<EmployerRecord>("halve", kEmployerPlanNumberKey, SamplePlanNumber(options, 17));
  ASSERT_TRUE(e);
  EXPECT_TRUE(find<CarrierRecord>("halvc", kCarrierCodeKey, e->carrierCode()));
  // Built by length, as a string made from a literal of zero bytes would end at the first one.
  EXPECT_EQ(e->reserved(), std::string(4, '\0'));
}

// ---- managed care sets ----

// The records of every member of a family (gaps allowed), as records of the database
// (the 2 tail bytes checked and dropped; a plan's missing tail left blank).
template <class Record>
std::vector<Record> Records(const std::map<std::string, std::string>& files, std::string_view base,
                            std::size_t update_size) {
  // Filled in map order, which is by name, so .001 comes before .002 whatever order the folder was
  // read in.
  std::vector<Record> records;
  for (const auto& [name, bytes] : files) {
    // The four extra characters are the dot and three digits. The length check keeps "fee" from
    // matching "feesch.001", which has ten characters instead of seven.
    if (name.size() != base.size() + 4 || name.substr(0, base.size()) != base) continue;
    EXPECT_EQ(bytes.size() % update_size, 0u) << name;
    for (std::size_t at = 0; at + update_size <= bytes.size(); at += update_size) {
      EXPECT_EQ(bytes.substr(at + update_size - 2, 2), "\r\n") << name;
      Record r;
      // Record must hold at least update_size - 2 bytes; a longer one keeps its initial content
      // after them.
      std::memcpy(r.data(), bytes.data() + at, update_size - 2);
      records.push_back(r);
    }
  }
  return records;
}

// The managed care counterpart of SampleTest, with its own folder counter so that repeated writes
// do not collide.
class ManagedCareSampleTest : public ::testing::Test {
 protected:
  std::string write(int plans, std::uint64_t seed, ManagedCareSampleSummary* summary = nullptr) {
    std::string folder = dir.file("set-" + std::to_string(serial++));
    SampleOptions options;
    options.managed_care_plans = plans;
    options.seed = seed;
    EXPECT_EQ(WriteSampleManagedCareSet(folder, options, summary), "");
    return folder;
  }
  TempDir dir;
  int serial = 0;
};

TEST_F(ManagedCareSampleTest, InsuranceSetIsTheSameWithOrWithoutManagedCare) {
  SampleOptions options;
  options.plans = 80;
  options.seed = 6;
  ASSERT_EQ(WriteSampleUpdateSet(dir.file("plain"), options), "");
  options.managed_care_plans = 10;
  SampleSummary summary;
  ASSERT_EQ(WriteSampleUpdateSet(dir.file("both"), options, &summary), "");
  auto plain = ReadFolder(dir.file("plain"));
  auto both = ReadFolder(dir.file("both"));
  // at() throws when a file is missing from the combined set, which fails the test just as
  // differing bytes do.
  for (const auto& [name, bytes] : plain) EXPECT_EQ(both.at(name), bytes) << name;
  EXPECT_EQ(summary.managed_care.plans, 10);
  // The two file counts are kept apart in the summary, so their sum has to account for the whole
  // folder.
  EXPECT_EQ(static_cast<int>(both.size()), summary.files + summary.managed_care.files);
  for (const auto& [name, bytes] : both) {
    EXPECT_TRUE(plain.count(name) || IsManagedCareUpdateFileName(name)) << name;
  }
}

TEST_F(ManagedCareSampleTest, ExactFormatsAndBelievableContent) {
  ManagedCareSampleSummary summary;
  auto files = ReadFolder(write(120, 8, &summary));
  auto ada = Records<ProcedureCodeRecord>(files, "ada", 39);
  auto modifiers = Records<ModifierRecord>(files, "modifier", 16);
  auto admins = Records<AdministratorRecord>(files, "admin", 169);
  auto plans = Records<ManagedCarePlanRecord>(files, "plans", 384);
  auto fees = Records<FeeLineRecord>(files, "fee", 35);
  auto codes = Records<PlanCodeRecord>(files, "pcode", 118);
  EXPECT_EQ(static_cast<long>(ada.size()), summary.procedure_codes);
  EXPECT_EQ(static_cast<long>(modifiers.size()), summary.modifiers);
  EXPECT_EQ(static_cast<long>(admins.size()), summary.administrators);
  EXPECT_EQ(static_cast<long>(plans.size()), 120);
  EXPECT_EQ(static_cast<long>(fees.size()), summary.fee_lines);
  EXPECT_EQ(static_cast<long>(codes.size()), summary.plan_codes);
  EXPECT_EQ(summary.files, static_cast<int>(files.size()));
  // The .002 names show that plans, fees and plan codes are split over several files at 120 plans.
  for (const char* name : {"ada.001", "modifier.001", "plans.002", "fee.002", "pcode.002",
                           "delplan.001", "delcode.001", "deladmin.001"}) {
    EXPECT_TRUE(files.count(name)) << name;
  }
  EXPECT_EQ(files.at("delplan.001").size() % 9, 0u);
  // Entries of this list are 8 bytes long, one fewer than in the other two lists.
  EXPECT_EQ(files.at("delcode.001").size() % 8, 0u);
  EXPECT_EQ(files.at("deladmin.001").size() % 9, 0u);

  std::set<std::string> procedure_codes, modifier_codes, party_ids, code_texts, nc_codes;
  int non_standard = 0;
  for (const auto& r : ada) {
    // insert reports false in second for a value already present, so this line collects the codes
    // and checks that they are unique.
    EXPECT_TRUE(procedure_codes.insert(std::string(r.procedureCode())).second);
    EXPECT_FALSE(r.descriptionTrimmed().empty());
    // Adds a comparison result, so the counter grows by one for a match and by zero otherwise.
    non_standard += r.standardFlag() == "N";
  }
  EXPECT_GT(non_standard, 0);
  for (const auto& r : modifiers) modifier_codes.insert(std::string(r.modifier()));
  for (const auto& r : admins) {
    EXPECT_TRUE(party_ids.insert(std::string(r.id())).second);
    EXPECT_EQ(r.phone().substr(5, 6), "555-01") << r.phone();
  }
  for (const auto& r : codes) {
    EXPECT_TRUE(code_texts.insert(std::string(r.planCode())).second);
    // Gathers the plan codes whose text is "NC"; the plan loop below uses them to recognise such
    // codes in positions 15 and 18.
    if (r.textTrimmed() == "NC") nc_codes.insert(std::string(r.planCode()));
  }

  // Plans: rising ids, parties and plan codes of the set, some plan numbers with blanks in
  // front, "NC" in the fluoride and sealant positions of some.
  std::string previous;
  int leading_blanks = 0, nc_fluoride = 0, nc_sealant = 0;
  std::set<std::string> plan_ids;
  for (const auto& p : plans) {
    std::string id(p.halvicPlanNumber());
    EXPECT_GT(id, previous);
    previous = id;
    plan_ids.insert(id);
    EXPECT_FALSE(p.planNameTrimmed().empty());
    // Administrator, carrier and pre-approval ids are all looked up in one set, since the admin
    // family supplies all three.
    EXPECT_TRUE(party_ids.count(std::string(p.administratorId())));
    EXPECT_TRUE(party_ids.count(std::string(p.carrierId())));
    EXPECT_TRUE(party_ids.count(std::string(p.preApprovalId())));
    leading_blanks += p.carrierPlanNumber()[0] == ' ';
    for (int i = 0; i < ManagedCarePlanRecord::kPlanCodeCount; ++i) {
      EXPECT_TRUE(code_texts.count(std::string(p.planCode(i)))) << id << " position " << i;
    }
    nc_fluoride += nc_codes.count(std::string(p.planCode(15))) > 0;
    nc_sealant += nc_codes.count(std::string(p.planCode(18))) > 0;
  }
  EXPECT_GT(leading_blanks, 0);
  EXPECT_GT(nc_fluoride, 0);
  EXPECT_GT(nc_sealant, 0);
  // "NC" for sealants must stay the exception: fewer than half of the 120 plans.
  EXPECT_LT(nc_sealant, 60);

  // Fee lines: 20 to 450 a plan, unique keys, the co-pay forms, lab fees with their payer,
  // supplemental payments and some modifiers.
  std::map<std::string, int> per_plan;
  std::set<std::string> keys;
  int uc = 0, lf = 0, lab = 0, supplemental = 0, with_modifier = 0;
  for (const auto& f : fees) {
    EXPECT_TRUE(plan_ids.count(std::string(f.halvicPlanNumber())));
    EXPECT_TRUE(procedure_codes.count(std::string(f.procedureCode())));
    // The first 13 bytes of a fee line form its key. A repeated key would make the stored count
    // smaller than the number of lines in the files.
    EXPECT_TRUE(keys.insert(std::string(f.raw().substr(0, 13))).second) << f.raw().substr(0, 13);
    ++per_plan[std::string(f.halvicPlanNumber())];
    const std::string copay(f.coPayTrimmed());
    uc += copay.ends_with("%UC");
    lf += copay.ends_with("%LF");
    if (!f.labFeeTrimmed().empty()) {
      ++lab;
      // Where a lab fee is given, its payer must be P, A or B; lines without a lab fee are not
      // checked.
      EXPECT_NE(std::string("PAB").find(f.labPaidBy()[0]), std::string::npos);
    }
    supplemental += !f.supplementalPaymentTrimmed().empty();
    if (f.hasModifier()) {
      ++with_modifier;
      EXPECT_TRUE(modifier_codes.count(std::string(f.modifier())));
    }
  }
  // The lines were all matched to known plans above, so equal sizes mean that no plan is without
  // fee lines.
  EXPECT_EQ(per_plan.size(), plans.size());
  int most = 0;
  for (const auto& [plan, n] : per_plan) {
    EXPECT_GE(n, 20) << plan;
    EXPECT_LE(n, 450) << plan;
    most = std::max(most, n);
  }
  EXPECT_GT(most, 400);  // some plans have more lines than the viewer shows
  EXPECT_GT(uc, 0);
  EXPECT_GT(lf, 0);
  EXPECT_GT(lab, 0);
  EXPECT_GT(supplemental, 0);
  EXPECT_GT(with_modifier, 0);
  // Modifiers must occur, yet on fewer than a third of the lines.
  EXPECT_LT(with_modifier, static_cast<int>(fees.size()) / 3);
}

TEST_F(ManagedCareSampleTest, RefusesBadRequests) {
  SampleOptions options;
  options.managed_care_plans = 3;
  std::string folder = write(3, 1);
  EXPECT_NE(WriteSampleManagedCareSet(folder, options), "");  // already holds a set
  options.plans = 3;
  // The options now ask for both kinds, and the managed care files already in the folder are
  // enough to refuse.
  EXPECT_NE(WriteSampleUpdateSet(folder, options), "");
  fs::create_directory(dir.file("left-over"));
  halv::test::writeFile(dir.file("left-over/pcode.004"), "x");
  EXPECT_NE(WriteSampleUpdateSet(dir.file("left-over"), options), "");
  // Still just the stray file, so the refusal came before anything was written.
  EXPECT_EQ(ReadFolder(dir.file("left-over")).size(), 1u);
  for (int plans : {0, -1, kSampleMaxManagedCarePlans + 1}) {
    options.managed_care_plans = plans;
    EXPECT_NE(WriteSampleManagedCareSet(dir.file("new"), options), "") << plans;
  }
  // plans is still 3 and the folder does not exist, which leaves the negative managed care count
  // as the reason to refuse.
  options.managed_care_plans = -1;
  EXPECT_NE(WriteSampleUpdateSet(dir.file("new"), options), "");
  // None of the refused counts may leave even an empty folder behind.
  EXPECT_FALSE(fs::exists(dir.file("new")));
}

// The managed care counterpart of SampleApplyTest, with the same recording ui over the plan
// database.
class ManagedCareSampleApplyTest : public PlanDatabaseFixture {
 protected:
  ProgressUi ui;
};

TEST_F(ManagedCareSampleApplyTest, AppliedTwiceGivesTheSameDatabase) {
  SampleOptions options;
  options.managed_care_plans = 40;
  options.seed = 2;
  ManagedCareSampleSummary summary;
  ASSERT_EQ(WriteSampleManagedCareSet(updateFolder(), options, &summary), "");
  // The first round applies the set as a full package and the second as an update. Both must end
  // with the same counts.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ui.messages.clear();
    RunManagedCareUpdate(updateFolder(),
                         round == 0 ? ManagedCarePackage::Full : ManagedCarePackage::Update);
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
    // Some plans of the set are on the deletion list too, and come back.
    EXPECT_EQ(count("mcplan"), 40);
    EXPECT_EQ(count("mcfee"), summary.fee_lines);
    EXPECT_EQ(count("mcada"), summary.procedure_codes);
    EXPECT_EQ(count("mcmod"), summary.modifiers);
    EXPECT_EQ(count("mcadmin"), summary.administrators);
    EXPECT_EQ(count("mcpcode"), summary.plan_codes);
    expectAllSound();
  }
  // A plan of the set, as the viewer loads it.
  auto loaded = std::make_unique<ManagedCarePlan>();
  // As with the insurance plans, the id is derived from the options and an index, so these must be
  // the options that wrote the set.
  LoadManagedCarePlan(*loaded, SampleManagedCarePlanId(options, 7));
  ASSERT_TRUE(loaded->shown());
  EXPECT_TRUE(loaded->hasFeeSchedule());
  EXPECT_FALSE(loaded->administrator.nameTrimmed().empty());
  // The administrator's name is held in the plan record and in the administrator record, and the
  // two must agree after loading.
  EXPECT_EQ(loaded->plan.administratorName(), loaded->administrator.name());
  EXPECT_FALSE(loaded->carrier.nameTrimmed().empty());
  // Plan numbers in the sample files may begin with blanks; the loaded one must not.
  EXPECT_NE(loaded->plan.carrierPlanNumber()[0], ' ');
  for (int i = 0; i < ManagedCarePlanRecord::kPlanCodeCount; ++i) {
    // Each code position of the plan has to lead to a text, so a code missing from the stored plan
    // codes would show here.
    EXPECT_FALSE(loaded->planCodeText(i).empty()) << i;
  }
  EXPECT_FALSE(loaded->fee_lines[0].procedure.descriptionTrimmed().empty());
}

}  // namespace
}  // namespace halv::updater::test
