// Damaged files: every operation returns an error, nothing crashes or hangs, index damage is
// written to the status log and the engine says which of its checks fired.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "platform/file.h"
#include "store/check.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store_fixture.h"

namespace halv::test {
namespace {
using namespace halv::store;

class DamageTest : public EngineTest {
 protected:
  // A set with enough records for several levels of nodes.
  void build(EmployerSet& set, int records = 3000) {
    ASSERT_EQ(CreateFileSet(set.def), 0);
    for (int i = 0; i < records; ++i) {
      char plan[16];
      std::snprintf(plan, sizeof plan, "%07d", i);
      auto r = EmployerSet::record(plan, "NAME " + std::to_string(i));
      ASSERT_EQ(InsertRecord(1, r.data()), 0);
    }
    ASSERT_EQ(CloseFileSet(set.def), 0);
  }
  void poke(const std::string& file, std::uint64_t off, const void* bytes, std::size_t n) {
    std::unique_ptr<platform::File> f;
    ASSERT_EQ(
        platform::File::open(file, platform::Create::OpenExisting, platform::Share::Shared, f),
        platform::FileStatus::Ok);
    ASSERT_EQ(f->write(off, bytes, n), platform::FileStatus::Ok);
  }
  void truncateTo(const std::string& file, std::uint64_t size) {
    std::unique_ptr<platform::File> f;
    ASSERT_EQ(
        platform::File::open(file, platform::Create::OpenExisting, platform::Share::Shared, f),
        platform::FileStatus::Ok);
    ASSERT_EQ(f->resize(size), platform::FileStatus::Ok);
  }
  // Every code the engine documents (store/isam.h).
  static bool Documented(int rc) {
    static const std::set<int> kCodes = {
        kOk,
        kDuplicateKey,
        kBadFileCount,
        kCannotOpen,
        kBadHeader,
        kFileIoFailed,
        kNotClosedProperly,
        kFileExists,
        kBadFileNumber,
        kTooManyMembers,
        kZeroRecordPosition,
        kChainDamaged,
        kNodeTooLarge,
        kCannotUnlock,
        kLocked,
        kBadVersion,
        kBadKeyLength,
        kFileNumberInUse,
        kWrongFileKind,
        kBadKeyNumber,
        kNoMemoryForFileTable,
        kNoMemoryForBuffers,
        kBadNodeSectors,
        kNoCurrentRecord,
        kNoRecord,
        kFileCountOverLimit,
        kUndoFailed,
        kTooManyIndexes,
        kLockModeBusy,
        kWrongPrefixKey,
        kNoRecordBuffer,
        kRecordKindMismatch,
        kIndexCountMismatch,
        kAlreadyStarted,
        kRecordChanged,
        kFileCountOverUsable,
        kPrefixSetAlloc,
        kUnknownSegmentMode,
        kNotStarted,
        kIndexDefinitionMismatch,
        kRebuildRejected,
        kLockRegionReached,
        kRecordLengthMismatch,
        kInvalidRecord,
        kIndexDamaged,
    };
    return kCodes.count(rc) > 0;
  }
  static void expectDocumented(int rc, const char* what) {
    EXPECT_TRUE(Documented(rc)) << what << " returned " << rc << ", a code the engine never names";
  }
  // A walk from its first call on: every step returns a documented code, and the walk ends by
  // itself within `bound` steps (a walk that went on would have come round again).
  static void walk(const char* what, int rc, const std::function<int()>& next,
                   std::uint64_t bound) {
    expectDocumented(rc, what);
    std::uint64_t steps = 0;
    for (; rc == 0 && steps <= bound; ++steps) {
      rc = next();
      if (!Documented(rc)) return expectDocumented(rc, what);
    }
    EXPECT_LE(steps, bound) << what << " did not end within what the index file can hold";
  }
  // Runs every kind of operation on the open employer set at `base` (its files base.dat and
  // base.idx); each must come back with a documented code, and each walk must end by itself
  // within the number of keys the index file can hold: its bytes in slots of the set's
  // smallest slot (the 7-byte number and its position).
  void exercise(const std::string& base) {
    const std::uint64_t bound =
        std::filesystem::file_size(base + ".idx") / (7 + fmt::kPositionSize) + 1;
    std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
    std::uint8_t* b = buf.data();
    expectDocumented(FindEqual(2, "0001500", b), "FindEqual");
    walk(
        "FindFirst, FindNext on the number", FindFirst(2, b), [&] { return FindNext(2, b); },
        bound);
    walk(
        "FindLast, FindPrevious on the name", FindLast(3, b), [&] { return FindPrevious(3, b); },
        bound);
    expectDocumented(SelectPrefixSet(0), "SelectPrefixSet");
    std::uint8_t prefix[34] = {'N', 'A', 'M', 'E'};
    walk(
        "the prefix walk on the name", FirstInPrefixSet(3, prefix, b, 4),
        [&] { return NextInPrefixSet(3, b); }, bound);
    walk(
        "FindFirst, FindNext on the data file", FindFirst(1, b), [&] { return FindNext(1, b); },
        bound);
    auto r = EmployerSet::record("9999999", "NEW");
    expectDocumented(InsertRecord(1, r.data()), "InsertRecord");
    const int found = FindEqual(2, "0000010", b);
    expectDocumented(found, "FindEqual");
    if (found == 0) {
      buf[100] = 'Q';
      expectDocumented(RewriteCurrent(1, b), "RewriteCurrent");
      expectDocumented(DeleteCurrent(1), "DeleteCurrent");
    }
    ActiveRecordCount(1);
  }
};

TEST_F(DamageTest, DataFileHeaders) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    int expected;
  };
  std::vector<Case> cases = {
      {"empty file", [&](const std::string& f) { truncateTo(f, 0); }, kBadHeader},
      {"short header", [&](const std::string& f) { truncateTo(f, 50); }, kBadHeader},
      {"index file type",
       [&](const std::string& f) {
         std::uint8_t v[2] = {1, 0};
         poke(f, 64, v, 2);
       },
       kWrongFileKind},
      {"other record length",
       [&](const std::string& f) {
         std::uint8_t v[2] = {47, 0};
         poke(f, 44, v, 2);
       },
       kBadHeader},
      {"damaged update flag",
       [&](const std::string& f) {
         std::uint8_t v = 'c';
         poke(f, 56, &v, 1);
       },
       kNotClosedProperly},
  };
  for (auto& c : cases) {
    NotesSet set(path(std::string("n_") + std::to_string(&c - cases.data())));
    create(set.def);
    c.damage(std::string(set.def.file_name) + ".dat");
    EXPECT_EQ(OpenFileSet(set.def), c.expected) << c.what;
    EXPECT_EQ(set.def.assigned_number, -1) << c.what;
  }
}

