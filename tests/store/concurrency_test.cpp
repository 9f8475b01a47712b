// Several processes on one file set: sharing modes, header lock, visibility of changes,
// and the re-read when a record changes under a keyed read.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/file.h"
#include "store/check.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store_fixture.h"

namespace halv::test {
namespace {
using namespace halv::store;

#ifndef _WIN32  // the cases with a second process use fork()
// A child of a test process starts its own engine; it must not release the parent's locks.
bool restartEngineInChild() {
  detail::AbandonEngineAfterFork();
  return plan::InitPlanEngine() == 0;
}
#endif

using ConcurrencyTest = EngineTest;

#ifndef _WIN32
TEST_F(ConcurrencyTest, LockFileSharedByReadersExclusiveForUpdater) {
  PlainSet lock(path("datalok"), 0, 128, kModeShared | kModePermanent);
  create(lock.def);
  std::string p = path("datalok");
  auto openIn = [&](std::uint16_t mode) {
    return runInChild([&] {
      if (!restartEngineInChild()) return 90;
      PlainSet other(p, 0, 128, mode);
      return OpenFileSet(other.def);
    });
  };
  // A viewer holds it shared: another viewer gets in, the updater does not.
  ASSERT_EQ(OpenFileSet(lock.def), 0);
  EXPECT_EQ(openIn(kModeShared | kModePermanent), 0);
  EXPECT_EQ(openIn(kModePermanent), kCannotOpen);
  ASSERT_EQ(CloseFileSet(lock.def), 0);
  // The updater holds it exclusively: nobody gets in.
  PlainSet updater(p, 0, 128, kModePermanent);
  ASSERT_EQ(OpenFileSet(updater.def), 0);
  EXPECT_EQ(openIn(kModeShared | kModePermanent), kCannotOpen);
  EXPECT_EQ(openIn(kModePermanent), kCannotOpen);
}
#endif

#ifndef _WIN32
TEST_F(ConcurrencyTest, ChangesOfAnotherProcessAreSeenAtOnce) {
  EmployerSet set(path("halve"));
  create(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  for (int i = 0; i < 300; ++i) {
    char plan[8];
    std::snprintf(plan, sizeof plan, "%07d", i * 2);
    auto r = EmployerSet::record(plan, "NAME");
    ASSERT_EQ(InsertRecord(1, r.data()), 0);
  }
  ASSERT_EQ(FindEqual(2, "0000100", buf.data()), 0);  // fills this process's node cache
  std::string p = path("halve");
  auto child = [&](auto body) {
    return runInChild([&] {
      if (!restartEngineInChild()) return 90;
      EmployerSet other(p);
      if (OpenFileSet(other.def) != 0) return 91;
      return body();
    });
  };
  // The other process adds enough keys to split nodes, and deletes one we have seen.
  ASSERT_EQ(child([] {
              std::vector<std::uint8_t> b(kEmployerSetRecordLength);
              for (int i = 0; i < 300; ++i) {
                char plan[8];
                std::snprintf(plan, sizeof plan, "%07d", i * 2 + 1);
                auto r = EmployerSet::record(plan, "OTHER");
                if (InsertRecord(1, r.data()) != 0) return 1;
              }
              if (FindEqual(2, "0000100", b.data()) != 0) return 2;
              return DeleteCurrent(1) == 0 ? 0 : 3;
            }),
            0);
  EXPECT_EQ(FindEqual(2, "0000101", buf.data()), 0);
  EXPECT_EQ(FindEqual(2, "0000100", buf.data()), kNoRecord);
  EXPECT_EQ(ActiveRecordCount(1), 599);
  int count = 0;
  for (int rc = FindFirst(2, buf.data()); rc == 0; rc = FindNext(2, buf.data())) ++count;
  EXPECT_EQ(count, 599);
}
#endif

#ifndef _WIN32
TEST_F(ConcurrencyTest, TwoWritersAtOnceLoseNothing) {
  EmployerSet set(path("halve"));
  create(set.def);
  std::string p = path("halve");
  auto writer = [&](int base) {
    return [=] {
      if (!restartEngineInChild()) return 90;
      EmployerSet other(p);
      if (OpenFileSet(other.def) != 0) return 91;
      std::vector<std::uint8_t> b(kEmployerSetRecordLength);
      for (int i = 0; i < 1500; ++i) {
        char plan[8];
        std::snprintf(plan, sizeof plan, "%07d", base + i);
        auto r = EmployerSet::record(plan, "W" + std::to_string(i % 50));
        if (InsertRecord(1, r.data()) != 0) return 1;
        if (i % 3 == 0) {
          if (FindEqual(2, plan, b.data()) != 0) return 2;
          if (DeleteCurrent(1) != 0) return 3;
        }
      }
      return CloseFileSet(other.def) == 0 ? 0 : 4;
    };
  };
  Child a(writer(0)), b(writer(500000));
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
  CheckResult check = CheckFileSet(set.def);
  for (const auto& pr : check.problems) ADD_FAILURE() << pr;
  EXPECT_EQ(check.live_records, 2 * 1000);
}
#endif

#ifndef _WIN32
TEST_F(ConcurrencyTest, HeaderLockIsWaitedFor) {
  NotesSet set(path("notes"));
  create(set.def);
  // Another process holds the header lock for a while; our insert waits, then goes ahead.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::string dat = path("notes.dat");
  Child holder([&] {
    std::unique_ptr<platform::File> f;
    if (platform::File::open(dat, platform::Create::OpenExisting, platform::Share::Shared, f) !=
        platform::FileStatus::Ok)
      return 1;
    if (f->lockByte(fmt::kHeaderLockOffset) != platform::FileStatus::Ok) return 2;
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) return 3;
    platform::sleepMilliseconds(300);
    f->unlockByte(fmt::kHeaderLockOffset);
    return 0;
  });
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  auto r = NotesSet::record("WAITED");
  EXPECT_EQ(InsertRecord(11, r.data()), 0);
  EXPECT_EQ(holder.wait(), 0);
  close(ready[0]);
  close(ready[1]);
}
#endif

// A record that no longer matches the key that led to it (another workstation changed it
// between the two reads, here simulated by writing the bytes directly) gives 160 after the
// engine's tries.
TEST_F(ConcurrencyTest, RecordChangedUnderKeyGives160) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto r = EmployerSet::record("0000001", "ALPHA");
  ASSERT_EQ(InsertRecord(1, r.data()), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  {
    std::unique_ptr<platform::File> f;
    ASSERT_EQ(platform::File::open(path("halve.dat"), platform::Create::OpenExisting,
                                   platform::Share::Shared, f),
              platform::FileStatus::Ok);
    ASSERT_EQ(f->write(kEmployerSetRecordLength + 7, "OMEGA", 5), platform::FileStatus::Ok);
  }
  EXPECT_EQ(FindEqual(2, "0000001", buf.data()), 0);  // number key unchanged
  EXPECT_EQ(FindFirst(3, buf.data()), kRecordChanged);
  {
    std::unique_ptr<platform::File> f;
    ASSERT_EQ(platform::File::open(path("halve.dat"), platform::Create::OpenExisting,
                                   platform::Share::Shared, f),
              platform::FileStatus::Ok);
    std::uint8_t ff = 0xFF;
    ASSERT_EQ(f->write(kEmployerSetRecordLength, &ff, 1), platform::FileStatus::Ok);
  }
  EXPECT_EQ(FindEqual(2, "0000001", buf.data()), kRecordChanged);
}

}  // namespace
}  // namespace halv::test
