/*
 * Runs the folder, name and file helpers against real files in temporary folders. The path tests
 * set the environment variables that choose a folder, call the helper and compare the resulting
 * path and often its mode. The AtomicFile tests cover replacing, reading and locking files,
 * including symlinks placed where a file belongs. Several steps build on files or modes left by
 * the step before, so the order inside a test matters.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <filesystem>
#include <set>

#include "platform/atomic_file.h"
#include "settings_env.h"
#include "testsupport.h"

using namespace halv::platform;
using halv::test::ScopedEnv;
using halv::test::TempDir;

namespace {

// Uses lstat, so a symlink is not followed to its target. When the call fails the test is marked
// as failed and the zeroed struct gives mode 0.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Paths, KelvoraHomeChoosesAndCreatesItsFolder) {
  TempDir dir;
  // Paths starting with "/" lie below the temporary folder; HOME is <tmp>/h.
  struct Case {
    const char *kelvora_home, *xdg, *expected;
  } cases[] = {
      {"/k/", "/x", "/k"},  // KELVORA_HOME wins, final "/" dropped
      {nullptr, "/x/", "/x/kelvora"},
      {nullptr, "relative", "/h/.config/kelvora"},  // a relative XDG value is ignored
      {nullptr, nullptr, "/h/.config/kelvora"},
  };
  // Null becomes an empty string, "/x" becomes "<tmp>/x", and "relative" stays as it is.
  auto place = [&](const char* p) {
    return !p ? std::string() : p[0] == '/' ? dir.path() + p : std::string(p);
  };
  // The cases share one temporary folder. The last one therefore finds the folder made by the case
  // before it and checks that an existing folder is accepted.
  for (const auto& c : cases) {
    ScopedEnv env;
    std::string kelvora_home = place(c.kelvora_home), xdg = place(c.xdg);
    // The null is passed on separately, because place() has turned it into an empty string, which
    // is a different setting.
    env.set("KELVORA_HOME", c.kelvora_home ? kelvora_home.c_str() : nullptr);
    env.set("XDG_CONFIG_HOME", c.xdg ? xdg.c_str() : nullptr);
    env.set("HOME", (dir.path() + "/h").c_str());
    std::string got = kelvoraHome();
    EXPECT_EQ(got, place(c.expected));
    EXPECT_EQ(modeOf(got), 0700u) << got;
  }
  // Missing parents are made private too.
  EXPECT_EQ(modeOf(dir.path() + "/h/.config"), 0700u);
}

// A relative folder in the environment is taken from the current folder once: changing
// folder later moves no setting.
TEST(Paths, RelativeFoldersAreFixedAtTheirFirstUse) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir.path() + "/a").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir.path() + "/b").c_str(), 0700), 0);
  ScopedEnv env;
  std::string home, sysconf;
  {
    halv::test::ScopedCwd in_a(dir.path() + "/a");
    env.set("KELVORA_HOME", "settings-here");
    env.set("KELVORA_SYSCONF", "conf-here/");
    // This first call fixes the folder, while the current folder is still "a".
    home = kelvoraHome();
    sysconf = kelvoraSysconf();
  }
  EXPECT_EQ(home, dir.path() + "/a/settings-here");
  EXPECT_EQ(sysconf, dir.path() + "/a/conf-here");
  EXPECT_EQ(modeOf(home), 0700u);
  halv::test::ScopedCwd in_b(dir.path() + "/b");
  // The variables still hold the relative names. Resolving them afresh would give a path below
  // "b".
  EXPECT_EQ(kelvoraHome(), home);
  EXPECT_EQ(kelvoraSysconf(), sysconf);
}

TEST(Paths, ExistingPathIsFoundInAnyCase) {
  TempDir dir;
  // The names differ only in case, so this test needs a file system that tells case apart.
  halv::test::writeFile(dir.file("HALVE.DAT"), "x");
  halv::test::writeFile(dir.file("halvc.dat"), "x");
  halv::test::writeFile(dir.file("HALVC.DAT"), "x");
  struct Case {
    const char *asked, *found;
  } cases[] = {
      {"halve.dat", "HALVE.DAT"},                              // only the other spelling exists
      {"Halve.Dat", "HALVE.DAT"}, {"halvc.dat", "halvc.dat"},  // the exact name first
      {"HalvC.dat", "HALVC.DAT"},  // else the byte-wise smallest of the matches
      {"halvf.dat", "halvf.dat"},  // nothing matches: asked for as it is
  };
  // "HalvC.dat" matches both spellings; "HALVC.DAT" wins because "H" (0x48) sorts before "h"
  // (0x68).
  for (const auto& c : cases)
    EXPECT_EQ(resolveExistingPath(dir.file(c.asked)), dir.file(c.found)) << c.asked;
  halv::test::ScopedCwd in(dir.path());
  // A relative path is answered with a relative path, not an absolute one.
  EXPECT_EQ(resolveExistingPath("halve.dat"), "HALVE.DAT");
}

TEST(Paths, SysconfDefaultsToEtc) {
  ScopedEnv env;
  env.set("KELVORA_SYSCONF", nullptr);
  EXPECT_EQ(kelvoraSysconf(), "/etc/kelvora");
  env.set("KELVORA_SYSCONF", "/srv/conf/");
  EXPECT_EQ(kelvoraSysconf(), "/srv/conf");
}

TEST(Paths, RuntimeFolderIsPrivate) {
  TempDir dir;
  ScopedEnv env;
  // Set before the first call, so that the fallback used further down also lies in the temporary
  // folder.
  env.set("KELVORA_HOME", dir.file("home").c_str());

  env.set("XDG_RUNTIME_DIR", dir.path().c_str());
  EXPECT_EQ(runtimeFolder(), dir.file("kelvora"));
  EXPECT_EQ(modeOf(dir.file("kelvora")), 0700u);
  ::chmod(dir.file("kelvora").c_str(), 0755);  // loosened by someone: made private again
  // The second call must repair the mode of a folder that already exists, not only set it on
  // creation.
  EXPECT_EQ(runtimeFolder(), dir.file("kelvora"));
  EXPECT_EQ(modeOf(dir.file("kelvora")), 0700u);

  // Without XDG_RUNTIME_DIR the folder is "run" below KELVORA_HOME, and its missing parent is
  // created as well.
  env.set("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(runtimeFolder(), dir.file("home/run"));
  EXPECT_EQ(modeOf(dir.file("home/run")), 0700u);

  // A symlink planted where the folder belongs is refused, not followed.
  TempDir other;
  ::mkdir(other.file("elsewhere").c_str(), 0777);
  // The link sits exactly where runtimeFolder would put "kelvora", and its target is an existing
  // folder.
  ASSERT_EQ(::symlink(other.file("elsewhere").c_str(), other.file("kelvora").c_str()), 0);
  env.set("XDG_RUNTIME_DIR", other.path().c_str());
  // An empty string reports the refusal, so callers have to test for it before adding a file name.
  EXPECT_EQ(runtimeFolder(), "");
}

TEST(Paths, FinalSlash) {
  EXPECT_EQ(withFinalSlash("/srv/halvic"), "/srv/halvic/");
  EXPECT_EQ(withFinalSlash("/srv/halvic/"), "/srv/halvic/");
  // An empty path stays empty; a slash added to it would name the root folder.
  EXPECT_EQ(withFinalSlash(""), "");
}

TEST(Paths, ResolvesNamesWithoutRegardToCase) {
  TempDir dir;
  // The result is the bare name, without the folder. With no match the name comes back as asked
  // for.
  EXPECT_EQ(resolveNameInFolder(dir.path(), "KELVORA.INI"), "KELVORA.INI");  // none yet
  halv::test::writeFile(dir.file("Kelvora.ini"), "");
  EXPECT_EQ(resolveNameInFolder(dir.path(), "KELVORA.INI"), "Kelvora.ini");
  EXPECT_EQ(resolveNameInFolder(dir.path(), "kelvora.ini"), "Kelvora.ini");
  EXPECT_EQ(resolveNameInFolder(dir.path(), "KELVORA"), "KELVORA");  // no prefix matching
  // Two spellings on disk: every spelling asked for lands on the same one.
  halv::test::writeFile(dir.file("KELVORA.ini"), "");
  EXPECT_EQ(resolveNameInFolder(dir.path(), "kelvora.INI"), "KELVORA.ini");
  // Even the exact spelling "Kelvora.ini" gives way to "KELVORA.ini", whose "E" sorts before "e".
  // resolveExistingPath differs here: it prefers the exact name.
  EXPECT_EQ(resolveNameInFolder(dir.path(), "Kelvora.ini"), "KELVORA.ini");
  // A folder that cannot be read counts as one without a match.
  EXPECT_EQ(resolveNameInFolder(dir.file("missing"), "x"), "x");
}

TEST(Paths, WhatStandsAtAName) {
  TempDir dir;
  halv::test::writeFile(dir.file("file"), "x");
  ::mkdir(dir.file("folder").c_str(), 0700);
  ASSERT_EQ(::symlink(dir.file("folder").c_str(), dir.file("to-folder").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("none").c_str(), dir.file("dangling").c_str()), 0);
  // A dangling link occupies its name, so it is taken, but it is no folder. "file/below" is
  // neither, since nothing can lie below a plain file.
  const struct {
    const char* name;
    bool taken, folder;
  } cases[] = {{"file", true, false},     {"folder", true, true}, {"to-folder", true, true},
               {"dangling", true, false}, {"none", false, false}, {"file/below", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(nameTaken(dir.file(c.name)), c.taken) << c.name;
    EXPECT_EQ(isFolder(dir.file(c.name)), c.folder) << c.name;
  }
}

TEST(AtomicFile, ReplaceKeepsModeAndNeverWritesThroughSymlinks) {
  TempDir dir;
  std::string path = dir.file("a.ini");
  ASSERT_EQ(replaceFile(path, "one"), FileStatus::Ok);
  // A new file is private to its owner. The next replacement shows that a mode changed later is
  // carried over to the new contents.
  EXPECT_EQ(modeOf(path), 0600u);
  ::chmod(path.c_str(), 0644);
  ASSERT_EQ(replaceFile(path, "two"), FileStatus::Ok);
  EXPECT_EQ(modeOf(path), 0644u);
  std::string bytes;
  ASSERT_EQ(readWholeFile(path, bytes), FileStatus::Ok);
  EXPECT_EQ(bytes, "two");

  halv::test::writeFile(dir.file("victim"), "keep");
  // "b.ini" is a link to "victim". Replacing it must put a regular file in place of the link and
  // leave the target's contents alone.
  ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("b.ini").c_str()), 0);
  ASSERT_EQ(replaceFile(dir.file("b.ini"), "new"), FileStatus::Ok);
  EXPECT_EQ(halv::test::readFile(dir.file("victim")), "keep");
  EXPECT_EQ(halv::test::readFile(dir.file("b.ini")), "new");

  EXPECT_EQ(replaceFile(dir.file("missing/c.ini"), "x"), FileStatus::NotFound);
  ::mkdir(dir.file("folder").c_str(), 0700);  // a rename over a folder fails
  EXPECT_EQ(replaceFile(dir.file("folder"), "x"), FileStatus::IoError);
  // No temporary file is left behind by any of this.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.insert(e.path().filename().string());
  // The exact set also shows that the failed call did not create the folder "missing".
  EXPECT_EQ(names, (std::set<std::string>{"a.ini", "b.ini", "folder", "victim"}));
}

TEST(AtomicFile, ReadRefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  // Filled beforehand to show that a failed read empties the buffer, so old contents cannot pass
  // for the file's.
  std::string bytes = "stale";
  EXPECT_EQ(readWholeFile(dir.file("none"), bytes), FileStatus::NotFound);
  EXPECT_EQ(bytes, "");
  // A plain open of a FIFO for reading waits until a writer comes, so a wrong order of checks
  // would hang the test here.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(readWholeFile(dir.file("fifo"), bytes), FileStatus::IoError);  // and no hang
  ::mkdir(dir.file("folder").c_str(), 0700);
  EXPECT_EQ(readWholeFile(dir.file("folder"), bytes), FileStatus::IoError);
  halv::test::writeFile(dir.file("big"), std::string(100, 'x'));
  // The limit is inclusive: 100 bytes are refused at 99 and accepted at 100.
  EXPECT_EQ(readWholeFile(dir.file("big"), bytes, 99), FileStatus::IoError);
  EXPECT_EQ(readWholeFile(dir.file("big"), bytes, 100), FileStatus::Ok);
}

TEST(AtomicFile, LockExcludesOtherHoldersAndRefusesSymlinks) {
  TempDir dir;
  std::string path = dir.file("KELVORA.INI");
  // The lock file stands beside the file it guards, as a hidden name in lower case. That is why
  // "KELVORA.INI" and "kelvora.ini" share one lock.
  EXPECT_EQ(lockPathFor(path), dir.file(".kelvora.ini.lock"));
  std::unique_ptr<FileLock> first, second;
  ASSERT_EQ(FileLock::acquire(path, first), FileStatus::Ok);
  // Any spelling of the name meets the same lock, also from a second open in this process.
  EXPECT_EQ(FileLock::acquire(dir.file("kelvora.ini"), second, 0), FileStatus::LockConflict);
  // The child returns 0 when it meets the conflict, so the lock also holds between processes.
  EXPECT_EQ(halv::test::runInChild([&] {
              std::unique_ptr<FileLock> l;
              return FileLock::acquire(path, l, 0) == FileStatus::LockConflict ? 0 : 1;
            }),
            0);
  // Destroying the lock object releases the lock, and the waiting time of 0 below then suffices to
  // take it.
  first.reset();
  EXPECT_EQ(FileLock::acquire(path, second, 0), FileStatus::Ok);
  EXPECT_EQ(modeOf(lockPathFor(path)), 0600u);

  // ".planted.lock" is the lock name for "planted". Its target does not exist, so an open that
  // followed the link could create it.
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file(".planted.lock").c_str()), 0);
  EXPECT_NE(FileLock::acquire(dir.file("planted"), first, 0), FileStatus::Ok);
  EXPECT_EQ(::access(dir.file("target").c_str(), F_OK), -1);  // nothing created through it
}

}  // namespace
