// What the engine does when the system refuses a call, and with sizes, positions and names
// that come from the files: a file never ends the process, and a set that a failed call may
// have left half changed refuses to open until it is rebuilt.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "store/check.h"
#include "store/format.h"
#include "store/isam.h"
#include "store_fixture.h"

namespace halv::test {
namespace {
using namespace halv::store;
namespace faults = platform::faults;

class FaultTest : public EngineTest {
 protected:
  void TearDown() override {
    faults::Disarm();
    platform::setFileAccess(platform::FileAccess::Mapped);
    SetMarkUpdates(false);
    EngineTest::TearDown();
  }
  std::uint8_t flagOf(const std::string& file) {
    return static_cast<std::uint8_t>(readFile(file)[fmt::kUpdateFlag]);
  }
};

// One change of each kind, with the Nth call of the change failing: whatever the call, the
// operation reports an error, the close does not call the files sound, and after a rebuild
// every record that was there before is there, and the set is whole.
TEST_F(FaultTest, AFailedCallDuringAChangeLeavesTheSetAskingForARebuild) {
  struct Change {
    const char* name;
    bool mark_updates;
    int (*run)();
  };
  static const Change changes[] = {
      {"insert, updater", true,
       [] {
         auto r = EmployerSet::record("0000100", "NEW EMPLOYER");
         return InsertRecord(1, r.data());
       }},
      {"delete, updater", true,
       [] {
         std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
         int rc = FindEqual(2, "0000003", buf.data());
         return rc ? rc : DeleteCurrent(1);
       }},
      {"rewrite of a key, viewer", false,
       [] {
         std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
         int rc = FindEqual(2, "0000004", buf.data());
         if (rc) return rc;
         std::memcpy(buf.data() + 7, "RENAMED", 7);
         return RewriteCurrent(1, buf.data());
       }},
  };
  int tried = 0;
  for (const Change& c : changes) {
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", failing call " + std::to_string(n));
      TempDir dir;
      EmployerSet set(dir.file("halve"));
      ASSERT_EQ(CreateFileSet(set.def), 0);
      ASSERT_EQ(CloseFileSet(set.def), 0);
      fillEmployers(set, 8);
      SetMarkUpdates(c.mark_updates);
      ASSERT_EQ(OpenFileSet(set.def), 0);
      int rc, close_rc;
      {
        faults::ScopedPlan plan({faults::kAllCalls, n});
        rc = c.run();
        close_rc = CloseFileSet(set.def);
        if (!faults::Fired()) {
          EXPECT_EQ(rc, 0);
          break;  // every call of the change has had its turn
        }
      }
      SetMarkUpdates(false);
      ++tried;
      EXPECT_TRUE(rc != 0 || close_rc != 0);
      int reopened = OpenFileSet(set.def);
      if (reopened == 0) {
        // Only where the failure came before anything was written.
        for (const auto& p : CheckFileSet(set.def).problems) ADD_FAILURE() << p;
        CloseFileSet(set.def);
      } else {
        EXPECT_EQ(reopened, kNotClosedProperly);
        EXPECT_NE(close_rc, 0);
      }
      EXPECT_EQ(RebuildFileSet(set.def), 0);
      CheckResult check = CheckFileSet(set.def);
      for (const auto& p : check.problems) ADD_FAILURE() << p;
      ASSERT_EQ(OpenFileSet(set.def), 0);
      std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
      for (int i = 0; i < 8; ++i) {
        if (i == 3 && std::string(c.name).rfind("delete", 0) == 0) continue;  // its own change
        EXPECT_EQ(FindEqual(2, planNumber(i).c_str(), buf.data()), 0) << i;
      }
      CloseFileSet(set.def);
    }
  }
  EXPECT_GT(tried, 10);
}

