#include "platform/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault_injection.h"

#include "testsupport.h"

using namespace halv::platform;
using halv::test::Child;
using halv::test::TempDir;

namespace {

std::unique_ptr<File> mustOpen(const std::string& path, Share share,
                               Create create = Create::OpenExisting) {
  std::unique_ptr<File> f;
  EXPECT_EQ(File::open(path, create, share, f), FileStatus::Ok);
  return f;
}

TEST(PlatformFile, CreateReadWriteResize) {
  TempDir dir;
  auto f = mustOpen(dir.file("a.dat"), Share::Exclusive, Create::CreateNew);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->write(10, "hello", 5), FileStatus::Ok);
  std::uint64_t size = 0;
  ASSERT_EQ(f->size(&size), FileStatus::Ok);
  EXPECT_EQ(size, 15u);
  char buf[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(f->read(12, buf, 8, &got), FileStatus::Ok);
  EXPECT_EQ(got, 3u);  // short read at end of file
  EXPECT_EQ(std::string(buf, 3), "llo");
  ASSERT_EQ(f->resize(4), FileStatus::Ok);
  ASSERT_EQ(f->size(&size), FileStatus::Ok);
  EXPECT_EQ(size, 4u);

  std::unique_ptr<File> again;
  EXPECT_EQ(File::open(dir.file("a.dat"), Create::CreateNew, Share::Shared, again),
            FileStatus::Exists);
  EXPECT_EQ(File::open(dir.file("missing.dat"), Create::OpenExisting, Share::Shared, again),
            FileStatus::NotFound);
}

// The sharing matrix holds between two opens in one process, since OFD locks belong to
// the open file description and not to the process.
TEST(PlatformFile, SharingModesWithinOneProcess) {
  TempDir dir;
  std::string path = dir.file("s.dat");
  { mustOpen(path, Share::Exclusive, Create::CreateNew); }
  struct Case {
    Share first, second;
    FileStatus expected;
  } cases[] = {
      {Share::Shared, Share::Shared, FileStatus::Ok},
      {Share::Shared, Share::Exclusive, FileStatus::SharingViolation},
      {Share::Exclusive, Share::Shared, FileStatus::SharingViolation},
      {Share::Exclusive, Share::Exclusive, FileStatus::SharingViolation},
  };
  for (const auto& c : cases) {
    auto a = mustOpen(path, c.first);
    std::unique_ptr<File> b;
    EXPECT_EQ(File::open(path, Create::OpenExisting, c.second, b), c.expected);
  }
  // Once the holder is gone the file opens exclusively again.
  auto x = mustOpen(path, Share::Exclusive);
  EXPECT_TRUE(x);
}

TEST(PlatformFile, SharingAndByteLocksBetweenProcesses) {
  TempDir dir;
  std::string path = dir.file("p.dat");
  { mustOpen(path, Share::Exclusive, Create::CreateNew); }
  auto holder = mustOpen(path, Share::Shared);
  ASSERT_EQ(holder->lockByte(0xFFFBFFFFull - 3), FileStatus::Ok);

  int rc = halv::test::runInChild([&] {
    std::unique_ptr<File> f;
    if (File::open(path, Create::OpenExisting, Share::Exclusive, f) != FileStatus::SharingViolation)
      return 1;
    if (File::open(path, Create::OpenExisting, Share::Shared, f) != FileStatus::Ok) return 2;
    if (f->lockByte(0xFFFBFFFFull - 3) != FileStatus::LockConflict) return 3;
    if (f->lockByte(0xFFFBFFFFull - 4) != FileStatus::Ok) return 4;
    return 0;
  });
  EXPECT_EQ(rc, 0);

  ASSERT_EQ(holder->unlockByte(0xFFFBFFFFull - 3), FileStatus::Ok);
  rc = halv::test::runInChild([&] {
    std::unique_ptr<File> f;
    if (File::open(path, Create::OpenExisting, Share::Shared, f) != FileStatus::Ok) return 1;
    return f->lockByte(0xFFFBFFFFull - 3) == FileStatus::Ok ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

TEST(PlatformFile, ExclusiveHolderKeepsOtherProcessOut) {
  TempDir dir;
  std::string path = dir.file("x.dat");
  auto holder = mustOpen(path, Share::Exclusive, Create::CreateNew);
  int rc = halv::test::runInChild([&] {
    std::unique_ptr<File> f;
    return File::open(path, Create::OpenExisting, Share::Shared, f) == FileStatus::SharingViolation
               ? 0
               : 1;
  });
  EXPECT_EQ(rc, 0);
}

// Through a mapping (local file systems) or positional calls (elsewhere, or when asked):
// every open sees every write of every other open at once.
TEST(PlatformFile, BothFileAccessesSeeEveryWrite) {
  TempDir dir;
  std::string path = dir.file("m.dat");
  auto writer = mustOpen(path, Share::Shared, Create::CreateNew);
  ASSERT_EQ(writer->write(0, std::string(8192, 'a').data(), 8192), FileStatus::Ok);
  for (FileAccess access : {FileAccess::Mapped, FileAccess::Positional}) {
    setFileAccess(access);
    auto reader = mustOpen(path, Share::Shared);
    if (access == FileAccess::Positional) {
      EXPECT_FALSE(reader->mapped());
    }
    for (std::uint64_t at : {std::uint64_t{10}, std::uint64_t{8190}, std::uint64_t{9000}}) {
      char c = static_cast<char>('b' + at % 7);
      ASSERT_EQ(writer->write(at, &c, 1), FileStatus::Ok);
      char seen = 0;
      std::size_t got = 0;
      ASSERT_EQ(reader->read(at, &seen, 1, &got), FileStatus::Ok);
      EXPECT_EQ(got, 1u);
      EXPECT_EQ(seen, c) << at;
    }
  }
  setFileAccess(FileAccess::Mapped);
}

// A record read through an index (readScattered) comes by positional reads until its page
// was read a few times, then through the mapping: every read on the way, whichever call
// serves it, sees the write just made by another open, also across a page boundary and at
// the end of the file.
TEST(PlatformFile, ScatteredReadsSeeEveryWriteAsTheyMoveToTheMapping) {
  TempDir dir;
  std::string path = dir.file("r.dat");
  auto writer = mustOpen(path, Share::Shared, Create::CreateNew);
  ASSERT_EQ(writer->write(0, std::string(3 * 4096, 'a').data(), 3 * 4096), FileStatus::Ok);
  for (FileAccess access : {FileAccess::Mapped, FileAccess::Positional}) {
    setFileAccess(access);
    auto reader = mustOpen(path, Share::Shared);
    for (std::uint64_t at :
         {std::uint64_t{100}, std::uint64_t{4094}, std::uint64_t{3 * 4096 - 3}}) {
      for (int round = 0; round < 5; ++round) {
        const std::string bytes(3, static_cast<char>('b' + round));
        ASSERT_EQ(writer->write(at, bytes.data(), bytes.size()), FileStatus::Ok);
        char seen[8] = {};
        std::size_t got = 0;
        ASSERT_EQ(reader->readScattered(at, seen, sizeof seen, &got), FileStatus::Ok);
        ASSERT_EQ(got, std::min<std::uint64_t>(sizeof seen, 3 * 4096 - at)) << at;
        EXPECT_EQ(std::string(seen, 3), bytes) << "at " << at << ", read " << round + 1;
      }
    }
    EXPECT_EQ(reader->failedCalls(), 0u);
  }
  setFileAccess(FileAccess::Mapped);
}

// A file that another process cut short under a mapping: a write lands, a read reports what
// is there; neither ends the process with SIGBUS.
TEST(PlatformFile, FileCutShortUnderAMappingIsNoSignal) {
  TempDir dir;
  std::string file = dir.file("cut.dat");
  halv::test::writeFile(file, std::string(64 * 1024, 'x'));
  auto f = mustOpen(file, Share::Shared);
  if (!f->mapped()) {
    GTEST_SKIP() << "the temporary folder's file system is used without a mapping";
  }
  char buf[100];
  std::size_t got = 0;
  ASSERT_EQ(f->read(40000, buf, sizeof buf, &got), FileStatus::Ok);  // the size is known now
  EXPECT_EQ(got, sizeof buf);
  ASSERT_EQ(::truncate(file.c_str(), 100), 0);
  ASSERT_EQ(f->write(40000, "y", 1), FileStatus::Ok);  // the file grows again
  ASSERT_EQ(f->read(40000, buf, 1, &got), FileStatus::Ok);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(buf[0], 'y');
  ASSERT_EQ(::truncate(file.c_str(), 100), 0);
  ASSERT_EQ(f->read(40000, buf, sizeof buf, &got), FileStatus::Ok);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(f->read(50, buf, sizeof buf, &got), FileStatus::Ok);
  EXPECT_EQ(got, 50u);
  // The same through readScattered, once its reads of the page have moved to the mapping.
  ASSERT_EQ(f->write(40000, "z", 1), FileStatus::Ok);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(f->readScattered(40000, buf, 1, &got), FileStatus::Ok);
  ASSERT_EQ(::truncate(file.c_str(), 100), 0);
  ASSERT_EQ(f->readScattered(40000, buf, sizeof buf, &got), FileStatus::Ok);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f->failedCalls(), 0u);
}

// The fault seam: the Nth counted call fails, with the error a disk would give.
TEST(PlatformFaults, FailsTheNthCountedCall) {
  namespace faults = halv::platform::faults;
  TempDir dir;
  std::string path = dir.file("f.dat");
  auto f = mustOpen(path, Share::Exclusive, Create::CreateNew);
  char byte = 'x';
  std::size_t got = 0;
  {
    faults::ScopedPlan plan({faults::FileCall::Write | faults::FileCall::Sync, 3});
    EXPECT_EQ(f->read(0, &byte, 1, &got), FileStatus::Ok);  // not counted
    EXPECT_EQ(f->write(0, "a", 1), FileStatus::Ok);
    EXPECT_EQ(f->sync(), FileStatus::Ok);
    int error = 0;
    EXPECT_EQ(f->write(1, "b", 1, &error), FileStatus::IoError);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(f->write(1, "b", 1), FileStatus::Ok);  // one failure only
    EXPECT_TRUE(faults::Fired());
    EXPECT_EQ(faults::FiredCall(), faults::FileCall::Write);
    EXPECT_EQ(faults::Counted(), 4u);
    EXPECT_EQ(f->failedCalls(), 1u);
  }
  {
    faults::ScopedPlan plan({faults::kAllCalls, 2, 0, true});  // and every one after it
    EXPECT_EQ(f->read(0, &byte, 1, &got), FileStatus::Ok);
    int error = 0;
    EXPECT_EQ(f->read(0, &byte, 1, &got, &error), FileStatus::IoError);
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(f->readScattered(0, &byte, 1, &got), FileStatus::IoError);
    EXPECT_EQ(f->resize(0), FileStatus::IoError);
    EXPECT_FALSE(renameFile(path, path + ".moved"));
    std::unique_ptr<File> other;
    EXPECT_EQ(File::open(path, Create::OpenExisting, Share::Shared, other), FileStatus::IoError);
  }
  {
    // Only the calls on a file whose path holds the text count.
    faults::ScopedPlan plan({faults::kAllCalls, 1, 0, false, "other.dat"});
    EXPECT_EQ(f->write(0, "a", 1), FileStatus::Ok);
    EXPECT_EQ(faults::Counted(), 0u);
  }
  {
    faults::ScopedPlan count_only({faults::kAllCalls, 0});
    EXPECT_TRUE(renameFile(path, path + ".moved"));
    EXPECT_EQ(faults::Counted(), 1u);
    EXPECT_FALSE(faults::Fired());
  }
  EXPECT_TRUE(renameFile(path + ".moved", path));
  EXPECT_EQ(faults::Counted(), 1u);  // disarmed: nothing more is counted
}

}  // namespace
