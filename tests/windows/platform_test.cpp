// Files, locks, names and paths of the Windows platform layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/folder_files.h"
#include "platform/paths.h"
#include "testsupport.h"

namespace halv::platform {
namespace {

using test::TempDir;

// The caller owns the returned handle. A call whose result is not kept closes the file again at
// the end of that statement, which the tests use to create a file and leave it free. A wrong
// status is reported but does not end the test, so callers that need the handle check it
// themselves.
std::unique_ptr<File> Open(const std::string& path, Share share, FileStatus expected,
                           Create create = Create::OpenExisting) {
  std::unique_ptr<File> f;
  EXPECT_EQ(File::open(path, create, share, f), expected) << path;
  return f;
}

// Two opens inside one process meet each other as two programs would.
TEST(WindowsFile, SharingModesHoldBetweenTwoOpensOfOneProcess) {
  TempDir dir;
  const std::string path = dir.file("halve.dat");
  // The handle is dropped at once; if it were kept, its exclusive mode would make the first open
  // of each case fail.
  Open(path, Share::Exclusive, FileStatus::Ok, Create::CreateNew);
  struct Case {
    Share first, second;
    FileStatus expected;
  };
  // Two opens can live together only when both are shared; one exclusive side, first or second, is
  // enough for a refusal.
  for (const Case& c : {Case{Share::Shared, Share::Shared, FileStatus::Ok},
                        Case{Share::Shared, Share::Exclusive, FileStatus::SharingViolation},
                        Case{Share::Exclusive, Share::Shared, FileStatus::SharingViolation},
                        Case{Share::Exclusive, Share::Exclusive, FileStatus::SharingViolation}}) {
    // The first mode goes in the tens and the second in the units, so a failure message tells
    // which case it was.
    SCOPED_TRACE(static_cast<int>(c.first) * 10 + static_cast<int>(c.second));
    // Both handles end with the loop body, so the next case starts with a file nobody holds.
    auto a = Open(path, c.first, FileStatus::Ok);
    auto b = Open(path, c.second, c.expected);
    EXPECT_EQ(b != nullptr, c.expected == FileStatus::Ok);
  }
  // Once the holder is gone, the file opens in any mode again.
  Open(path, Share::Exclusive, FileStatus::Ok);
  EXPECT_EQ(Open(path + ".missing", Share::Shared, FileStatus::NotFound), nullptr);
  // CreateNew refuses a file that exists even when nobody has it open.
  EXPECT_EQ(Open(path, Share::Shared, FileStatus::Exists, Create::CreateNew), nullptr);
}

// A lock belongs to the handle that took it, not to the process, so two handles in one test are
// enough to make a conflict.
TEST(WindowsFile, ByteLocksAreHeldAgainstASecondHandle) {
  TempDir dir;
  const std::string path = dir.file("halve.dat");
  auto a = Open(path, Share::Shared, FileStatus::Ok, Create::CreateNew);
  auto b = Open(path, Share::Shared, FileStatus::Ok);
  ASSERT_TRUE(a && b);
  // This is 0xFFFBFFF8, far past the end of the empty file: Windows can lock bytes that do not
  // exist. The value is above the signed 32-bit range, hence the 64-bit type.
  constexpr std::uint64_t kRecord = 0xFFFBFFFFull - 7;  // a record lock of the format
  EXPECT_EQ(a->lockByte(kRecord), FileStatus::Ok);
  EXPECT_EQ(b->lockByte(kRecord), FileStatus::LockConflict);
  EXPECT_EQ(b->lockByte(kRecord - 1), FileStatus::Ok);  // the neighbour is another record
  EXPECT_EQ(b->unlockByte(kRecord), FileStatus::Ok);    // not held there: changes nothing
  // Asking again proves that the unlock through b left a's lock in place.
  EXPECT_EQ(b->lockByte(kRecord), FileStatus::LockConflict);
  EXPECT_EQ(a->unlockByte(kRecord), FileStatus::Ok);
  EXPECT_EQ(b->lockByte(kRecord), FileStatus::Ok);
  // Closing a handle drops its locks.
  b.reset();
  // b still held this byte and its neighbour when it was closed, with no unlock before.
  EXPECT_EQ(a->lockByte(kRecord), FileStatus::Ok);
}

TEST(WindowsFile, PositionalReadsAndWritesGrowAndCutTheFile) {
  TempDir dir;
  auto f = Open(dir.file("x.dat"), Share::Exclusive, FileStatus::Ok, Create::CreateNew);
  ASSERT_TRUE(f);
  // Writing 3 bytes at offset 10 of an empty file makes it 10 + 3 = 13 bytes long.
  EXPECT_EQ(f->write(10, "abc", 3), FileStatus::Ok);
  std::uint64_t size = 0;
  ASSERT_EQ(f->size(&size), FileStatus::Ok);
  EXPECT_EQ(size, 13u);
  char buf[8] = {};
  std::size_t got = 0;
  // Only 13 - 11 = 2 of the 8 bytes asked for exist. A short read is still Ok, so callers must go
  // by the count.
  EXPECT_EQ(f->read(11, buf, sizeof buf, &got), FileStatus::Ok);
  EXPECT_EQ(got, 2u);  // short at the end of the file
  EXPECT_EQ(std::string(buf, got), "bc");
  // Starting past the end is no error either: the status is Ok and the count 0.
  EXPECT_EQ(f->read(100, buf, sizeof buf, &got), FileStatus::Ok);
  EXPECT_EQ(got, 0u);
  // Cutting to 11 bytes keeps offset 10, the 'a', and drops "bc".
  EXPECT_EQ(f->resize(11), FileStatus::Ok);
  ASSERT_EQ(f->size(&size), FileStatus::Ok);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(f->sync(), FileStatus::Ok);
  EXPECT_FALSE(f->mapped());
  // Neither the short read nor the one past the end counts as a failed call.
  EXPECT_EQ(f->failedCalls(), 0u);
}

// Databases copied from an office come with their names in any case.
TEST(WindowsNames, NamesAreFoundWhateverTheirCase) {
  TempDir dir;
  Open(dir.file("HALVE.DAT"), Share::Exclusive, FileStatus::Ok, Create::CreateNew);
  EXPECT_TRUE(fileExists(dir.file("halve.dat")));
  Open(dir.file("Halve.Dat"), Share::Shared, FileStatus::Ok);
  // The path comes back as it was asked for, not as it is stored; only the folder listing below
  // shows the stored spelling.
  EXPECT_EQ(resolveExistingPath(dir.file("halve.dat")), dir.file("halve.dat"));
  auto names = listRegularFiles(dir.path());
  ASSERT_TRUE(names);
  // One name also proves that opening by another spelling made no second file.
  EXPECT_EQ(*names, std::vector<std::string>{"HALVE.DAT"});
}

// A drive letter alone does not make a path absolute: C:halvic is relative to the current folder
// of that drive. A leading separator is enough, even without a drive.
TEST(WindowsPaths, DriveLettersUncAndBothSeparators) {
  struct Case {
    const char* path;
    bool absolute;
  };
  for (const Case& c : {Case{"C:/KELVORA/halve.dat", true}, Case{"c:\\kelvora", true},
                        Case{"\\\\server\\share\\halvic", true}, Case{"//server/share", true},
                        Case{"/halvic", true}, Case{"C:halvic", false}, Case{"halvic", false},
                        Case{"kvdata\\x", false}, Case{"", false}}) {
    EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
  }
  // A slash is added only where the folder ends in neither separator; an existing backslash is
  // kept.
  EXPECT_EQ(joinPath("C:/", "halve.dat"), "C:/halve.dat");
  EXPECT_EQ(joinPath("C:\\halvic\\", "halve.dat"), "C:\\halvic\\halve.dat");
  EXPECT_EQ(joinPath("C:/halvic", "halve.dat"), "C:/halvic/halve.dat");
  EXPECT_EQ(withFinalSlash("C:\\halvic\\"), "C:\\halvic\\");
  EXPECT_EQ(withFinalSlash("C:/halvic"), "C:/halvic/");

  TempDir dir;
  std::string backslashed = dir.path() + "\\a\\b";
  // Neither a nor b exists yet, so the parent has to be made too.
  EXPECT_TRUE(makeFolders(backslashed));
  EXPECT_TRUE(isFolder(dir.file("a/b")));
  EXPECT_TRUE(isRealFolder(dir.file("a/b/")));
}

TEST(WindowsFiles, ReplaceWhileAReaderHoldsTheFileAndAppendWhole) {
  TempDir dir;
  const std::string path = dir.file("KELVORA.INI");
  // No file is there yet, so replacing also has to work as creating.
  ASSERT_EQ(replaceFile(path, "old"), FileStatus::Ok);
  std::unique_ptr<FileLock> lock;
  ASSERT_EQ(FileLock::acquire(path, lock), FileStatus::Ok);
  std::unique_ptr<FileLock> second;
  EXPECT_EQ(FileLock::acquire(path, second, 50), FileStatus::LockConflict);
  // The lock lies on a file of its own, so its holder does not block the replacement.
  ASSERT_EQ(replaceFile(path, "new"), FileStatus::Ok);
  std::string bytes;
  ASSERT_EQ(readWholeFile(path, bytes), FileStatus::Ok);
  EXPECT_EQ(bytes, "new");
  lock.reset();
  EXPECT_EQ(FileLock::acquire(path, second, 50), FileStatus::Ok);
  // Only the file and its lock file are left: no temporary file stays behind.
  auto names = listRegularFiles(dir.path());
  ASSERT_TRUE(names);
  // second still holds the lock here, so the lock file is counted along with the INI file.
  EXPECT_EQ(names->size(), 2u);

  const std::string log = dir.file("ISAMSTAT.LOG");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(appendToFile(log, "line\n").written);
  // bytes still held "new"; the exact match shows that a read replaces the old content instead of
  // adding to it.
  ASSERT_EQ(readWholeFile(log, bytes), FileStatus::Ok);
  EXPECT_EQ(bytes, "line\nline\nline\n");
  // A folder and a missing file give different errors, so a caller can treat only the latter as
  // absent.
  EXPECT_EQ(readWholeFile(dir.path(), bytes), FileStatus::IoError);  // a folder
  EXPECT_EQ(readWholeFile(dir.file("none"), bytes), FileStatus::NotFound);
}

}  // namespace
}  // namespace halv::platform
