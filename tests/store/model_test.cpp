// Long random sequences of inserts, deletes, rewrites, finds and prefix walks against a
// plain in-memory model; the integrity check runs after each batch.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "store/check.h"
#include "store/isam.h"
#include "store_fixture.h"

namespace halv::test {
namespace {
using namespace halv::store;

// Holds the expected record bytes. The map keeps plan numbers in ascending string order, and for
// seven-digit, zero-padded numbers that is also the numeric order the ordered walk compares with.
struct Model {
  // plan number -> record
  std::map<std::string, std::vector<std::uint8_t>> by_plan;
};

std::string planOf(const std::vector<std::uint8_t>& r) {
  return std::string(r.begin(), r.begin() + 7);
}
// Changes only ASCII a to z and leaves every other byte alone, zeros included. Stem and stored
// name both pass through here, so the model's prefix match ignores case.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// (seed, node sectors): small nodes make deep trees with many splits and removals.
class ModelTest : public EngineTest,
                  public ::testing::WithParamInterface<std::pair<unsigned, int>> {};

TEST_P(ModelTest, RandomOperationsMatchModel) {
  // InitISAM refuses to start while an engine is running, so shut down first; the restart applies
  // this case's node size.
  ShutISAM();
  ASSERT_EQ(InitISAM(6, 50, GetParam().second), 0);
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  std::mt19937 rng(GetParam().first);
  Model m;
  // Only 3000 plan numbers are possible, so inserts often meet duplicates and finds often hit. A
  // draw of 3042 gives "0000042", which with its terminator fills the eight bytes.
  auto randomPlan = [&] {
    char b[8];
    std::snprintf(b, sizeof b, "%07u", static_cast<unsigned>(rng() % 3000));
    return std::string(b);
  };
  const char* stems[] = {"acme", "Bolt", "CEDAR", "delta", "Echo", "fern", "", "gamma"};
  auto randomRecord = [&](const std::string& plan) {
    std::string name = stems[rng() % 8];
    if (!name.empty()) name += " " + std::to_string(rng() % 40);
    auto r = EmployerSet::record(plan, name, "C" + std::to_string(rng() % 20),
                                 "P" + std::to_string(rng() % 50));
    if (name.empty()) std::memset(r.data() + 7, 0, 30);  // null name key now and then
    return r;
  };
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);

  for (int batch = 0; batch < 12; ++batch) {
    for (int op = 0; op < 400; ++op) {
      // 0 to 3 insert, 4 and 5 delete, 6 and 7 rewrite, 8 walks a name prefix, and 9 walks all
      // plans one time in six.
      int what = static_cast<int>(rng() % 10);
      std::string plan = randomPlan();
      bool present = m.by_plan.count(plan) > 0;
      if (what < 4) {
        auto r = randomRecord(plan);
        int rc = InsertRecord(1, r.data());
        ASSERT_EQ(rc, present ? kDuplicateKey : kOk);
        if (!present) m.by_plan[plan] = r;
      } else if (what < 6) {
        int rc = FindEqual(2, plan.c_str(), buf.data());
        ASSERT_EQ(rc, present ? kOk : kNoRecord);
        if (present) {
          ASSERT_EQ(buf, m.by_plan[plan]);
          // The delete names no key: it acts on the record the FindEqual above made current.
          ASSERT_EQ(DeleteCurrent(1), 0);
          m.by_plan.erase(plan);
        }
      } else if (what < 8) {
        if (!present) continue;
        ASSERT_EQ(FindEqual(2, plan.c_str(), buf.data()), 0);
        std::string to = rng() % 2 ? plan : randomPlan();
        auto r = randomRecord(to);
        int rc = RewriteCurrent(1, r.data());
        // Moving a record to another plan's number must be refused and change nothing; keeping its
        // own number is no clash.
        bool clash = to != plan && m.by_plan.count(to);
        ASSERT_EQ(rc, clash ? kDuplicateKey : kOk);
        if (!clash) {
          // Erase comes before the store: when the number is unchanged, the reverse order would
          // drop the new record.
          m.by_plan.erase(plan);
          m.by_plan[to] = r;
        }
      } else if (what == 8) {
        // Prefix walk on the name index against the model.
        std::string stem = upper(stems[rng() % 7]);
        std::uint8_t target[34] = {};
        std::memcpy(target, stem.data(), std::min<std::size_t>(stem.size(), 30));
        // Multisets ignore the order of the walk but still catch a record returned twice.
        std::multiset<std::string> want, got;
        for (auto& [p, r] : m.by_plan) {
          std::string name = upper(std::string(r.begin() + 7, r.begin() + 37));
          // An empty stem matches every name, so the first-byte test alone keeps out records with
          // a null name, which the name index must not return.
          if (name.compare(0, stem.size(), stem) == 0 && r[7] != 0) want.insert(p);
        }
        ASSERT_EQ(SelectPrefixSet(static_cast<int>(rng() % 2)), 0);
        for (int rc = FirstInPrefixSet(3, target, buf.data(), static_cast<int>(stem.size()));
             rc == 0; rc = NextInPrefixSet(3, buf.data()))
          got.insert(planOf(buf));
        // The loop stops on any nonzero code; this tells a normal end from an error.
        ASSERT_EQ(LastISAMError(), kNoRecord);
        ASSERT_EQ(got, want) << stem;
      } else if (rng() % 6 == 0) {
        // Ordered walk by plan number, forwards or backwards.
        std::vector<std::string> seen;
        bool back = rng() % 2;
        for (int rc = back ? FindLast(2, buf.data()) : FindFirst(2, buf.data()); rc == 0;
             rc = back ? FindPrevious(2, buf.data()) : FindNext(2, buf.data()))
          seen.push_back(planOf(buf));
        // A backward walk is turned round so that both directions compare with the model's
        // ascending order.
        if (back) std::reverse(seen.begin(), seen.end());
        std::vector<std::string> want;
        for (auto& [p, r] : m.by_plan) want.push_back(p);
        ASSERT_EQ(seen, want);
      }
    }
    ASSERT_EQ(ActiveRecordCount(1), static_cast<long>(m.by_plan.size()));
    ASSERT_EQ(CloseFileSet(set.def), 0);
    CheckResult check = CheckFileSet(set.def);
    // List every problem before the assertion below ends the test.
    for (const auto& p : check.problems) ADD_FAILURE() << p;
    ASSERT_TRUE(check.sound());
    ASSERT_EQ(check.live_records, static_cast<long>(m.by_plan.size()));
    // The next batch works on the reopened set, so it builds on what was stored.
    ASSERT_EQ(OpenFileSet(set.def), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelTest,
                         ::testing::Values(std::pair{1u, 32}, std::pair{2u, 32}, std::pair{3u, 2},
                                           std::pair{42u, 2}, std::pair{7u, 4}));

}  // namespace
}  // namespace halv::test
