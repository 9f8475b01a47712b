// The practice record layouts: field forms, and the bytes where the fields land.
#include "practice/records.h"

#include <gtest/gtest.h>

#include "practice/files.h"

namespace halv::practice {
namespace {

TEST(PracticeRecords, TextsAreZeroTerminatedAndLeaveNoOldTail) {
  PracticePlanRecord r;
  r.setCarrierName("A Very Long Carrier Name That Goes On", 30);
  EXPECT_EQ(r.carrierName(), "A Very Long Carrier Name That ");
  EXPECT_EQ(r.bytes[10 + 30], 0);  // the 31st byte keeps the zero of the new record
  r.setCarrierName("Short");
  EXPECT_EQ(r.carrierName(), "Short");
  for (int i = 10 + 5; i < 42; ++i) EXPECT_EQ(r.bytes[i], 0) << i;  // nothing of the old text
  r.setCarrierName("Thirty-one characters exactly!!");  // the default keeps room for the zero
  EXPECT_EQ(r.carrierName().size(), 31u);
  r.setState(std::string_view("I\0L", 3));  // a text ends at its first zero byte
  EXPECT_EQ(r.state(), "I");
  // A field filled to its width has no zero, and reads as its whole width.
  PracticePaymentRecord p;
  p.setCode("D123456789", 10);
  EXPECT_EQ(p.code(), "D123456789");
}

TEST(PracticeRecords, FieldsLandAtTheirOffsets) {
  PracticePlanRecord r;
  r.setPlanNumber(0x01020304);
  r.setFeeScheduleNumber(999);
  r.setHalvicPlanNumber("1234567");
  r.setIndividualDeductible(kOtherDeductible, 2500);
  r.setFamilyDeductible(kStandardDeductible, -1);
  r.setFamilyDeductible(3, 77);  // no such type: nothing changes
  EXPECT_EQ(r.bytes[2], 0x04);
  EXPECT_EQ(r.bytes[5], 0x01);
  EXPECT_EQ(r.bytes[337] | (r.bytes[338] << 8), 999);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(r.bytes + 363), 8),
            std::string_view("1234567\0", 8));
  EXPECT_EQ(GetInt32(r.bytes + 387), 2500);
  EXPECT_EQ(GetInt32(r.bytes + 403), -1);
  EXPECT_EQ(r.familyDeductible(3), 0);
  EXPECT_EQ(GetInt32(r.bytes + 415), 0);

  PracticeFeeRecord name;
  name.setScheduleName("9100001X");
  EXPECT_EQ(name.scheduleName(), "9100001");  // 7 characters and the zero
  EXPECT_EQ(name.amount(), GetInt32(name.bytes + 8));
}

TEST(PracticeFiles, KeysAndStoredLengths) {
  struct Case {
    int number, file, value_length;
    std::uint16_t stored;
  };
  for (const Case& c :
       {Case{269, 268, 4, 472}, Case{275, 268, 8, 472}, Case{37, 36, 5, 215}, Case{35, 34, 4, 54},
        Case{69, 68, 14, 30}, Case{4, 1, 10, 469}, Case{107, 106, 6, 22}}) {
    const PracticeFile* f = FindPracticeFile(c.number);
    ASSERT_NE(f, nullptr) << c.number;
    EXPECT_EQ(f->number, c.file);
    EXPECT_EQ(f->key(c.number)->valueLength(), c.value_length);
    EXPECT_EQ(f->storedLength(), c.stored);
    EXPECT_LE(static_cast<std::size_t>(c.value_length), kLongestKeyValue);
  }
  for (int absent : {0, 6, 42, 270, 274, 276, 108})
    EXPECT_EQ(FindPracticeFile(absent), nullptr) << absent;
}

TEST(PracticeFiles, IntegerPartsSortAsNumbers) {
  const PracticeKey& key = *FindPracticeFile(kFeeKey)->key(kFeeKey);
  auto search = [&](std::int32_t procedure, std::int16_t schedule) {
    unsigned char value[6];
    PutInt32(value, procedure);
    value[4] = static_cast<unsigned char>(schedule);
    value[5] = static_cast<unsigned char>(static_cast<std::uint16_t>(schedule) >> 8);
    std::vector<unsigned char> out(6);
    ToSearchKey(key, value, out.data());
    return out;
  };
  // In key order: by procedure as a number, then by schedule as a number.
  const std::vector<std::vector<unsigned char>> ordered = {
      search(-70000, 1), search(-1, 5),  search(0, 1),      search(0, 999),   search(1, 1),
      search(255, 1),    search(256, 1), search(65536, -3), search(65536, 2), search(INT32_MAX, 1)};
  for (std::size_t i = 1; i < ordered.size(); ++i) EXPECT_LT(ordered[i - 1], ordered[i]) << i;
}

TEST(PracticeFiles, PrefixesCountWholeIntegerParts) {
  const PracticeKey& payment = *FindPracticeFile(kPaymentKey)->key(kPaymentKey);
  EXPECT_EQ(WholePartsPrefix(payment, 0), 0);
  EXPECT_EQ(WholePartsPrefix(payment, 2), 0);  // inside the plan number
  EXPECT_EQ(WholePartsPrefix(payment, 4), 4);
  EXPECT_EQ(WholePartsPrefix(payment, 7), 7);  // a text part may be cut
  EXPECT_EQ(WholePartsPrefix(payment, 99), 14);
}

}  // namespace
}  // namespace halv::practice