TEST_F(FaultTest, IoFailuresCountWhatTheSystemRefused) {
  EmployerSet set(path("halve"), 1, kModeExclusive);  // no header reads: the first read is a node
  create(set.def);
  fillEmployers(set, 3);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  EXPECT_EQ(IoFailures(), 0u);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  {
    faults::ScopedPlan plan({static_cast<unsigned>(faults::FileCall::Read), 1});
    EXPECT_EQ(FindEqual(2, "0000001", buf.data()), kFileIoFailed);
  }
  EXPECT_EQ(IoFailures(), 1u);
  // A refused read is no damage of the index: nothing logged, and the next read works.
  EXPECT_EQ(LastIndexDamage().check, DamageCheck::None);
  EXPECT_EQ(FindEqual(2, "0000001", buf.data()), 0);
  // Reads change nothing: the set closes as sound.
  EXPECT_EQ(CloseFileSet(set.def), 0);
  EXPECT_EQ(IoFailures(), 1u);
  EXPECT_EQ(OpenFileSet(set.def), 0);
}

// The update flag is on the disk before the first change, and everything written is on the
// disk before a close clears it. A flag that cannot be made sure of stops the change (the
// next change tries again); a flush that fails at the close leaves the flag set.
TEST_F(FaultTest, UpdateFlagAroundFailedFlushes) {
  EmployerSet set(path("halve"));
  create(set.def);
  SetMarkUpdates(true);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  auto r = EmployerSet::record("0000001", "FIRST");
  {
    faults::ScopedPlan plan(
        {static_cast<unsigned>(faults::FileCall::Sync), 1});  // the data flag's flush
    EXPECT_EQ(InsertRecord(1, r.data()), kFileIoFailed);
  }
  EXPECT_EQ(ActiveRecordCount(1), 0);
  EXPECT_EQ(InsertRecord(1, r.data()), 0);
  EXPECT_EQ(flagOf(path("halve.dat")), 0xFF);
  EXPECT_EQ(flagOf(path("halve.idx")), 0xFF);
  EXPECT_EQ(CloseFileSet(set.def), kFileIoFailed);  // the insert's failed flush: flags stay
  EXPECT_EQ(OpenFileSet(set.def), kNotClosedProperly);

  ASSERT_EQ(RebuildFileSet(set.def), 0);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  r = EmployerSet::record("0000002", "SECOND");
  ASSERT_EQ(InsertRecord(1, r.data()), 0);
  {
    faults::ScopedPlan plan(
        {static_cast<unsigned>(faults::FileCall::Sync), 1});  // the close's flush
    EXPECT_EQ(CloseFileSet(set.def), kFileIoFailed);
  }
  EXPECT_EQ(OpenFileSet(set.def), kNotClosedProperly);
}

// A file with bytes beyond 4 GiB cannot be read as one of ours: positions would wrap.
TEST_F(FaultTest, FileBeyondWhatTheFormatAddressesIsRefused) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 2);
  for (const char* ext : {".dat", ".idx"}) {
    SCOPED_TRACE(ext);
    std::string file = path(std::string("halve") + ext);
    std::string saved = readFile(file);
    std::error_code ec;
    std::filesystem::resize_file(file, fmt::kAddressableBytes + 1, ec);  // sparse
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(OpenFileSet(set.def), kLockRegionReached);
    EXPECT_EQ(set.def.assigned_number, -1);
    EXPECT_NE(statusLog().find("File larger than its format can address"), std::string::npos);
    if (std::string(ext) == ".dat") {
      EXPECT_EQ(RebuildFileSet(set.def), kLockRegionReached);
      std::uint64_t size = 0;
      std::unique_ptr<platform::File> f;
      ASSERT_EQ(
          platform::File::open(file, platform::Create::OpenExisting, platform::Share::Shared, f),
          platform::FileStatus::Ok);
      f->size(&size);
      EXPECT_EQ(size, fmt::kAddressableBytes + 1);  // left as it was
    }
    writeFile(file, saved);
  }
  EXPECT_EQ(OpenFileSet(set.def), 0);
}