TEST_F(DamageTest, GarbageFilesNeverCrash) {
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    EmployerSet set(path("g" + std::to_string(round)));
    build(set, 200);
    std::string which = std::string(set.def.file_name) + (round % 2 ? ".idx" : ".dat");
    std::string bytes = readFile(which);
    // Scribble over random stretches, the headers included now and then.
    for (int k = 0; k < 8; ++k) {
      std::size_t at = (round % 3 == 0 && k == 0) ? rng() % 128 : rng() % bytes.size();
      for (std::size_t j = at; j < std::min(bytes.size(), at + 1 + rng() % 64); ++j)
        bytes[j] = static_cast<char>(rng());
    }
    if (round % 5 == 0) bytes.resize(rng() % bytes.size());
    writeFile(which, bytes);
    const int opened = OpenFileSet(set.def);
    expectDocumented(opened, "OpenFileSet");
    if (opened == 0) {
      exercise(path("g" + std::to_string(round)));
      expectDocumented(CloseFileSet(set.def), "CloseFileSet");
    }
    if (round % 2) CheckFileSet(set.def);  // its walks through the index end on any file
  }
}

// Damage in the node structure that a header check cannot see.
TEST_F(DamageTest, NodeDamageIsReportedAndLogged) {
  struct Case {
    const char* what;
    std::size_t node_offset;  // within the first node of member 0's tree (its root, an inner node)
    std::vector<std::uint8_t> bytes;
    DamageCheck check;        // the check FindEqual's search meets
    DamageCheck first_check;  // the check the way to the first key meets
    bool at_root;             // both fire at the root (else at the child slot 0 names)
    const char* log_message;  // the status-log line of FindEqual's check
  };
  const char* kInvalid = "Invalid node control field...";
  std::vector<Case> cases = {
      {"wrong member number",
       fmt::kNodeMember,
       {9},
       DamageCheck::BadNodeOnWayDown,
       DamageCheck::BadNodeAtEdge,
       true,
       kInvalid},
      {"impossible key count",
       fmt::kNodeCount,
       {0xFF, 0x7F},
       DamageCheck::BadNodeOnWayDown,
       DamageCheck::BadNodeAtEdge,
       true,
       kInvalid},
      {"child beyond the file",
       fmt::kNodeHeaderSize,
       {0x00, 0x00, 0x00, 0x7F},
       DamageCheck::NodeOutsideFile,
       DamageCheck::NodeOutsideFile,
       false,
       kInvalid},
      {"child pointing to its parent",
       fmt::kNodeHeaderSize,
       {},
       DamageCheck::TooDeep,
       DamageCheck::TooDeep,
       true,
       "No leaf node found during key search..."},
      {"leaf flag garbage",
       fmt::kNodeLeaf,
       {7},
       DamageCheck::BadNodeOnWayDown,
       DamageCheck::BadNodeAtEdge,
       true,
       kInvalid},
      {"inner node without keys",
       fmt::kNodeCount,
       {0, 0},
       DamageCheck::EmptyInnerOnWayDown,
       DamageCheck::EmptyInnerAtEdge,
       true,
       kInvalid},
  };
  for (auto& c : cases) {
    EmployerSet set(path("d" + std::to_string(&c - cases.data())));
    build(set);
    std::string idx = std::string(set.def.file_name) + ".idx";
    std::string all = readFile(idx);
    std::uint32_t root =
        fmt::getU32(reinterpret_cast<const std::uint8_t*>(all.data()) + fmt::kRootNode);
    ASSERT_NE(root, 0u);
    std::vector<std::uint8_t> bytes = c.bytes;
    if (bytes.empty()) {
      bytes.resize(4);
      fmt::putU32(bytes.data(), root);
    }
    poke(idx, root + c.node_offset, bytes.data(), bytes.size());
    const std::uint32_t fired_at = c.at_root ? root : fmt::getU32(bytes.data());
    ASSERT_EQ(OpenFileSet(set.def), 0) << c.what;
    std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
    EXPECT_EQ(LastIndexDamage().check, DamageCheck::None) << c.what;
    EXPECT_EQ(FindEqual(2, "0000000", buf.data()), kIndexDamaged) << c.what;  // through slot 0
    IndexDamage damage = LastIndexDamage();
    EXPECT_EQ(damage.check, c.check) << c.what << ": " << DescribeIndexDamage(damage);
    EXPECT_EQ(damage.file, idx) << c.what;
    EXPECT_EQ(damage.node, fired_at) << c.what;
    EXPECT_EQ(damage.operation, "key search") << c.what;
    EXPECT_EQ(DamageLogMessage(damage), c.log_message) << c.what;
    EXPECT_NE(statusLog().find(std::string("\t") + c.log_message + ": 656\n"), std::string::npos)
        << c.what;
    exercise(path("d" + std::to_string(&c - cases.data())));
    ASSERT_EQ(CloseFileSet(set.def), 0);

    // The integrity check walks the index as FindFirst and FindNext read it, and names the
    // check that stopped it.
    CheckResult check = CheckFileSet(set.def);
    const std::string named = std::string("(") + DamageCheckName(c.first_check) + ": " + idx +
                              ", node " + std::to_string(fired_at) + ", during first-key search)";
    bool found = false;
    for (const std::string& p : check.problems)
      found = found || (p.find("index 1: the engine's forward walk stops: ") != std::string::npos &&
                        p.find(named) != std::string::npos);
    EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(check.problems);
    // A restarted engine starts without a damage record (checked at the top of the loop).
    ASSERT_EQ(ShutISAM(), 0);
    ASSERT_EQ(plan::InitPlanEngine(), 0);
  }
}

