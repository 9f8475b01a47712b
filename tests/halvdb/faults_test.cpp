// The real binary meeting faults: Ctrl-C during an update, a disk that is full, and a
// database copied from Windows with its names in capitals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "halvdb_run.h"
#include "store/plan/records.h"

namespace halv::test {
namespace {

namespace fs = std::filesystem;

class HalvdbFaultsTest : public HalvdbTest {
 protected:
  void SetUp() override { createDatabase(); }

  // Writes a sample set of `plans` plans into folder `name`.
  void sample(const std::string& name, int plans, int seed = 3) {
    HalvdbResult r = run({"sample", "--out", folder(name), "--plans", std::to_string(plans),
                          "--seed", std::to_string(seed)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Every plan number of the set's employer files.
  std::vector<std::string> planNumbers(const std::string& name) {
    std::vector<std::string> plans;
    for (int n = 1;; ++n) {
      char file[32];
      std::snprintf(file, sizeof file, "/emplr.%03d", n);
      if (!fs::exists(folder(name) + file)) break;
      std::string bytes = readFile(folder(name) + file);
      for (std::size_t at = 0; at + 284 <= bytes.size(); at += 284)
        plans.push_back(bytes.substr(at, 7));
    }
    return plans;
  }
  // The plans of `plans` that the database does not hold.
  std::vector<std::string> missing(const std::vector<std::string>& plans) {
    std::vector<std::string> gone;
    withEngine([&] {
      for (const std::string& plan : plans) {
        if (!FindPlanRecord<plan::EmployerRecord>("halve", plan::kEmployerPlanNumberKey, plan))
          gone.push_back(plan);
      }
    });
    return gone;
  }
};

#ifndef _WIN32
// SIGINT and SIGTERM become the stop answer at the next checkpoint: the run ends as a stop
// does, every set closed properly (none asks for a rebuild), exit 128 + the signal.
TEST_F(HalvdbFaultsTest, SignalDuringAnUpdateStopsItCleanly) {
  sample("update", 3000);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string out_file = folder("out"), err_file = folder("err");
    fs::remove(out_file);  // the last run's lines must not start the signal early
    pid_t pid = ::fork();
    if (pid == 0) {
      int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || ::chdir(world.dir.path().c_str()) != 0) ::_exit(127);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execl(HALVDB_PATH, HALVDB_PATH, "--db", db.c_str(), "update", "--insurance",
              folder("update").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Once the run is applying records, the signal comes.
    for (int i = 0;
         i < 3000 && readFile(out_file).find("[0] Processing Employer") == std::string::npos; ++i)
      platform::sleepMilliseconds(2);
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    std::string err = readFile(err_file);
    EXPECT_NE(err.find("Kelvora Halvic Insurance Update: Stop the Update?"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("Done!"), std::string::npos);
    HalvdbResult check = runOnDb({"check"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
  // The same set again completes it.
  HalvdbResult r = runOnDb({"update", "--insurance", folder("update")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("halve"), 3000);
}
#endif

#ifndef _WIN32
// A disk that fills up during an update (here: a file size limit the data files reach): the
// run reports the failed adds, ends without "Done!", and leaves the sets asking for a
// rebuild; after the rebuild every plan stored before is there.
TEST_F(HalvdbFaultsTest, FullDiskDuringAnUpdateLosesNothing) {
  sample("before", 60, 1);
  ASSERT_EQ(runOnDb({"update", "--insurance", folder("before")}).exit_code, 0);
  sample("update", 400, 2);
  std::uintmax_t largest = 0;
  for (const auto& entry : fs::directory_iterator(db))
    largest = std::max(largest, fs::file_size(entry.path()));
  HalvdbResult r = RunHalvdb({"--db", db, "update", "--insurance", folder("update")},
                             world.dir.path(), static_cast<rlim_t>(largest + 64 * 1024));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;
  EXPECT_NE(
      r.err.find("The database files could not be read or written. The update did not finish"),
      std::string::npos)
      << r.err;

  HalvdbResult check = runOnDb({"check"});
  EXPECT_NE(check.exit_code, 0);  // at least one set asks for its rebuild
  ASSERT_EQ(runOnDb({"rebuild", "--all"}).exit_code, 0);
  check = runOnDb({"check"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const std::vector<std::string> before = planNumbers("before");
  ASSERT_EQ(before.size(), 60u);
  EXPECT_EQ(missing(before), std::vector<std::string>{});
  // With room again the set goes in whole.
  r = runOnDb({"update", "--insurance", folder("update")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(missing(planNumbers("update")), std::vector<std::string>{});
}
#endif

// Offices bring databases and update sets copied from Windows: their names in capitals.
TEST_F(HalvdbFaultsTest, DatabaseAndUpdateSetFromWindowsInAnyCase) {
  sample("update", 20);
  for (const fs::path& folder_path : {fs::path(db), fs::path(folder("update"))}) {
    for (const auto& entry : fs::directory_iterator(folder_path)) {
      std::string name = entry.path().filename().string();
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      fs::rename(entry.path(), folder_path / name);
    }
  }
  HalvdbResult r = runOnDb({"update", "--insurance", folder("update")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count("halve"), 20);
  EXPECT_EQ(missing({readFile(folder("update") + "/EMPLR.001").substr(0, 7)}),
            std::vector<std::string>{});
  ASSERT_EQ(runOnDb({"rebuild", "halve"}).exit_code, 0);
  EXPECT_EQ(runOnDb({"check"}).exit_code, 0);
  // Nothing was made beside the old files under our own spelling but the rebuilt index.
#ifndef _WIN32  // one file whatever the case of its name there
  EXPECT_FALSE(fs::exists(db + "/halve.dat"));
#endif
  EXPECT_TRUE(fs::exists(db + "/halve.idx"));
#ifndef _WIN32  // one file whatever the case of its name there
  EXPECT_FALSE(fs::exists(db + "/HALVE.IDX"));
#endif
}

}  // namespace
}  // namespace halv::test
