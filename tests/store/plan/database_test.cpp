// Opening the plan database for a run: directory from the settings, probe, lock file held
// shared by viewers and exclusively by the updater, across real processes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <initializer_list>
#include <string>

#include "common/settings.h"
#include "plan_database.h"
#include "platform/fault_injection.h"
#include "settings_env.h"
#include "store/check.h"
#include "store/engine.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "store/plan/records.h"

namespace halv::plan {
namespace {

using store::detail::EngineStarted;

#ifndef _WIN32
// A one-byte signal between a parent and a forked child; a wait fails when the other side
// is gone, so a dead child never leaves the test hanging.
class Gate {
 public:
  Gate() {
    if (::pipe(fd_) != 0) fd_[0] = fd_[1] = -1;
  }
  ~Gate() {
    for (int fd : fd_)
      if (fd >= 0) ::close(fd);
  }
  void open() {
    char c = 1;
    ssize_t w = ::write(fd_[1], &c, 1);
    (void)w;
  }
  bool wait() {
    char c = 0;
    return ::read(fd_[0], &c, 1) == 1;
  }

 private:
  int fd_[2];
};
#endif

class OpenPlanDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlanFileSets();
    ::mkdir(db.c_str(), 0700);
  }
  void TearDown() override {
    if (EngineStarted()) store::ShutISAM();
    ResetPlanFileSets();
  }

  // Creates the named file sets, new and empty, in the database folder.
  void createSets(std::initializer_list<const char*> names) {
    ASSERT_EQ(InitPlanEngine(), 0);
    ASSERT_TRUE(PrefixPlanFileNames(db + "/"));
    for (const char* name : names) {
      FileSetDefinition& set = *FindPlanFileSet(name);
      ASSERT_EQ(store::CreateFileSet(set), 0) << name;
      ASSERT_EQ(store::CloseFileSet(set), 0) << name;
    }
    ASSERT_EQ(store::ShutISAM(), 0);
    ResetPlanFileSets();
  }
  void createDatabase() { ASSERT_TRUE(test::CreateEmptyPlanDatabase(db)); }
  static void setHalvPath(const std::string& value) {
    WriteSetting("GENERAL", "HALVPATH", value.c_str(), "KELVORA");
  }

  // The one message of a failed open, with the kind's caption and the error icon.
  void expectOneMessage(ProgramKind kind, const std::string& text) {
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, ProgramCaption(kind));
    EXPECT_EQ(ui.messages[0].text, text);
    EXPECT_EQ(ui.messages[0].icon, Icon::Error);
    EXPECT_EQ(ui.messages[0].buttons, Buttons::Ok);
  }

  // In a child: opens the database as `kind`; 0 on success, 3 when refused with the kind's
  // in-use message and nothing else, 1 otherwise.
  static int OpenInChild(ProgramKind kind, test::RecordingUi& recorder) {
    store::detail::AbandonEngineAfterFork();
    recorder.messages.clear();
    if (OpenPlanDatabase(kind)) return 0;
    return recorder.messages.size() == 1 && recorder.messages[0].text == InUseMessage(kind) ? 3 : 1;
  }

  test::SettingsWorld world;
  test::ScopedCwd cwd{world.dir.path()};  // the engine's status log lands here
  std::string db = world.dir.file("db");
  test::RecordingUi ui;
};

TEST_F(OpenPlanDatabaseTest, DirectoryWithAndWithoutFinalSeparatorGivesTheSameNames) {
  createDatabase();
  for (const std::string& setting : {db, db + "/"}) {
    SCOPED_TRACE(setting);
    ResetPlanFileSets();
    setHalvPath(setting);
    ASSERT_TRUE(OpenPlanDatabase(ProgramKind::Viewer));
    EXPECT_TRUE(ui.messages.empty());
    for (std::size_t i = 0; i < kPlanFileSetCount; ++i) {
      EXPECT_EQ(std::string(PlanFileSets()[i].file_name),
                db + "/" + std::string(PlanFileSetBareName(i)));
    }
    EXPECT_GE(FindPlanFileSet("datalok")->assigned_number, 0);
    ClosePlanDatabase();
    EXPECT_FALSE(EngineStarted());
    EXPECT_EQ(FindPlanFileSet("datalok")->assigned_number, -1);
  }
}

