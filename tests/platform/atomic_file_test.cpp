/*
 * Checks appending to a log and creating a private temporary file. Both return an outcome that
 * tells a failed open from a failed write and carries the system's error number. Each test works
 * in a TempDir of its own, so real files stay untouched.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testsupport.h"

using namespace halv::platform;
using halv::test::readFile;
using halv::test::TempDir;
using halv::test::writeFile;

namespace {

TEST(SmallFiles, AppendCreatesThenAppends) {
  TempDir dir;
  const std::string log = dir.file("LOG.TXT");
  WriteOutcome first = appendToFile(log, "one\n");
  EXPECT_EQ(first.open, FileStatus::Ok);
  EXPECT_TRUE(first.written);
  EXPECT_EQ(appendToFile(log, "two\n").open, FileStatus::Ok);
  EXPECT_EQ(readFile(log), "one\ntwo\n");

  // A folder that does not exist: the open fails and says why.
  WriteOutcome missing = appendToFile(dir.file("no/such/LOG.TXT"), "x");
  EXPECT_EQ(missing.open, FileStatus::NotFound);
  EXPECT_FALSE(missing.written);
  EXPECT_NE(missing.os_error, 0);
}

TEST(SmallFiles, AppendNeverWritesThroughASymlink) {
  TempDir dir;
  const std::string target = dir.file("target");
  writeFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), dir.file("LOG.TXT").c_str()), 0);
  EXPECT_NE(appendToFile(dir.file("LOG.TXT"), "x").open, FileStatus::Ok);
  EXPECT_EQ(readFile(target), "keep");
}

TEST(SmallFiles, PrivateTempFileInTmpdir) {
  TempDir dir;
  // Copied, because the pointer from getenv may not survive the setenv.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  std::string a, b;
  WriteOutcome first = writePrivateTempFile("halvrej", "listing", &a);
  WriteOutcome second = writePrivateTempFile("halvrej", "", &b);
  // Restored before the checks, so that a failing ASSERT cannot leave later tests with this
  // folder.
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  EXPECT_EQ(first.open, FileStatus::Ok);
  EXPECT_TRUE(first.written);
  EXPECT_EQ(a.rfind(dir.path() + "/halvrej", 0), 0u) << a;
  // Folder, slash, the 7 letters of halvrej and 6 more characters that make the name unique.
  EXPECT_EQ(a.size(), dir.path().size() + 1 + 7 + 6) << a;
  EXPECT_EQ(readFile(a), "listing");
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // Only the owner may read or write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(second.open, FileStatus::Ok);
  EXPECT_NE(a, b);  // a fresh name every time
}

}  // namespace
