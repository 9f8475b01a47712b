// Reading regular files through InputFile: bytes across buffer refills, the end, and what is
// refused without blocking.
#include "platform/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/fault_injection.h"
#include "testsupport.h"

namespace halv::platform {
namespace {

using test::TempDir;

TEST(InputFile, ReadsEveryByteAcrossBufferRefillsThenNothing) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 200'000; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
  test::writeFile(dir.file("big"), bytes);
  InputFile f;
  ASSERT_TRUE(f.open(dir.file("big")));
  EXPECT_EQ(f.size(), bytes.size());
  std::string read;
  char chunk[3001];
  while (std::size_t n = f.read(chunk, sizeof chunk)) read.append(chunk, n);
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(f.read(chunk, 1), 0u);
  f.close();
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.read(chunk, 1), 0u);
}

TEST(InputFile, OpensOnlyRegularFiles) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  test::writeFile(dir.file("empty"), "");
  InputFile f;
  for (const char* name : {"fifo", "folder", "missing"}) {
    EXPECT_FALSE(f.open(dir.file(name))) << name;  // the pipe without a writer never blocks
    EXPECT_FALSE(f.isOpen()) << name;
  }
  ASSERT_TRUE(f.open(dir.file("empty")));
  char c;
  EXPECT_EQ(f.read(&c, 1), 0u);
}

// The end of a file and a read the system refused both end the bytes; only the second is a
// failure. A file that is not there is told from one that cannot be opened.
TEST(InputFile, TellsTheEndFromAFailure) {
  TempDir dir;
  test::writeFile(dir.file("emplr.001"), std::string(100, 'e'));
  InputFile f;
  EXPECT_FALSE(f.open(dir.file("missing")));
  EXPECT_TRUE(f.missing());
  {
    faults::ScopedPlan plan({static_cast<unsigned>(faults::FileCall::Open), 1});
    EXPECT_FALSE(f.open(dir.file("emplr.001")));
    EXPECT_FALSE(f.missing());
  }
  char buf[200];
  ASSERT_TRUE(f.open(dir.file("emplr.001")));
  EXPECT_EQ(f.read(buf, sizeof buf), 100u);
  EXPECT_FALSE(f.failed());
  ASSERT_TRUE(f.open(dir.file("emplr.001")));
  {
    faults::ScopedPlan plan({static_cast<unsigned>(faults::FileCall::Read), 1});
    EXPECT_EQ(f.read(buf, sizeof buf), 0u);
  }
  EXPECT_TRUE(f.failed());
  EXPECT_EQ(f.read(buf, sizeof buf), 0u);  // nothing more after a failure
}

// A set copied from Windows: the name in any case.
TEST(InputFile, FindsItsFileInAnyCase) {
  TempDir dir;
  test::writeFile(dir.file("EMPLR.001"), "x");
  InputFile f;
  ASSERT_TRUE(f.open(dir.file("emplr.001")));
  EXPECT_EQ(f.size(), 1u);
}

}  // namespace
}  // namespace halv::platform