TEST_F(DamageTest, LeafLinkedBackToItselfDoesNotLoop) {
  EmployerSet set(path("loop"));
  build(set);
  std::string idx = path("loop.idx");
  std::string all = readFile(idx);
  const auto* base = reinterpret_cast<const std::uint8_t*>(all.data());
  // Find a leaf of member 0 that has a right neighbour, and point that link back at itself.
  std::uint32_t leaf = 0;
  for (std::size_t pos = fmt::kDefaultNodeSize; pos < all.size(); pos += fmt::kDefaultNodeSize) {
    const std::uint8_t* n = base + pos;
    if (n[fmt::kNodeMember] == 0 && n[fmt::kNodeLeaf] == 1 &&
        fmt::getU32(n + fmt::kNodeNext) != 0) {
      leaf = static_cast<std::uint32_t>(pos);
      break;
    }
  }
  ASSERT_NE(leaf, 0u);
  std::uint8_t self[4];
  fmt::putU32(self, leaf);
  poke(idx, leaf + fmt::kNodeNext, self, 4);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  int steps = 0, rc = FindFirst(2, buf.data());
  while (rc == 0 && steps < 10000) {
    rc = FindNext(2, buf.data());
    ++steps;
  }
  EXPECT_LT(steps, 10000);
  EXPECT_EQ(rc, kIndexDamaged);
  EXPECT_EQ(LastIndexDamage().check, DamageCheck::NeighbourOutOfOrder);
  EXPECT_EQ(LastIndexDamage().node, leaf);
}

