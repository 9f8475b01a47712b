// The prefix walk: key order, stopping, deleting while walking, walks nested in another
// prefix set, and the codes that end a walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/prefix_walk.h"
#include "store_fixture.h"

namespace halv::test {
namespace {

using namespace halv::store;

class PrefixWalkTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(CreateFileSet(set.def), 0);
    // Inserted out of name order; carriers C1 and C2.
    for (auto [plan, name, carrier] :
         {std::tuple{"0000003", "SMYTHE", "C2"}, std::tuple{"0000001", "smith a", "C1"},
          std::tuple{"0000004", "JONES", "C1"}, std::tuple{"0000002", "SMITH B", "C2"}}) {
      auto r = EmployerSet::record(plan, name, carrier);
      ASSERT_EQ(InsertRecord(1, r.data()), 0);
    }
  }

  // A converted target of the name key (34 bytes, duplicates).
  static std::vector<std::uint8_t> nameTarget(const std::string& text) {
    std::vector<std::uint8_t> target(34, 0);
    std::copy(text.begin(), text.end(), target.begin());
    EXPECT_EQ(BuildSearchKey(3, target.data()), 0);
    return target;
  }

  std::string planOf() const { return std::string(buf.begin(), buf.begin() + 7); }

  EmployerSet set{path("halve")};
  std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kEmployerSetRecordLength);
};

TEST_F(PrefixWalkTest, VisitsTheKeysOfThePrefixInOrderAndEndsWith101) {
  const struct {
    const char* prefix;
    int significant;
    std::vector<std::string> plans;
  } cases[] = {
      {"smi", 3, {"0000001", "0000002"}},
      {"SM", 2, {"0000001", "0000002", "0000003"}},
      {"", 0, {"0000004", "0000001", "0000002", "0000003"}},  // the whole index
      {"SMYTHE", 6, {"0000003"}},
      {"X", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto target = nameTarget(c.prefix);
    std::vector<std::string> seen;
    int rc =
        WalkPrefix(3, target.data(), c.significant, buf.data(), [&] { seen.push_back(planOf()); });
    EXPECT_EQ(rc, kNoRecord);
    EXPECT_EQ(LastISAMError(), kNoRecord);
    EXPECT_EQ(seen, c.plans);
  }
}

TEST_F(PrefixWalkTest, StopsWhenAskedAndReportsNoError) {
  auto target = nameTarget("SM");
  int calls = 0;
  EXPECT_EQ(WalkPrefix(3, target.data(), 2, buf.data(), [&] { return ++calls < 2; }), kOk);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(planOf(), "0000002");  // the record of the last call stays in the buffer
}

TEST_F(PrefixWalkTest, GoesOnAfterDeletingTheCurrentRecord) {
  auto target = nameTarget("SM");
  int deleted = 0;
  EXPECT_EQ(WalkPrefix(3, target.data(), 2, buf.data(), [&] { deleted += DeleteCurrent(1) == 0; }),
            kNoRecord);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(ActiveRecordCount(1), 1);
}

TEST_F(PrefixWalkTest, NestedWalkInAnotherSetAndLookUpsLeaveTheOuterWalkInPlace) {
  // Outer: every carrier code in order (key 4); inner: the names starting "SM" (key 3) in set
  // 1, and a look-up through the number key (key 2) on the way.
  std::vector<std::uint8_t> carrier_target(10, 0), outer(kEmployerSetRecordLength),
      inner(kEmployerSetRecordLength), other(kEmployerSetRecordLength);
  ASSERT_EQ(BuildSearchKey(4, carrier_target.data()), 0);
  auto names = nameTarget("SM");
  std::vector<std::string> pairs;
  int rc = WalkPrefix(4, carrier_target.data(), 0, outer.data(), [&] {
    std::string outer_plan(outer.begin(), outer.begin() + 7);
    EXPECT_EQ(
        WalkPrefix(
            3, names.data(), 2, inner.data(),
            [&] {
              pairs.push_back(outer_plan + ">" + std::string(inner.begin(), inner.begin() + 7));
              EXPECT_EQ(FindEqual(2, "0000004", other.data()), 0);
            },
            1),
        kNoRecord);
    return pairs.size() < 100;
  });
  EXPECT_EQ(rc, kNoRecord);
  // Carrier order C1 (plans 1 and 4 in position order), then C2 (3 and 2).
  std::vector<std::string> expected;
  for (const char* o : {"0000001", "0000004", "0000003", "0000002"}) {
    for (const char* i : {"0000001", "0000002", "0000003"})
      expected.push_back(std::string(o) + ">" + i);
  }
  EXPECT_EQ(pairs, expected);
}

TEST_F(PrefixWalkTest, AKeyThatIsNotOpenEndsAtOnceWithTheEnginesCode) {
  auto target = nameTarget("SM");
  int calls = 0;
  EXPECT_EQ(WalkPrefix(9, target.data(), 2, buf.data(), [&] { ++calls; }), kBadKeyNumber);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace halv::test