// A chain head from the file that lies past the logical end, in slack that happens to look
// like a deleted record: an insert there would write a record that no reader (and no
// rebuild) counts as data.
TEST_F(FaultTest, ChainHeadPastTheLogicalEndIsDamage) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 2);
  std::string bytes = readFile(path("halve.dat"));
  const auto slack = static_cast<std::uint32_t>(bytes.size());
  bytes.append(kEmployerSetRecordLength, '\xFF');
  fmt::putU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + fmt::kDeletedHead, slack);
  writeFile(path("halve.dat"), bytes);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  auto r = EmployerSet::record("0000100", "NEW");
  EXPECT_EQ(InsertRecord(1, r.data()), kChainDamaged);
  CloseFileSet(set.def);
  EXPECT_EQ(readFile(path("halve.dat")), bytes);
}

TEST_F(FaultTest, NodeSectorsMustKeepTheNodeSizeInItsField) {
  ShutISAM();
  EXPECT_EQ(InitISAM(6, 50, 512), kBadNodeSectors);  // 65536 bytes: no longer 16 bits
  ASSERT_EQ(InitISAM(6, 50, 511), 0);
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto r = EmployerSet::record("0000001", "FIRST");
  EXPECT_EQ(InsertRecord(1, r.data()), 0);
  EXPECT_EQ(CloseFileSet(set.def), 0);
  EXPECT_TRUE(CheckFileSet(set.def).sound());
}

// Databases copied from Windows: names in any case are found; new files get our spelling.
TEST_F(FaultTest, FileNamesFromWindowsInAnyCase) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 3);
  ASSERT_EQ(std::rename(path("halve.dat").c_str(), path("HALVE.DAT").c_str()), 0);
  ASSERT_EQ(std::rename(path("halve.idx").c_str(), path("Halve.Idx").c_str()), 0);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  EXPECT_EQ(FindEqual(2, "0000002", buf.data()), 0);
  auto r = EmployerSet::record("0000100", "NEW");
  EXPECT_EQ(InsertRecord(1, r.data()), 0);
  ASSERT_EQ(CloseFileSet(set.def), 0);
#ifndef _WIN32  // one file whatever the case of its name there
  EXPECT_FALSE(platform::fileExists(path("halve.dat")));
#endif
  EXPECT_TRUE(CheckFileSet(set.def).sound());
  EXPECT_EQ(CreateFileSet(set.def), kFileExists);

  // The rebuild repairs the data file where it is and writes the index under our name.
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  EXPECT_TRUE(platform::fileExists(path("HALVE.DAT")));
  EXPECT_TRUE(platform::fileExists(path("halve.idx")));
#ifndef _WIN32  // one file whatever the case of its name there
  EXPECT_FALSE(platform::fileExists(path("Halve.Idx")));
#endif
  ASSERT_EQ(OpenFileSet(set.def), 0);
  EXPECT_EQ(ActiveRecordCount(1), 4);
  CloseFileSet(set.def);
}

// On a network drive the engine reads without a mapping; everything else stays the same,
// down to another open of the same file seeing each change at once.
TEST_F(FaultTest, EngineOverPositionalReads) {
  platform::setFileAccess(platform::FileAccess::Positional);
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 50);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::unique_ptr<platform::File> other;
  ASSERT_EQ(platform::File::open(path("halve.dat"), platform::Create::OpenExisting,
                                 platform::Share::Shared, other),
            platform::FileStatus::Ok);
  EXPECT_FALSE(other->mapped());
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  ASSERT_EQ(FindEqual(2, "0000007", buf.data()), 0);
  std::memcpy(buf.data() + 7, "CHANGED", 7);
  ASSERT_EQ(RewriteCurrent(1, buf.data()), 0);
  std::uint8_t seen[7];
  std::size_t got = 0;
  ASSERT_EQ(other->read(CurrentRecordPosition(1) + 7, seen, 7, &got), platform::FileStatus::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(seen), 7), "CHANGED");
  ASSERT_EQ(DeleteCurrent(1), 0);
  EXPECT_EQ(ActiveRecordCount(1), 49);
  ASSERT_EQ(CloseFileSet(set.def), 0);
  EXPECT_TRUE(CheckFileSet(set.def).sound());
}

}  // namespace
}  // namespace halv::test