TEST_F(OpenPlanDatabaseTest, FailuresShowOneMessageAndLeaveTheEngineShutDown) {
  struct Case {
    const char* what;
    ProgramKind kind;
    std::initializer_list<const char*> sets;  // created in the folder
    std::string halvpath;
    std::string message;
  };
  // 257 characters: fits the settings buffer, not the name buffers with "/datalok".
  const std::string too_long = db + "/" + std::string(256 - db.size(), 'x');
  // Longer than the settings buffer: read cut to 259 characters, which never fit either.
  const std::string cut = db + "/" + std::string(300, 'y');
  const Case cases[] = {
      {"no setting", ProgramKind::Viewer, {}, "", "Unable to find path to Halvic database files."},
      {"no setting, updater",
       ProgramKind::Updater,
       {},
       "",
       "Unable to find path to Halvic database files."},
      {"insurance files but no mcplan",
       ProgramKind::Viewer,
       {"datalok", "halv1", "halv2", "halvc", "halve", "halvf"},
       db,
       "Cannot find database at:\n[ " + db + "/ ]"},
      {"updater without mcplan",
       ProgramKind::Updater,
       {"datalok", "halve"},
       db + "/",
       "Cannot find database at:\n[ " + db + "/ ]"},
      {"conversion run probes halve",
       ProgramKind::UpdaterConversion,
       {"datalok", "mcplan"},
       db,
       "Cannot find database at:\n[ " + db + "/ ]"},
      {"no folder",
       ProgramKind::Viewer,
       {},
       db + "/missing",
       "Cannot find database at:\n[ " + db + "/missing/ ]"},
      {"lock file missing, viewer",
       ProgramKind::Viewer,
       {"mcplan"},
       db,
       std::string(InUseMessage(ProgramKind::Viewer))},
      {"lock file missing, updater",
       ProgramKind::Updater,
       {"mcplan"},
       db,
       std::string(InUseMessage(ProgramKind::Updater))},
      {"directory too long",
       ProgramKind::Viewer,
       {},
       too_long,
       "Path to Halvic database files is too long:\n[ " + too_long + "/ ]"},
      {"setting longer than its buffer",
       ProgramKind::Viewer,
       {},
       cut,
       "Path to Halvic database files is too long:\n[ " + cut.substr(0, 259) + "/ ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(db);
    ::mkdir(db.c_str(), 0700);
    createSets(c.sets);
    setHalvPath(c.halvpath);
    ui.messages.clear();
    EXPECT_FALSE(OpenPlanDatabase(c.kind));
    expectOneMessage(c.kind, c.message);
    EXPECT_FALSE(EngineStarted());
  }
}

TEST_F(OpenPlanDatabaseTest, DamagedLockFileGivesTheInUseMessage) {
  createDatabase();
  test::writeFile(db + "/datalok.dat", "garbage");
  setHalvPath(db);
  EXPECT_FALSE(OpenPlanDatabase(ProgramKind::Viewer));
  expectOneMessage(ProgramKind::Viewer, std::string(InUseMessage(ProgramKind::Viewer)));
  EXPECT_FALSE(EngineStarted());
}

TEST_F(OpenPlanDatabaseTest, FailedEngineStartClosesNothing) {
  // An engine already running refuses a second start (125); the open must not shut down
  // what it did not start.
  ASSERT_EQ(InitPlanEngine(), 0);
  setHalvPath(db);
  EXPECT_FALSE(OpenPlanDatabase(ProgramKind::Viewer));
  expectOneMessage(ProgramKind::Viewer,
                   "Unable to Initialize database access.\nInitISAM error =[125]");
  EXPECT_TRUE(EngineStarted());
}

TEST_F(OpenPlanDatabaseTest, ConversionRunHoldsNoLock) {
  createSets({"halve"});  // the previous format: no managed-care files, no lock file
  setHalvPath(db);
  ASSERT_TRUE(OpenPlanDatabase(ProgramKind::UpdaterConversion));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(EngineStarted());
  EXPECT_EQ(FindPlanFileSet("datalok")->assigned_number, -1);
  ClosePlanDatabase();
  EXPECT_FALSE(EngineStarted());
}

TEST_F(OpenPlanDatabaseTest, DirectoryGivenByTheCallerReplacesTheSetting) {
  createDatabase();
  setHalvPath(world.dir.file("elsewhere"));
  ASSERT_TRUE(OpenPlanDatabase(ProgramKind::Viewer, db));
  EXPECT_EQ(std::string(FindPlanFileSet("mcfee")->file_name), db + "/mcfee");
  ClosePlanDatabase();

  EXPECT_FALSE(OpenPlanDatabase(ProgramKind::Viewer, ""));
  expectOneMessage(ProgramKind::Viewer, "Unable to find path to Halvic database files.");
  EXPECT_FALSE(EngineStarted());
}

#ifndef _WIN32
TEST_F(OpenPlanDatabaseTest, ViewerWhileTheUpdaterRunsIsRefused) {
  createDatabase();
  setHalvPath(db);
  Gate ready, done;
  test::Child updater([&] {
    if (!OpenPlanDatabase(ProgramKind::Updater)) return 1;
    ready.open();
    done.wait();
    ClosePlanDatabase();
    return 0;
  });
  ASSERT_TRUE(ready.wait());

  EXPECT_FALSE(OpenPlanDatabase(ProgramKind::Viewer));
  expectOneMessage(ProgramKind::Viewer,
                   "Cannot open database.  Halvic Update may be open at another workstation.");
  EXPECT_FALSE(EngineStarted());

  done.open();
  EXPECT_EQ(updater.wait(), 0);
  // Once the updater has gone, the viewer gets in.
  ui.messages.clear();
  EXPECT_TRUE(OpenPlanDatabase(ProgramKind::Viewer));
  EXPECT_TRUE(ui.messages.empty());
  ClosePlanDatabase();
}
#endif

// A read-only share, or files this user may not write, is said as such, not taken for the
// other program holding the lock. The system's refusal comes through the fault seam here
// (the tests may run as root, whom no permission stops); a real one follows below.
TEST_F(OpenPlanDatabaseTest, UnwritableFolderOrFilesAreSaidAsSuch) {
  createDatabase();
  const std::string text =
      "Cannot open database.  The database folder or its files cannot be "
      "written:\n[ ";
  const struct {
    ProgramKind kind;
    std::string refused;  // the path the system refuses to write
    int error;
    bool opens;
  } cases[] = {
      {ProgramKind::Updater, db, EROFS, false},
      {ProgramKind::Updater, db + "/mcfee.idx", EACCES, false},
      {ProgramKind::Updater, db + "/datalok.dat", EPERM, false},
      {ProgramKind::UpdaterConversion, db + "/halve.dat", EACCES, false},
      // The viewer writes nothing: only a lock file it cannot open is its concern.
      {ProgramKind::Viewer, db + "/mcfee.idx", EACCES, true},
      {ProgramKind::Viewer, db + "/datalok.dat", EACCES, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ProgramCaption(c.kind)) + " " + c.refused);
    ui.messages.clear();
    ResetPlanFileSets();
    platform::faults::Plan plan;
    plan.calls = static_cast<unsigned>(platform::faults::FileCall::Open);
    plan.fail_at = 1;
    plan.persistent = true;
    plan.error = c.error;
    plan.path_part = c.refused;
    bool opened = false;
    {
      platform::faults::ScopedPlan faults(plan);
      opened = OpenPlanDatabase(c.kind, db);
    }
    EXPECT_EQ(opened, c.opens);
    if (opened) {
      EXPECT_TRUE(ui.messages.empty());
      ClosePlanDatabase();
    } else {
      expectOneMessage(c.kind, text + c.refused + " ]");
      EXPECT_FALSE(EngineStarted());
    }
  }
}

