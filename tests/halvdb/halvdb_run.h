// Running the built halvdb from a test, and a database in a temporary folder to run it on.
// Header-only so that every *_test.cpp of this folder can use it.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plan_database.h"
#include "plan_records.h"
#include "settings_env.h"
#include "store/engine.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "testsupport.h"

namespace halv::test {

using HalvdbResult = ProgramResult;

// Runs halvdb with `args` in folder `cwd` (its status log "ISAMSTAT.LOG" lands there),
// stdout and stderr captured in full. The environment is the test's own. A non-zero
// `file_size_limit` caps every file halvdb writes at that many bytes (a full disk, in effect).
inline HalvdbResult RunHalvdb(const std::vector<std::string>& args, const std::string& cwd,
                              unsigned long long file_size_limit = 0) {
  return RunProgram(HALVDB_PATH, args, cwd, file_size_limit);
}

#ifdef _WIN32
// Another program holding the database, opened as the viewer or the updater (lock file
// shared or exclusive) until this object goes. Windows has no fork: the holder is this test
// process, and halvdb.exe, which meets it, the second process.
class HeldDatabase {
 public:
  HeldDatabase(plan::ProgramKind kind, const std::string& folder)
      : held_(plan::OpenPlanDatabase(kind, folder)) {}
  ~HeldDatabase() {
    if (held_) plan::ClosePlanDatabase();
  }
  bool held() const { return held_; }

 private:
  bool held_;
};
#else
// Another program holding the database: a forked process that opens it as the viewer or
// the updater (lock file shared or exclusive) and keeps it open until this object goes.
class HeldDatabase {
 public:
  HeldDatabase(plan::ProgramKind kind, const std::string& folder) {
    if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) return;
    child_ = std::make_unique<Child>([&] {
      store::detail::AbandonEngineAfterFork();  // the parent's engine, if any, is not ours
      if (!plan::OpenPlanDatabase(kind, folder)) return 1;
      char c = 1;
      if (::write(ready_[1], &c, 1) != 1) return 1;
      ::close(release_[1]);
      ::read(release_[0], &c, 1);  // returns when the parent writes or closes its end
      plan::ClosePlanDatabase();
      return 0;
    });
    ::close(ready_[1]);
    ready_[1] = -1;
    char c = 0;
    held_ = ::read(ready_[0], &c, 1) == 1;
  }
  ~HeldDatabase() {
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (child_) child_->wait();
  }
  // Whether the other process got the database.
  bool held() const { return held_; }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  std::unique_ptr<Child> child_;
  bool held_ = false;
};
#endif

// A settings world (KELVORA_HOME, KELVORA_SYSCONF and TMPDIR inside a temporary folder) with
// an empty database folder "db" in it. `withEngine` runs a body with the engine started on
// that folder and shuts it down again, so that halvdb never meets files this process holds.
class HalvdbTest : public ::testing::Test {
 protected:
  HalvdbTest() {
    world.env.set("TMPDIR", world.dir.path().c_str());
    ::mkdir(db.c_str(), 0700);
  }
  void TearDown() override {
    if (store::detail::EngineStarted()) store::ShutISAM();
    plan::ResetPlanFileSets();
  }

  HalvdbResult run(std::initializer_list<std::string> args) {
    return RunHalvdb(args, world.dir.path());
  }
  // The same with "--db <db>" in front.
  HalvdbResult runOnDb(std::initializer_list<std::string> args) {
    std::vector<std::string> all{"--db", db};
    all.insert(all.end(), args.begin(), args.end());
    return RunHalvdb(all, world.dir.path());
  }

  template <class Body>
  void withEngine(Body body) {
    plan::ResetPlanFileSets();
    ASSERT_EQ(plan::InitPlanEngine(), 0);
    ASSERT_TRUE(plan::PrefixPlanFileNames(db + "/"));
    body();
    store::ShutISAM();
    plan::ResetPlanFileSets();
  }

  // A folder (or file) beside the database, in the test's own folder.
  std::string folder(const std::string& name) const { return world.dir.file(name); }
  // Live records of one set of the database (-1 when it cannot be counted).
  long count(std::string_view set) {
    long n = -1;
    withEngine([&] { n = CountPlanRecords(set); });
    return n;
  }

  // Adds records to one file set of the database.
  template <class Record>
  void insert(std::string_view set, std::initializer_list<Record> records) {
    withEngine([&] { ASSERT_TRUE(InsertPlanRecords(set, std::vector<Record>(records))); });
  }

  // The database made by halvdb itself.
  void createDatabase() {
    HalvdbResult r = runOnDb({"create"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  SettingsWorld world;
  ScopedCwd cwd{world.dir.path()};  // the engine's status log of this process lands here too
  std::string db = world.dir.file("db");
};

}  // namespace halv::test
