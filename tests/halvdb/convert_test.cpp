// halvdb convert on a database folder of the previous format, on the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "halvdb_run.h"
#include "store/plan/records.h"

namespace halv::test {
namespace {

using namespace plan;

// Builds a small 5.x folder byte by byte, runs halvdb on it and judges the run by exit code, both
// output streams and what the folder then holds. Tests that need old files call writeOldDatabase()
// first, and may then replace or add a file before taking a files() snapshot. Where the folder
// must stay as it was, a second snapshot after the run has to equal the first in names and bytes.
// The test process starts the engine itself only after a successful conversion, to count the live
// records.
const std::string kWarning =
    "Kelvora Halvic 5.x to 6.0 Conversion: Please make sure you have a backup of your data "
    "before proceeding.\n";
const std::string kDone = "Kelvora Halvic 5.x to 6.0 Conversion: Conversion done!\n";

class ConvertCommandTest : public HalvdbTest {
 protected:
  // The files of a 5.x database: header areas, records back to back, one deleted record
  // and a partial one at the end of the employer file.
  void writeOldDatabase() {
    EmployerRecord a, b, gone;
    a.setHalvicPlanNumber("1000001");
    a.setEmployerName("HARROW CREEK FOODS");
    b.setHalvicPlanNumber("1000002");
    b.setEmployerName("PINECREST LOGISTICS");
    gone.setHalvicPlanNumber("1000003");
    // A first byte of 0xFF marks the record as deleted, so of the three whole employer records 3 -
    // 1 = 2 are to be copied.
    gone.bytes[0] = '\xFF';
    CarrierRecord carrier;
    carrier.setCarrierCode("CAR001");
    carrier.setCarrierName("KEYSTONE MUTUAL");
    old("datalok.dat", std::string(128, 'L'));
    // The deleted record stands between the live ones, so copying has to go on past it to reach b.
    // The seven bytes of "partial" are too few for a record and make up the 1 partial record of
    // the report.
    old("halve.dat", std::string(286, 'h') + Raw(a) + Raw(gone) + Raw(b) + "partial");
    old("halvc.dat", std::string(140, 'c') + Raw(carrier));
    old("halvf.dat", std::string(888, 'f'));
    old("halv1.dat", std::string(144, '1'));
    old("halv2.dat", std::string(186, '2'));
    // The contents are plain text, so a conversion that succeeds on this folder cannot have relied
    // on the old indexes.
    for (const char* set : {"halve", "halvc", "halvf", "halv1", "halv2"}) {
      old(std::string(set) + ".idx", "old index");
    }
  }
  template <class Record>
  static std::string Raw(const Record& r) {
    return std::string(r.raw());
  }
  void old(const std::string& name, const std::string& bytes) { writeFile(db + "/" + name, bytes); }
  std::map<std::string, std::string> files() const {
    // A map sorts by name; the folder's listing order is unspecified and must not decide a
    // comparison.
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(db)) {
      all[entry.path().filename().string()] = readFile(entry.path().string());
    }
    return all;
  }
};

TEST_F(ConvertCommandTest, WithoutYesNothingIsConverted) {
  writeOldDatabase();
  auto before = files();
  HalvdbResult r = runOnDb({"convert"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            kWarning + "halvdb: nothing converted; run again with --yes once the backup is made\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(files(), before);
}

TEST_F(ConvertCommandTest, WithYesTheLiveRecordsAreCopied) {
  writeOldDatabase();
  HalvdbResult r = runOnDb({"convert", "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, kWarning + kDone);
  EXPECT_NE(r.out.find("[0] Converting Employer File\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("halve: 2 records copied, 1 deleted and 1 partial records passed over\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("halvc: 1 records copied"), std::string::npos) << r.out;
  // Names ending in 55, such as halvc.dat55, belong to a conversion under way; a finished one must
  // leave none, or the next run would be refused.
  for (const auto& [name, bytes] : files()) {
    EXPECT_EQ(name.find("55"), std::string::npos) << name;
  }
  withEngine([&] {
    OpenFileSets open{"halve", "halvc"};
    ASSERT_TRUE(open.ok()) << open.error();
    EXPECT_EQ(store::ActiveRecordCount(kEmployerFile), 2);
    EXPECT_EQ(store::ActiveRecordCount(kCarrierFile), 1);
  });
}

TEST_F(ConvertCommandTest, CurrentDatabaseIsLeftAlone) {
  createDatabase();
  auto before = files();
  // Without --yes this still exits with 0 and prints no warning: the format is settled before
  // consent is asked for.
  HalvdbResult r = runOnDb({"convert"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "the database is of the current format already; nothing converted\n");
  EXPECT_EQ(files(), before);
}

TEST_F(ConvertCommandTest, RefusedWithoutDatabaseOrWithFilesOfAnEarlierRun) {
  HalvdbResult r = runOnDb({"convert", "--yes"});
  EXPECT_EQ(r.exit_code, 1);
  // rfind with position 0 matches at the start only, so this is a prefix test; the folder's path
  // follows.
  EXPECT_EQ(r.err.rfind("Kelvora Halvic Update: Cannot find database at:\n[ ", 0), 0u) << r.err;

  writeOldDatabase();
  old("halvc.dat55", "the only copy of the old carriers");
  // Taken after the leftover is planted, so the comparison below also proves that halvc.dat55 was
  // not overwritten.
  auto before = files();
  r = runOnDb({"convert", "--yes"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Files of an earlier conversion are still in the database folder:\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("halvdb: conversion not started"), std::string::npos) << r.err;
  EXPECT_EQ(files(), before);
}

TEST_F(ConvertCommandTest, FailedConversionPutsTheOldFilesBack) {
  writeOldDatabase();
  // Two carriers with one code: the second insert is refused.
  CarrierRecord carrier;
  carrier.setCarrierCode("CAR001");
  old("halvc.dat", std::string(140, 'c') + Raw(carrier) + Raw(carrier));
  auto before = files();
  HalvdbResult r = runOnDb({"convert", "--yes"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("halvdb: conversion failed: error 2 adding record 2 of "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("; the old files are back in place\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Conversion done!"), std::string::npos);
  // Equality also rules out leftovers: neither new files nor renamed old ones may remain beside
  // the restored set.
  EXPECT_EQ(files(), before);
}

}  // namespace
}  // namespace halv::test
