// The plan database's search key: the copy rule at its length edge, the conversion by the
// key's segment modes, and the look-ups and walks built on it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "plan_database.h"
#include "plan_records.h"
#include "store/isam.h"
#include "store/plan/search_key.h"

namespace halv::plan {
namespace {

using test::Employer;

class SearchKeyTest : public test::PlanDatabaseTest {
 protected:
  void SetUp() override {
    PlanDatabaseTest::SetUp();
    insert("halve",
           std::vector{Employer("0000001", "Smith Dental", "C1"),
                       Employer("0000002", "SMITHSON", "C1"), Employer("0000003", "JONES", "C1")});
    open.emplace(std::initializer_list<std::string_view>{"halve"});
    ASSERT_TRUE(open->ok());
  }
  void TearDown() override {
    open.reset();
    PlanDatabaseTest::TearDown();
  }
  std::optional<OpenFileSets> open;
};

TEST_F(SearchKeyTest, TakesAtMost99BytesAndAlwaysEndsInAZeroByte) {
  // The plan number key (7 bytes, no conversion) leaves the bytes behind the key as copied,
  // so the significant length shows how much of the value was taken.
  const struct {
    std::size_t length;
    int significant;
  } cases[] = {{0, 0}, {7, 7}, {98, 98}, {99, 99}, {100, 99}, {300, 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    SearchKey key(kEmployerPlanNumberKey, std::string(c.length, '7'));
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key.significant(), c.significant);
    EXPECT_EQ(key.bytes()[SearchKey::kMaxValue], '\0');
    EXPECT_EQ(std::string(key.bytes() + c.significant, SearchKey::kSize - c.significant),
              std::string(SearchKey::kSize - c.significant, '\0'));
  }
}

TEST_F(SearchKeyTest, ConvertsByTheKeysSegmentModes) {
  // The name key upper-cases and ends in the 4-byte duplicate suffix 0: a value longer than
  // the 30 name bytes is cut there.
  SearchKey name(kEmployerNameKey, "smith");
  EXPECT_EQ(std::string(name.bytes(), 6), std::string("SMITH\0", 6));
  EXPECT_EQ(name.significant(), 5);
  EXPECT_EQ(SearchKey(kEmployerNameKey, std::string(60, 'a')).significant(), 30);
  EXPECT_EQ(std::string(SearchKey(kEmployerPlanNumberKey, "abc").bytes()), "abc");
}

TEST_F(SearchKeyTest, FindEqualIntoFillsTheRecordAndClearsItAgainOnFailure) {
  EmployerRecord record;
  EXPECT_EQ(FindEqualInto(kEmployerPlanNumberKey, "0000002", record, ' '), 0);
  EXPECT_EQ(record.employerNameTrimmed(), "SMITHSON");
  EXPECT_EQ(FindEqualInto(kEmployerPlanNumberKey, "0000009", record, ' '), store::kNoRecord);
  EXPECT_EQ(record.raw(), std::string(EmployerRecord::kLength, ' '));
  EXPECT_EQ(FindEqualInto(kEmployerPlanNumberKey, "0000002", record, '\0'), 0);
  // A key of a set that is not open: the build's code, and a record of zeros.
  EXPECT_EQ(FindEqualInto(kCarrierCodeKey, "C1", record, '\0'), store::kBadKeyNumber);
  EXPECT_EQ(record.raw(), std::string(EmployerRecord::kLength, '\0'));
}

TEST_F(SearchKeyTest, WalksThePrefixAsTyped) {
  EmployerRecord record;
  std::vector<std::string> found;
  SearchKey prefix(kEmployerNameKey, "smi");
  EXPECT_EQ(prefix.walkPrefix(prefix.significant(), record.data(),
                              [&] { found.emplace_back(record.halvicPlanNumber()); }),
            store::kNoRecord);
  EXPECT_EQ(found, (std::vector<std::string>{"0000001", "0000002"}));

  SearchKey closed(kCarrierNameKey, "A");
  int calls = 0;
  EXPECT_EQ(closed.walkPrefix(1, record.data(), [&] { ++calls; }), store::kBadKeyNumber);
  EXPECT_EQ(closed.findEqual(record.data()), store::kBadKeyNumber);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace halv::plan
