// halvdb create: the twelve file sets, new and empty; refused over any existing file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "common/settings.h"
#include "halvdb_run.h"

namespace halv::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

const std::set<std::string> kDatabaseFiles = {
    "datalok.dat", "halv1.dat",   "halv1.idx",   "halv2.dat", "halv2.idx", "halvc.dat",
    "halvc.idx",   "halve.dat",   "halve.idx",   "halvf.dat", "halvf.idx", "mcplan.dat",
    "mcplan.idx",  "mcpcode.dat", "mcpcode.idx", "mcada.dat", "mcada.idx", "mcmod.dat",
    "mcmod.idx",   "mcadmin.dat", "mcadmin.idx", "mcfee.dat", "mcfee.idx"};

using CreateTest = HalvdbTest;

TEST_F(CreateTest, CreatesTheTwelveSetsEmptyAndSound) {
  HalvdbResult r = runOnDb({"create"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FolderEntries(db), kDatabaseFiles);

  // The programs can open it, and every set is sound and empty.
  r = runOnDb({"check"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  withEngine([&] {
    for (std::string_view name : {"halve", "mcfee", "datalok"}) {
      plan::OpenFileSets open{name};
      ASSERT_TRUE(open.ok()) << name;
      EXPECT_EQ(store::ActiveRecordCount(plan::FindPlanFileSet(name)->data_file_number), 0);
    }
  });
}

TEST_F(CreateTest, RefusesOverAnyExistingFileAndCreatesNothing) {
  struct Case {
    const char* planted;
    bool folder;  // planted as a folder rather than a file
  };
  for (const Case& c : {Case{"datalok.dat", false}, Case{"mcfee.idx", false},
                        Case{"halve.dat", true}, Case{"halv1.idx", false}}) {
    SCOPED_TRACE(c.planted);
    fs::remove_all(db);
    fs::create_directory(db);
    const std::string path = db + "/" + c.planted;
    if (c.folder) {
      fs::create_directory(path);
    } else {
      writeFile(path, "someone's data");
    }
    HalvdbResult r = runOnDb({"create"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("already exist"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_EQ(FolderEntries(db), std::set<std::string>{c.planted});
    if (!c.folder) {
      EXPECT_EQ(readFile(path), "someone's data");
    }
  }
}

TEST_F(CreateTest, FolderFromTheSettingOrAClearRefusal) {
  // No --db and no HALVPATH: the programs' message, nothing made anywhere.
  HalvdbResult r = run({"create"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Kelvora Halvic Update: Unable to find path to Halvic database files.\n");
  EXPECT_TRUE(FolderEntries(db).empty());

  // A folder that does not exist is named plainly, and not made.
  r = run({"--db", db + "/missing", "create"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(db + "/missing"));
  EXPECT_EQ(r.err, "halvdb: cannot create the database: " + db + "/missing does not exist\n");
  writeFile(db + "/file", "x");
  r = run({"--db", db + "/file", "create"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "halvdb: cannot create the database: " + db + "/file is not a folder\n");
  fs::remove(db + "/file");

  // HALVPATH as the programs read it.
  WriteSetting("GENERAL", "HALVPATH", db.c_str(), "KELVORA");
  r = run({"create"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(FolderEntries(db), kDatabaseFiles);
}

TEST_F(CreateTest, AFailedCreateRemovesWhatItMade) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to make the create fail with";
#endif
  // Files capped at 1000 bytes: the first data file (144 bytes) is made, its index file
  // (4096) cannot be written. Both are removed again; nothing is left to block a retry.
  HalvdbResult r = RunHalvdb({"--db", db, "create"}, world.dir.path(), 1000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot create " + db + "/halv1"), std::string::npos) << r.err;
  EXPECT_TRUE(FolderEntries(db).empty());

  r = runOnDb({"create"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(FolderEntries(db), kDatabaseFiles);
}

}  // namespace
}  // namespace halv::test
