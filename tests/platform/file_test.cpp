#include "platform/file.h"

#include <gtest/gtest.h>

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
    if (File::open(path, Create::OpenExisting, Share::Exclusive, f) !=
        FileStatus::SharingViolation)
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
    return File::open(path, Create::OpenExisting, Share::Shared, f) ==
                   FileStatus::SharingViolation
               ? 0
               : 1;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