#ifndef _WIN32  // permission bits
// The same with the system's own refusal, where permissions stop this user.
TEST_F(OpenPlanDatabaseTest, ReadOnlyFilesRefuseTheUpdaterForReal) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  createDatabase();
  ASSERT_EQ(::chmod((db + "/halvc.dat").c_str(), 0444), 0);
  EXPECT_FALSE(OpenPlanDatabase(ProgramKind::Updater, db));
  expectOneMessage(ProgramKind::Updater,
                   "Cannot open database.  The database folder or its files cannot be "
                   "written:\n[ " +
                       db + "/halvc.dat ]");
  ::chmod((db + "/halvc.dat").c_str(), 0644);
}
#endif

#ifndef _WIN32
TEST_F(OpenPlanDatabaseTest, ViewersShareTheDatabaseAndKeepTheUpdaterOut) {
  createDatabase();
  setHalvPath(db);
  ASSERT_TRUE(OpenPlanDatabase(ProgramKind::Viewer));

  EXPECT_EQ(test::runInChild([&] { return OpenInChild(ProgramKind::Viewer, ui); }), 0);
  EXPECT_EQ(test::runInChild([&] { return OpenInChild(ProgramKind::Updater, ui); }), 3);

  ClosePlanDatabase();
  EXPECT_EQ(test::runInChild([&] { return OpenInChild(ProgramKind::Updater, ui); }), 0);
}
#endif