TEST_F(DamageTest, TruncatedIndexFile) {
  EmployerSet set(path("trunc"));
  build(set);
  std::string idx = path("trunc.idx");
  truncateTo(idx, readFile(idx).size() / 2 + 100);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  exercise(path("trunc"));
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  int rc = 0, n = 0;
  for (rc = FindFirst(2, buf.data()); rc == 0 && n < 10000; rc = FindNext(2, buf.data())) ++n;
  EXPECT_EQ(rc, kIndexDamaged);
  EXPECT_EQ(LastIndexDamage().check, DamageCheck::NodeCutShort);
  EXPECT_NE(statusLog().find("Invalid node control field..."), std::string::npos);
}

// The free-node chain is only followed when an insert needs a node.
TEST_F(DamageTest, FreeChainLeadingToANodeInUse) {
  EmployerSet set(path("free"));
  build(set);
  std::string idx = path("free.idx");
  std::string all = readFile(idx);
  std::uint32_t root =
      fmt::getU32(reinterpret_cast<const std::uint8_t*>(all.data()) + fmt::kRootNode);
  std::uint8_t head[4];
  fmt::putU32(head, root);
  poke(idx, fmt::kFreeNodeHead, head, 4);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  int rc = 0;
  for (int i = 0; i < 1000 && rc == 0; ++i) {  // appends until a leaf is full and splits
    char plan[8];
    std::snprintf(plan, sizeof plan, "%07d", 5000 + i);
    auto r = EmployerSet::record(plan, "LATER");
    rc = InsertRecord(1, r.data());
  }
  EXPECT_EQ(rc, kIndexDamaged);
  EXPECT_EQ(LastIndexDamage().check, DamageCheck::FreeChainNodeInUse);
  EXPECT_EQ(LastIndexDamage().node, root);
  EXPECT_EQ(LastIndexDamage().operation, "node allocation");
}

// An engine-internal record (0xFE 0xFE) says how many bytes it covers; a length near 4 GiB
// must carry a reader past the end of the file, not wrap around onto the record again.
TEST_F(DamageTest, InternalRecordWithHugeLength) {
  NotesSet set(path("internal"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  for (const char* key : {"A", "B", "C"}) {
    auto r = NotesSet::record(key);
    ASSERT_EQ(InsertRecord(11, r.data()), 0);
  }
  ASSERT_EQ(CloseFileSet(set.def), 0);
  const std::uint8_t internal[6] = {0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
  poke(path("internal.dat"), 192, internal, sizeof internal);  // the second record
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(48);
  ASSERT_EQ(FindFirst(11, buf.data()), 0);
  EXPECT_EQ(buf[0], 'A');
  EXPECT_EQ(FindNext(11, buf.data()), kNoRecord);  // everything after it is covered
  ASSERT_EQ(CloseFileSet(set.def), 0);
  CheckResult check = CheckFileSet(set.def);
  EXPECT_EQ(check.live_records, 1);
  EXPECT_EQ(RebuildFileSet(set.def), 0);
}

TEST_F(DamageTest, DamagedDeletedChainRefusesInsert) {
  NotesSet set(path("chain"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto r = NotesSet::record("A");
  ASSERT_EQ(InsertRecord(11, r.data()), 0);
  ASSERT_EQ(DeleteCurrent(11), 0);
  ASSERT_EQ(CloseFileSet(set.def), 0);
  std::uint8_t live = 'Z';
  poke(path("chain.dat"), 144, &live, 1);  // the chain head no longer reads as deleted
  ASSERT_EQ(OpenFileSet(set.def), 0);
  auto s = NotesSet::record("B");
  EXPECT_EQ(InsertRecord(11, s.data()), kChainDamaged);
}

}  // namespace
}  // namespace halv::test
