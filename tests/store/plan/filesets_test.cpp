/*
 * Checks the static table that describes the plan database's twelve file sets, and the three calls
 * that read or change it: lookup by bare name, prefixing the file names with a directory, and
 * reset. The table is one shared, mutable object, so lookups return pointers into it and a change
 * made in one test would be seen by the next; the fixture therefore resets it after each test. The
 * first tests compare the table with literal values, then with the key constants and the field
 * positions in the record types, so table, constants and records cannot drift apart unnoticed. The
 * last ones cover name matching, the length limit on prefixed names and what a reset restores.
 */
#include "store/plan/filesets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/plan/records.h"

namespace halv::plan {
namespace {

class PlanFileSetsTest : public ::testing::Test {
 protected:
  // Runs even when a test stops early at a failed ASSERT, so a half-changed table never reaches
  // the next test.
  void TearDown() override { ResetPlanFileSets(); }
};

TEST_F(PlanFileSetsTest, DeclarationOrderAndFileValues) {
  struct Expected {
    const char* name;
    int number, record_length, data_extent, data_mode, index_count, index_extent, index_mode;
  };
  // The order is part of the contract, since PlanFileSetBareName takes a position in this table.
  // The numbers leave room for the keys: halve is 1 with four indexes, taking 2 to 5, so halvc is
  // 6; its two indexes take 7 and 8, so halvf is 9.
  const Expected expected[] = {
      {"datalok", 0, 128, 128, 3, 0, 0, 0},    {"halv1", 11, 48, 128, 1, 1, 128, 1},
      {"halv2", 13, 62, 128, 1, 1, 128, 1},    {"halvc", 6, 140, 128, 1, 2, 128, 1},
      {"halve", 1, 286, 256, 1, 4, 256, 1},    {"halvf", 9, 888, 256, 1, 1, 256, 1},
      {"mcplan", 15, 422, 256, 1, 6, 256, 1},  {"mcpcode", 22, 116, 256, 1, 1, 256, 1},
      {"mcada", 24, 37, 256, 1, 1, 256, 1},    {"mcmod", 26, 14, 256, 1, 1, 256, 1},
      {"mcadmin", 28, 167, 256, 1, 2, 256, 1}, {"mcfee", 31, 33, 256, 1, 4, 256, 1},
  };
  auto& sets = PlanFileSets();
  // An ASSERT, because the loop below indexes both arrays with the same i and would run past the
  // shorter one.
  ASSERT_EQ(sets.size(), std::size(expected));
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const auto& s = sets[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(s.file_name, e.name);
    EXPECT_EQ(PlanFileSetBareName(i), e.name);
    // Compares addresses: the lookup must hand out the table's own entry, not a copy, because
    // callers change fields through the pointer.
    EXPECT_EQ(FindPlanFileSet(e.name), &s);
    EXPECT_EQ(s.data_file_number, e.number);
    EXPECT_EQ(s.record_length, e.record_length);
    EXPECT_EQ(s.data_extent, e.data_extent);
    EXPECT_EQ(s.data_mode, e.data_mode);
    EXPECT_EQ(s.index_count, e.index_count);
    EXPECT_EQ(s.index_extent, e.index_extent);
    EXPECT_EQ(s.index_mode, e.index_mode);
    // -1 is the value of a set that is not open; a test in loaders_test.cpp relies on it differing
    // while files are held open.
    EXPECT_EQ(s.assigned_number, -1);
    EXPECT_EQ(s.last_field, nullptr);
    if (std::string(e.name) == "halv2") {
      EXPECT_STREQ(s.first_field, "HV_1num");
    } else {
      EXPECT_EQ(s.first_field, nullptr);
    }
  }
}

TEST_F(PlanFileSetsTest, IndexesFollowTheKeyRules) {
  for (const auto& s : PlanFileSets()) {
    SCOPED_TRACE(s.file_name);
    // A null index array and a zero count must go together. Here that concerns datalok, the one
    // set without indexes.
    EXPECT_EQ(s.indexes == nullptr, s.index_count == 0);
    for (int i = 0; i < s.index_count; ++i) {
      const auto& ix = s.indexes[i];
      EXPECT_EQ(ix.key_type, 0);
      EXPECT_EQ(ix.null_key, 1);
      EXPECT_EQ(ix.empty_char, 0);
      EXPECT_EQ(ix.separate_file, nullptr);
      // These two stop the test before the segment loop, which trusts the count when it reads the
      // segments array.
      ASSERT_GE(ix.segment_count, 1);
      ASSERT_LE(ix.segment_count, 2);
      int sum = 0;
      for (int g = 0; g < ix.segment_count; ++g) {
        const auto& seg = ix.segments[g];
        EXPECT_TRUE(seg.mode == 0 || seg.mode == 2);
        // Offsets start at 0, so a segment may end exactly at the record length but not beyond it.
        EXPECT_LE(seg.offset + seg.length, s.record_length);
        sum += seg.length;
      }
      // An index that allows duplicates has four more bytes in its key length than its segments
      // add up to. The employer's carrier code is 6 bytes wide and may repeat, so its key length
      // is 10; a unique key on the same field would have 6.
      EXPECT_EQ(ix.key_length, sum + (ix.duplicates ? 4 : 0)) << "index " << i;
    }
  }
}

// Each named key: its number is file + 1 + index position, its index has the expected
// duplicates flag and mode, and its segments are the record fields it stands for.
TEST_F(PlanFileSetsTest, KeyConstantsMatchIndexesAndRecordFields) {
  struct KeyCase {
    int key, file;
    bool duplicates;
    int mode;
    Field first, second;
  };
  // Width 0 stands for "no second segment"; the checks below test the width, never the offset.
  const Field none{0, 0};
  const KeyCase cases[] = {
      {kEmployerPlanNumberKey, kEmployerFile, false, 0, EmployerRecord::kHalvicPlanNumber, none},
      {kEmployerNameKey, kEmployerFile, true, 2, EmployerRecord::kEmployerName, none},
      {kEmployerCarrierCodeKey, kEmployerFile, true, 2, EmployerRecord::kCarrierCode, none},
      {kEmployerPolicyNumberKey, kEmployerFile, true, 2, EmployerRecord::kPolicyNumber, none},
      {kCarrierCodeKey, kCarrierFile, false, 0, CarrierRecord::kCarrierCode, none},
      {kCarrierNameKey, kCarrierFile, true, 2, CarrierRecord::kCarrierName, none},
      {kFeeSchedulePlanNumberKey, kFeeScheduleFile, false, 0, FeeScheduleRecord::kHalvicPlanNumber,
       none},
      {kNotes1Key, kNotes1File, false, 0, NotesRecord1::kHalvicPlanNumber,
       NotesRecord1::kNoteNumber},
      {kNotes2Key, kNotes2File, false, 0, NotesRecord2::kHalvicPlanNumber,
       NotesRecord2::kNoteNumber},
      {kManagedCarePlanIdKey, kManagedCarePlanFile, false, 2,
       ManagedCarePlanRecord::kHalvicPlanNumber, none},
      {kManagedCarePlanNameKey, kManagedCarePlanFile, true, 2, ManagedCarePlanRecord::kPlanName,
       none},
      {kManagedCarePlanNumberKey, kManagedCarePlanFile, true, 2,
       ManagedCarePlanRecord::kCarrierPlanNumber, none},
      {kManagedCareAdministratorIdKey, kManagedCarePlanFile, true, 2,
       ManagedCarePlanRecord::kAdministratorId, none},
      {kManagedCareCarrierIdKey, kManagedCarePlanFile, true, 2, ManagedCarePlanRecord::kCarrierId,
       none},
      {kManagedCareAdministratorNameKey, kManagedCarePlanFile, false, 2,
       ManagedCarePlanRecord::kAdministratorName, ManagedCarePlanRecord::kHalvicPlanNumber},
      {kPlanCodeKey, kPlanCodeFile, false, 2, PlanCodeRecord::kPlanCode, none},
      {kProcedureCodeKey, kProcedureCodeFile, false, 2, ProcedureCodeRecord::kProcedureCode, none},
      {kModifierKey, kModifierFile, false, 2, ModifierRecord::kModifier, none},
      {kAdministratorIdKey, kAdministratorFile, false, 2, AdministratorRecord::kId, none},
      {kAdministratorNameKey, kAdministratorFile, true, 2, AdministratorRecord::kName, none},
      {kFeeLinePlanIdKey, kFeeLineFile, true, 2, FeeLineRecord::kHalvicPlanNumber, none},
      {kFeeLineProcedureCodeKey, kFeeLineFile, true, 2, FeeLineRecord::kProcedureCode, none},
      {kFeeLineModifierKey, kFeeLineFile, true, 2, FeeLineRecord::kModifier, none},
      // Plan id, procedure code and modifier lie side by side: one 13-byte segment.
      {kFeeLineKey,
       kFeeLineFile,
       false,
       2,
       {FeeLineRecord::kHalvicPlanNumber.offset,
        static_cast<std::uint16_t>(FeeLineRecord::kModifier.offset +
                                   FeeLineRecord::kModifier.width)},
       none},
  };
  int keys_seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const FileSetDefinition* set = nullptr;
    for (const auto& s : PlanFileSets()) {
      // Searched by file number rather than by table position, because the table is not in number
      // order: halv1 (11) comes before halve (1).
      if (s.data_file_number == c.file) set = &s;
    }
    ASSERT_NE(set, nullptr);
    // The reverse of the numbering rule. For file 15 with six indexes, key 16 gives position 0 and
    // key 21 gives position 5; 22 is already the next file.
    int position = c.key - c.file - 1;
    // Both bounds are asserted before the position is used, since a wrong constant would otherwise
    // read outside the index array.
    ASSERT_GE(position, 0);
    ASSERT_LT(position, set->index_count);
    const auto& ix = set->indexes[position];
    EXPECT_EQ(ix.duplicates, c.duplicates ? 1 : 0);
    EXPECT_EQ(ix.segment_count, c.second.width == 0 ? 1 : 2);
    EXPECT_EQ(ix.segments[0].offset, c.first.offset);
    EXPECT_EQ(ix.segments[0].length, c.first.width);
    EXPECT_EQ(ix.segments[0].mode, c.mode);
    if (c.second.width != 0) {
      EXPECT_EQ(ix.segments[1].offset, c.second.offset);
      EXPECT_EQ(ix.segments[1].length, c.second.width);
      EXPECT_EQ(ix.segments[1].mode, c.mode);
    }
    ++keys_seen;
  }
  int index_total = 0;
  for (const auto& s : PlanFileSets()) index_total += s.index_count;
  // Twenty-four in total. An index added to the table without a row in the cases above makes the
  // totals differ.
  EXPECT_EQ(keys_seen, index_total);  // every index has its named key
}

TEST_F(PlanFileSetsTest, FindRejectsOtherNames) {
  // The match is on the whole bare name and is exact: upper case, an extension, a shorter or
  // longer name and a trailing blank each fail.
  for (const char* name : {"", "HALVE", "halve.dat", "halv", "mcfees", "datalok "}) {
    EXPECT_EQ(FindPlanFileSet(name), nullptr) << name;
  }
  // Twelve sets have positions 0 to 11, so 12 is the first one outside and yields an empty name
  // instead of a read past the table.
  EXPECT_EQ(PlanFileSetBareName(12), "");
}

TEST_F(PlanFileSetsTest, PrefixRewritesEveryNameFromTheBareName) {
  ASSERT_TRUE(PrefixPlanFileNames("/data/one/"));
  ASSERT_TRUE(PrefixPlanFileNames("/db/"));  // a second prefix replaces the first
  for (std::size_t i = 0; i < kPlanFileSetCount; ++i) {
    EXPECT_EQ(std::string(PlanFileSets()[i].file_name),
              "/db/" + std::string(PlanFileSetBareName(i)));
  }
  // Lookup still goes by the bare name after a prefix, although file_name now holds the full path.
  EXPECT_STREQ(FindPlanFileSet("mcadmin")->file_name, "/db/mcadmin");
}

TEST_F(PlanFileSetsTest, OverlongDirectoryIsRefusedWithoutChange) {
  // "mcpcode" and "datalok" are the longest bare names (7): 252 + 7 = 259 still fits.
  std::string fits(252, 'd');
  ASSERT_TRUE(PrefixPlanFileNames(fits));
  EXPECT_EQ(std::strlen(FindPlanFileSet("mcpcode")->file_name), 259u);
  // 253 + 7 = 260 is one too many for the longest names. For halv1 it would be 253 + 5 = 258,
  // which fits, so the halv1 check below shows that no name is changed unless every name fits.
  EXPECT_FALSE(PrefixPlanFileNames(std::string(253, 'x')));
  EXPECT_EQ(std::string(FindPlanFileSet("mcpcode")->file_name), fits + "mcpcode");
  EXPECT_EQ(std::string(FindPlanFileSet("halv1")->file_name), fits + "halv1");
}

TEST_F(PlanFileSetsTest, ResetRestoresStaticValues) {
  ASSERT_TRUE(PrefixPlanFileNames("/x/"));
  // These two fields are not touched by prefixing. Changing them as well shows that a reset
  // restores the whole entry and not just its name.
  FindPlanFileSet("datalok")->data_mode = 2;
  FindPlanFileSet("halve")->assigned_number = 1;
  ResetPlanFileSets();
  EXPECT_STREQ(FindPlanFileSet("halve")->file_name, "halve");
  EXPECT_EQ(FindPlanFileSet("halve")->assigned_number, -1);
  EXPECT_EQ(FindPlanFileSet("datalok")->data_mode, 3);
}

}  // namespace
}  // namespace halv::plan