#ifndef _WIN32
TEST_F(OpenPlanDatabaseTest, UpdaterHoldsTheLockExclusivelyAndKeepsTheDefinedMode) {
  createDatabase();
  setHalvPath(db);
  const auto defined_mode = FindPlanFileSet("datalok")->data_mode;
  ASSERT_EQ(defined_mode, store::kModeShared | store::kModePermanent);

  ASSERT_TRUE(OpenPlanDatabase(ProgramKind::Updater));
  EXPECT_EQ(FindPlanFileSet("datalok")->data_mode, defined_mode);
  EXPECT_EQ(test::runInChild([&] { return OpenInChild(ProgramKind::Viewer, ui); }), 3);
  EXPECT_EQ(test::runInChild([&] { return OpenInChild(ProgramKind::Updater, ui); }), 3);
  ClosePlanDatabase();

  // The same process opens as a viewer afterwards: shared again, so a second viewer gets in.
  ASSERT_TRUE(OpenPlanDatabase(ProgramKind::Viewer));
  EXPECT_EQ(test::runInChild([&] { return OpenInChild(ProgramKind::Viewer, ui); }), 0);
  ClosePlanDatabase();
}
#endif

TEST_F(OpenPlanDatabaseTest, OnlyTheUpdaterMarksTheFilesItChanges) {
  createDatabase();
  setHalvPath(db);
  for (ProgramKind kind : {ProgramKind::Viewer, ProgramKind::Updater}) {
    SCOPED_TRACE(std::string(ProgramCaption(kind)));
    ASSERT_TRUE(OpenPlanDatabase(kind));
    {
      OpenFileSets sets{"mcmod"};
      ASSERT_TRUE(sets.ok());
      ModifierRecord record;
      record.setModifier(kind == ProgramKind::Viewer ? "AA" : "BB");
      ASSERT_EQ(store::InsertRecord(kModifierFile, record.data()), 0);
      // While the set is open after a change, its header says so only for the updater.
      bool flagged = false;
      for (const std::string& p : store::CheckFileSet(*FindPlanFileSet("mcmod")).problems)
        flagged = flagged || p.find("update flag") != std::string::npos;
      EXPECT_EQ(flagged, kind == ProgramKind::Updater);
    }
    ClosePlanDatabase();
    EXPECT_TRUE(store::CheckFileSet(*FindPlanFileSet("mcmod")).sound());
  }
}

}  // namespace
}  // namespace halv::plan
