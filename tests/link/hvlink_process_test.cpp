// Hvlink as a real process: its command words, single mode through `halvdb link insurance`,
// batch mode over the channel, the code form without a display, locks held by another
// process, and the practice refresh of an insurance update (`halvdb update --refresh` and
// RunPracticeRefresh itself: a stop, a program that never comes up, a code question answered
// after the start wait).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "channel/channel.h"
#include "common/settings.h"
#include "exchange/interface_file.h"
#include "import_request.h"
#include "link/core/code_version.h"
#include "lock_holder.h"
#include "platform/process.h"
#include "practice/kvr.h"
#include "settings_env.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "store/plan/insurance_plan.h"
#include "testsupport.h"
#include "updater/practice_refresh.h"
#include "updater/progress.h"

namespace halv::link {
namespace {

using channel::ChannelCommand;
using channel::HvlinkPresent;
using channel::HvlinkProcess;
using channel::SendChannelCommand;

using nlohmann::json;
using test::ProgramResult;

class HvlinkProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(runtime.c_str(), 0700);
    // The channel's socket lies under this folder, so the programs started here meet at the path
    // that Channel() returns and not at that of a running session.
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    env.set("QT_QPA_PLATFORM", "offscreen");
    // 4 settles the code form on D codes, so Hvlink has no question to ask. Tests about the form
    // overwrite it.
    practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 4);
    ASSERT_EQ(Halvdb({"practice", "create", "--sample"}).exit_code, 0);
  }

  ProgramResult Halvdb(const std::vector<std::string>& args) {
    return test::RunProgram(HALVDB_PATH, args, world.dir.path());
  }
  ProgramResult Hvlink(const std::vector<std::string>& args) {
    return test::RunProgram(HVLINK_PATH, args, world.dir.path());
  }
  // A plan database with a sample update set of `plans` plans applied; its folder.
  void MakePlanDatabase(int plans) {
    ASSERT_EQ(::mkdir(db.c_str(), 0700), 0);
    ASSERT_EQ(Halvdb({"--db", db, "create"}).exit_code, 0);
    ASSERT_EQ(Halvdb({"sample", "--out", set, "--plans", std::to_string(plans)}).exit_code, 0);
    const ProgramResult update = Halvdb({"--db", db, "update", "--insurance", set});
    ASSERT_EQ(update.exit_code, 0) << update.err;
  }
  // The first plan number of employer file `number` of the set.
  std::string PlanOf(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "/emplr.%03d", number);
    return test::readFile(set + name).substr(0, 7);
  }
  ProgramResult Link(const std::string& plan) {
    return Halvdb({"--db", db, "link", "insurance", plan});
  }
  // The practice plan as halvdb shows it; null when the practice system does not hold it.
  json PracticePlan(const std::string& halvic) {
    const ProgramResult r = Halvdb({"practice", "plan", halvic, "--json"});
    return r.exit_code == 0 ? json::parse(r.out) : json();
  }
  std::string InterfaceFile() { return test::readFile(world.inHome("insintf.kvr")); }
#ifdef _WIN32
  // A pipe named after the runtime folder in KELVORA_HOME.
  std::string Channel() { return channel::ChannelPath(); }
#else
  std::string Channel() { return runtime + "/kelvora/HvLink"; }
#endif
  // The refresh's setup for the real Hvlink and this test's channel.
  updater::PracticeRefreshSetup RealHvlink() {
    updater::PracticeRefreshSetup setup;
    setup.hvlink = HVLINK_PATH;
    setup.channel = Channel();
    return setup;
  }

  // Declared first because the three paths below are built from its folder.
  test::SettingsWorld world;
  test::ScopedEnv env;
  std::string runtime = world.dir.file("run");
  std::string db = world.dir.file("db");
  std::string set = world.dir.file("set");
};

TEST_F(HvlinkProcessTest, AnyOtherCommandLineEndsAtOnceWithNothingWritten) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {""}, {"ins"}, {"INS2"}, {"Ins", "2"}, {"MCAS", "x"}, {"--help"}}) {
    const ProgramResult r = Hvlink(args);
    // Even a refused command line exits with 0, so the exit code says nothing here. The missing
    // interface file and the absent channel show that Hvlink did no work.
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
  struct stat st {};
  EXPECT_NE(::stat(world.inHome("insintf.kvr").c_str(), &st), 0);
  EXPECT_FALSE(HvlinkPresent(Channel()));
}

TEST_F(HvlinkProcessTest, LinkAddsEveryFieldThenUpdatesWithoutSecondCategories) {
  MakePlanDatabase(6);
  const std::string plan = PlanOf(1);
  ProgramResult r = Link(plan);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Halvic insurance plan was added to Kelvora.\n");
  const json added = PracticePlan(plan);
  ASSERT_FALSE(added.is_null());
  const json shown = json::parse(Halvdb({"--db", db, "plan", plan, "--json"}).out);
  // The import changes the case of the employer name, as "RENAMED WORKS" becoming "Renamed Works"
  // shows further down. That is why the lengths are compared and not the texts.
  EXPECT_EQ(added["group_plan_name"].get<std::string>().size(),
            shown["employer_name"].get<std::string>().size());
  EXPECT_NE(added["carrier_name"], "");
  EXPECT_EQ(added["group_number"], shown["policy_number"]);
  EXPECT_EQ(added["state"], shown["mail_to_state"]);
  EXPECT_EQ(added["zip"], shown["mail_to_zip"]);
  EXPECT_EQ(added["added_by_interface"], 1);
  EXPECT_EQ(added["plan_number_copy"], added["plan_number"]);
  EXPECT_GT(added["import_date"].get<int>(), 20260000);
  EXPECT_GE(added["benefit_year_start_month"].get<int>(), 1);
  ASSERT_FALSE(added["employer"].is_null());
  // The plan refers to its employer by number. The two must agree, or the plan would show another
  // employer.
  EXPECT_EQ(added["employer"]["employer_number"], added["employer_number"]);
  EXPECT_EQ(added["employer"]["state"], shown["employer_state"]);
  EXPECT_EQ(added["coverage"].size(), 11u);
  EXPECT_EQ(added["coverage"][0]["first_code"], "D0100");  // in the order added

  // The plan is held now, so the same command takes the update path. It must keep both numbers and
  // still end with 11 coverage entries: adding them again without replacing the old ones would
  // give 22.
  r = Link(plan);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Halvic insurance plan was updated in Kelvora.\n");
  const json updated = PracticePlan(plan);
  EXPECT_EQ(updated["plan_number"], added["plan_number"]);
  EXPECT_EQ(updated["employer_number"], added["employer_number"]);
  EXPECT_EQ(updated["coverage"].size(), 11u);
  EXPECT_EQ(updated["payment_table"].size(), added["payment_table"].size());
  EXPECT_FALSE(HvlinkPresent(Channel()));
}

// A damaged practice file gives one message for its one cause, and the result says the plan
// was not added (the procedure codes are needed before anything is written).
TEST_F(HvlinkProcessTest, ADamagedPracticeFileGivesOneMessageAndNotAdded) {
  namespace fs = std::filesystem;
  MakePlanDatabase(6);
  const std::string plan = PlanOf(1);
  const fs::path kvdata = world.inHome("kvdata");
  const fs::path pristine = world.dir.file("kvdata.pristine");
  fs::copy(kvdata, pristine);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    bool before_any_write;
  };
  const Case cases[] = {
      {"procedure codes unreadable",
       [](const fs::path& d) {
         fs::remove(d / "kv0001.idx");
         fs::create_directory(d / "kv0001.idx");
       },
       true},
      {"procedure index cut", [](const fs::path& d) { fs::resize_file(d / "kv0001.idx", 2048); },
       false},
      {"payment index cut", [](const fs::path& d) { fs::resize_file(d / "kv0068.idx", 2048); },
       false},
      {"coverage index cut", [](const fs::path& d) { fs::resize_file(d / "kv0034.idx", 2048); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(kvdata);
    fs::copy(pristine, kvdata);
    c.damage(kvdata);
    const ProgramResult r = Link(plan);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Halvic insurance plan was not added to Kelvora!\n");
    std::size_t messages = 0;
    for (std::size_t at = r.err.find("Kelvora: "); at != std::string::npos;
         at = r.err.find("Kelvora: ", at + 1))
      ++messages;
    EXPECT_EQ(messages, 1u) << r.err;
    if (c.before_any_write) {
      EXPECT_TRUE(PracticePlan(plan).is_null());
    }
  }
}

TEST_F(HvlinkProcessTest, RecordsLockedByAnotherProcessGiveTheLockedResults) {
  MakePlanDatabase(4);
  std::string plan;
  json held;
  // The second case below locks a payment table record, so it needs a plan that has one. Sample
  // plans may have an empty table, so they are linked one after another until one fits.
  for (int n = 1; n <= 4 && plan.empty(); ++n) {  // a plan with a payment table
    ASSERT_EQ(Link(PlanOf(n)).exit_code, 0);
    held = PracticePlan(PlanOf(n));
    if (!held["payment_table"].empty()) plan = PlanOf(n);
  }
  ASSERT_FALSE(plan.empty());
  const std::string number = std::to_string(held["plan_number"].get<int>());
  const std::string code = held["payment_table"][0]["code"];
  struct Case {
    std::vector<std::string> lock;
    const char* result;
  };
  // The first case locks by the plan number, the second by plan number and code together. The
  // results tell the two apart, while the text printed by halvdb is the same.
  const Case cases[] = {{{"34", "35", number}, "23"}, {{"68", "69", number + "," + code}, "33"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.lock;
    // Far longer than a link takes, so the lock cannot run out while Hvlink is still trying.
    args.insert(args.end(), {"--seconds", "600"});
    test::LockHolder holder(world.inHome("kvdata"), args);
    ASSERT_TRUE(holder.ready());
    const ProgramResult r = Link(plan);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Halvic insurance plan was not added to or updated in Kelvora!\n");
    // Two characters fill the result here, without the null that follows the one-digit results in
    // the tests below.
    EXPECT_EQ(InterfaceFile(), c.result);
  }
  // Both refused updates must leave the plan whole, with its 11 coverage entries neither removed
  // nor doubled.
  EXPECT_EQ(PracticePlan(plan)["coverage"].size(), 11u);
}

TEST_F(HvlinkProcessTest, BatchModeWaitsForCommandsAndStaysUntilClosed) {
  auto request = test::MakeRequest("1000777");
  ASSERT_EQ(exchange::WriteInsuranceRequest(request->plan), 1);
  ASSERT_EQ(Hvlink({"Ins"}).exit_code, 0);  // single mode adds it
  ASSERT_EQ(InterfaceFile(), std::string("2\0", 2));

  request->plan.employer.setEmployerName("RENAMED WORKS");
  ASSERT_EQ(exchange::WriteInsuranceRequest(request->plan), 1);
  const int pid = platform::startProgram(HVLINK_PATH, {"Ins2"});
  ASSERT_GT(pid, 0);
  bool present = false;
  for (int i = 0; i < 300 && !(present = HvlinkPresent(Channel())); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(present);
  EXPECT_EQ(InterfaceFile().size(), exchange::InsuranceRequest::kSize);  // nothing yet

  auto send_and_wait = [&] {
    EXPECT_TRUE(SendChannelCommand(ChannelCommand::Import, Channel()));
    for (int i = 0; i < 500 && !exchange::ResultReady(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return InterfaceFile();
  };
  EXPECT_EQ(send_and_wait(), std::string("4\0", 2));
  EXPECT_EQ(PracticePlan("1000777")["group_plan_name"], "Renamed Works");
  auto unknown = test::MakeRequest("1000778", {{"9999", "0001000"}});
  ASSERT_EQ(exchange::WriteInsuranceRequest(unknown->plan), 1);
  EXPECT_EQ(send_and_wait(), std::string("2\0", 2));  // not held: not added
  EXPECT_TRUE(PracticePlan("1000778").is_null());
  EXPECT_TRUE(HvlinkPresent(Channel()));

  EXPECT_TRUE(SendChannelCommand(ChannelCommand::Close, Channel()));
  EXPECT_EQ(platform::waitForProgram(pid), 0);
  EXPECT_FALSE(HvlinkPresent(Channel()));
}

#ifndef _WIN32
TEST_F(HvlinkProcessTest, BatchHvlinkEndsWithItsStarterAndAStaleOneNeverBlocksAStart) {
  MakePlanDatabase(2);
  // A starter that starts a batch Hvlink, tells its process id and waits, as an updater.
  const std::string starter = world.dir.file("starter"), told = world.dir.file("hvlink.pid");
  test::writeFile(starter,
                  "#!/bin/sh\n\"$1\" Ins2 &\necho $! > \"$2.tmp\"\nmv \"$2.tmp\" \"$2\"\n"
                  "exec sleep 60\n");
  ::chmod(starter.c_str(), 0700);
  const int starter_pid = platform::startProgram(starter, {HVLINK_PATH, told});
  ASSERT_GT(starter_pid, 0);
  int hvlink = 0;
  for (int i = 0; i < 1500 && (hvlink == 0 || HvlinkProcess(Channel()) != hvlink); ++i) {
    if (hvlink == 0 && !test::readFile(told).empty()) hvlink = std::stoi(test::readFile(told));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(hvlink, 0);
  ASSERT_EQ(HvlinkProcess(Channel()), hvlink);

  ::kill(starter_pid, SIGKILL);  // the updater is killed
  platform::waitForProgram(starter_pid);
  // At once a new start: the viewer's Add Plan is not turned away.
  const ProgramResult r = Link(PlanOf(1));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Halvic insurance plan was added to Kelvora.\n");
  for (int i = 0; i < 1500 && platform::processRunning(hvlink); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(platform::processRunning(hvlink));  // the orphan closed by itself
  EXPECT_FALSE(HvlinkPresent(Channel()));
}
#endif

TEST_F(HvlinkProcessTest, WithoutDisplayAnUnsetCodeFormGivesResultThreeAndNamesTheSetting) {
  // Replaces the 4 from SetUp with a value that settles nothing. Hvlink would have to ask, and
  // without a display there is nobody to answer.
  practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 0);
  auto request = test::MakeRequest("1000888");
  ASSERT_EQ(exchange::WriteInsuranceRequest(request->plan), 1);
  const ProgramResult r = Hvlink({"Ins"});
  // The exit code stays 0. The caller learns of the failure from result 3 in the file, and the
  // user from the setting's name on stderr.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("\"HalvicCodes\""), std::string::npos) << r.err;
  EXPECT_EQ(InterfaceFile(), std::string("3\0", 2));
  EXPECT_TRUE(PracticePlan("1000888").is_null());
}

// A database location too long for Hvlink's buffer or for the practice library ends Hvlink
// with a message that says so, not in silence and not as "cannot be found"; no import runs.
TEST_F(HvlinkProcessTest, ADatabaseLocationTooLongIsToldAsSuch) {
  auto request = test::MakeRequest("1000890");
  for (std::size_t length : {300u, 1100u}) {
    std::string folder = world.dir.path();
    while (folder.size() < length) folder += "/deeper";
    ASSERT_TRUE(WriteProfileString("KVDATA", "DATAPATH", folder.c_str(), "KELVORA.INI"));
    ASSERT_EQ(exchange::WriteInsuranceRequest(request->plan), 1);
    const ProgramResult r = Hvlink({"Ins"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("The Kelvora database location is too long ("), std::string::npos)
        << length << ": " << r.err;
    EXPECT_EQ(InterfaceFile().size(), exchange::InsuranceRequest::kSize);  // nothing imported
  }
}

TEST_F(HvlinkProcessTest, WithoutDisplayRejectedCodesArePrintedWithoutControlBytes) {
  auto request = test::MakeRequest("1000889", {{"01\x1b"
                                                "2",
                                                "0001000"},
                                               {"9\x07"
                                                "99",
                                                "0001000"}});
  ASSERT_EQ(exchange::WriteInsuranceRequest(request->plan), 1);
  const ProgramResult r = Hvlink({"Ins"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(InterfaceFile(), std::string("2\0", 2));
  EXPECT_NE(r.err.find("  01\\x1b2\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  9\\x0799\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.err.find('\x07'), std::string::npos);
}

TEST_F(HvlinkProcessTest, RefreshUpdatesHeldPlansOfEveryEmployerFileAndAddsNone) {
  MakePlanDatabase(12);
  // All three are read now because PlanOf opens the employer files and the second one is renamed
  // below.
  const std::string first = PlanOf(1), third = PlanOf(3), second = PlanOf(2);
  ASSERT_EQ(Link(first).exit_code, 0);
  ASSERT_EQ(Link(third).exit_code, 0);
  // The office switches to CDT-2 codes: a refreshed plan shows it in its categories.
  practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 2);
  // Leaves a gap in the numbering. The third plan can be refreshed only if the run goes on to
  // emplr.003 after finding no emplr.002.
  ASSERT_EQ(::rename((set + "/emplr.002").c_str(), (set + "/gone.002").c_str()), 0);

  const ProgramResult r = Halvdb({"--db", db, "update", "--insurance", set, "--refresh"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Done!"), std::string::npos);
  // The plans were linked with D codes. A first code that begins with 0 can come only from the
  // refresh, which worked under the new setting.
  for (const std::string& plan : {first, third}) {
    const json p = PracticePlan(plan);
    ASSERT_FALSE(p.is_null()) << plan;
    EXPECT_EQ(p["coverage"].size(), 11u);
    for (const json& c : p["coverage"])
      EXPECT_EQ(c["first_code"].get<std::string>().substr(0, 1), "0") << plan;
  }
  EXPECT_TRUE(PracticePlan(second).is_null());
  // This plan's employer file is still in place, but the plan was not linked. It shows that the
  // refresh skips plans the practice does not hold, where the second plan was merely out of reach.
  EXPECT_TRUE(PracticePlan(PlanOf(4)).is_null());
  EXPECT_FALSE(HvlinkPresent(Channel()));
}

TEST_F(HvlinkProcessTest, RefreshRunsUnlessTheFolderHoldsDiskIdSpeltExactly) {
  MakePlanDatabase(3);
  ASSERT_EQ(Link(PlanOf(1)).exit_code, 0);
  practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 2);
  struct Case {
    const char* marker;
    const char* first_letter;  // of the refreshed plan's codes
  };
  for (const Case& c : {Case{"DISK.ID", "D"}, Case{"disk.id", "0"}}) {
    test::writeFile(set + "/" + c.marker, "1");
    ASSERT_EQ(Halvdb({"--db", db, "update", "--insurance", set, "--refresh"}).exit_code, 0);
    for (const json& cat : PracticePlan(PlanOf(1))["coverage"])
      EXPECT_EQ(cat["first_code"].get<std::string>().substr(0, 1), c.first_letter) << c.marker;
    ::unlink((set + "/" + c.marker).c_str());
  }
}

// The refresh run in this process over the plan database's insurance files, as the update
// run has them open, with its progress window counting down `records`.
class RefreshInProcess {
 public:
  RefreshInProcess(const std::string& db, long records)
      : opened_(plan::OpenPlanDatabase(plan::ProgramKind::Updater, db)),
        files_({plan::kEmployerFileName, plan::kCarrierFileName, plan::kFeeScheduleFileName,
                plan::kNotes1FileName, plan::kNotes2FileName}),
        progress_(updater::OpenProgress("Refresh", "Stop", false)) {
    updater::SetRecordsRemaining(static_cast<std::int32_t>(records));
  }
  ~RefreshInProcess() {
    updater::CloseProgress();
    if (opened_) plan::ClosePlanDatabase();
  }
  bool ok() const { return opened_ && files_.ok() && progress_; }

 private:
  bool opened_;
  plan::OpenFileSets files_;
  bool progress_;
};

// Counts the looks at the stop button (each lets the window repaint) and runs `interfere`
// at the progress line of the record `at` (1 for the first), before that record is handed
// over.
class InterferingUi : public test::RecordingUi {
 public:
  bool stopPressed() override {
    ++looks;
    return false;
  }
  void progress(int line, std::string_view text) override {
    test::RecordingUi::progress(line, text);
    if (line == 1 && ++records == at && interfere) interfere();
  }
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override {
    if (told) told();
    return test::RecordingUi::message(caption, text, icon, buttons);
  }
  int looks = 0, records = 0, at = 1;
  std::function<void()> interfere, told;
};

#ifndef _WIN32  // for the cases with signals
// The employer records of the set: the plans the refresh hands over.
long SetRecords(const std::string& set) {
  long records = 0;
  for (int n = 1; n <= 999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "/emplr.%03d", n);
    struct stat st {};
    if (::stat((set + name).c_str(), &st) == 0) records += st.st_size / 284;
  }
  return records;
}
#endif

#ifndef _WIN32
TEST_F(HvlinkProcessTest, RefreshWhoseHvlinkDiesStopsAndCountsThePlansNotUpdated) {
  MakePlanDatabase(8);
  ASSERT_EQ(Link(PlanOf(1)).exit_code, 0);
  const long records = SetRecords(set);
  ASSERT_GE(records, 4);
  InterferingUi ui;
  ui.at = 3;  // two plans handed over, then Hvlink is killed
  ui.interfere = [&] {
    const int pid = HvlinkProcess(Channel());
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    while (platform::processRunning(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  RefreshInProcess plans(db, records);
  ASSERT_TRUE(plans.ok());
  updater::PracticeRefreshSetup setup = RealHvlink();
  EXPECT_EQ(updater::RunPracticeRefresh(set, setup),
            updater::StepResult::Stopped);  // no "Done!" follows
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, updater::HvlinkEndedText(records - 2));
  EXPECT_EQ(ui.messages[0].caption, "Kelvora Halvic Insurance Update");
  EXPECT_EQ(ui.records, 3);  // the run stopped at once
}
#endif

#ifndef _WIN32
TEST_F(HvlinkProcessTest, RefreshCountsPlansWithoutAnswerAndRepaintsWhileItWaits) {
  MakePlanDatabase(5);
  const long records = SetRecords(set);
  InterferingUi ui;
  int pid = 0;
  ui.interfere = [&] {  // Hvlink is there but answers nothing from now on
    pid = HvlinkProcess(Channel());
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGSTOP);
  };
  RefreshInProcess plans(db, records);
  ASSERT_TRUE(plans.ok());
  updater::PracticeRefreshSetup setup = RealHvlink();
  setup.answer_looks = 3;  // 60 ms per plan
  setup.answer_poll_ms = 30;
  ui.told = [&] { ::kill(pid, SIGCONT); };  // so that it can close at the end
  const updater::StepResult done = updater::RunPracticeRefresh(set, setup);
  EXPECT_EQ(done, updater::StepResult::Finished);  // a plan without an answer does not stop the run
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, updater::NoAnswerText(records));
  EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
  // One look per record, and more during each plan's wait.
  EXPECT_GE(ui.looks, 2 * records);
}
#endif

#ifndef _WIN32
TEST_F(HvlinkProcessTest, RefreshCountsThePlansItCouldNotRead) {
  MakePlanDatabase(600);
  const long records = SetRecords(set);
  // The fee schedule index cut in half: some plans can no longer be read whole.
  const std::string index = db + "/halvf.idx";
  std::filesystem::resize_file(index, std::filesystem::file_size(index) / 2);
  long unreadable = 0;
  {
    ASSERT_TRUE(plan::OpenPlanDatabase(plan::ProgramKind::Viewer, db));
    auto plan = std::make_unique<plan::InsurancePlan>();
    for (int n = 1; n <= 999; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "/emplr.%03d", n);
      std::ifstream in(set + name, std::ios::binary);
      for (char record[284]; in.read(record, sizeof record);) {
        const int rc = plan::LoadInsurancePlan(*plan, std::string(record, 7));
        unreadable += rc != store::kOk && rc != store::kNoRecord;
      }
    }
    plan::ClosePlanDatabase();
  }
  ASSERT_GT(unreadable, 0);
  test::RecordingUi ui;
  RefreshInProcess plans(db, records);
  ASSERT_TRUE(plans.ok());
  EXPECT_EQ(updater::RunPracticeRefresh(set, RealHvlink()), updater::StepResult::Finished);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, updater::UnreadPlansText(unreadable));
  EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
}
#endif

// The refresh in this process, its stop answered by a person.
class StoppingUi : public test::RecordingUi {
 public:
  // Pressed from the first time the refresh looks, so the stop does not depend on timing.
  bool stopPressed() override { return true; }
};

TEST_F(HvlinkProcessTest, StopDuringRefreshClosesHvlink) {
  ASSERT_EQ(::mkdir(set.c_str(), 0700), 0);
  test::writeFile(set + "/emplr.001", std::string(284 * 3, '1'));
  StoppingUi ui;
  ui.answers = {Answer::Yes};
  ASSERT_TRUE(updater::OpenProgress("Refresh", "Stop", false));
  updater::SetRecordsRemaining(3);
  updater::PracticeRefreshSetup setup;
  setup.hvlink = HVLINK_PATH;
  setup.channel = Channel();
  EXPECT_EQ(updater::RunPracticeRefresh(set, setup), updater::StepResult::Stopped);
  updater::CloseProgress();
  EXPECT_FALSE(HvlinkPresent(Channel()));
  ASSERT_EQ(ui.messages.size(), 1u);  // the stop question, nothing else
  EXPECT_EQ(ui.messages[0].icon, Icon::Question);
}

// Without windows that reach a person (the offscreen form, or no display at all) nobody can
// be asking at Hvlink's start: the start wait bounds it, whatever the program does.
TEST_F(HvlinkProcessTest, RefreshWhoseProgramNeverComesUpTellsTheUser) {
#ifdef _WIN32
  GTEST_SKIP() << "its stand-in programs are shell scripts, which Windows cannot start";
#endif
  const std::string silent = world.dir.file("silent");
  test::writeFile(silent, "#!/bin/sh\nexec sleep 30\n");
  ::chmod(silent.c_str(), 0700);
  // The real Hvlink with its code form unsettled: unattended, it answers its question at once
  // (on stderr) and ends.
  practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 0);
  for (const char* form : {"offscreen", static_cast<const char*>(nullptr)}) {
    test::ScopedEnv unattended;
    unattended.set("QT_QPA_PLATFORM", form);
    unattended.set("DISPLAY", nullptr);
    unattended.set("WAYLAND_DISPLAY", nullptr);
    for (const std::string& program :
         {world.dir.file("missing"), silent, std::string(HVLINK_PATH)}) {
      test::RecordingUi ui;
      updater::PracticeRefreshSetup setup;
      setup.hvlink = program;
      setup.channel = Channel();
      setup.start_wait_ms = 300;
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(updater::RunPracticeRefresh(set, setup), updater::StepResult::Finished);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
      ASSERT_EQ(ui.messages.size(), 1u) << program;
      EXPECT_EQ(ui.messages[0].text, updater::kHvlinkDidNotStart);
      EXPECT_EQ(ui.messages[0].caption, "Kelvora Halvic Insurance Update");
      EXPECT_FALSE(HvlinkPresent(Channel()));
    }
  }
}

// Hvlink in its window form, at its code question: the stand-in tells its process id, waits
// for the person's answer (the file `answered`, made by the test), then goes on as `then`
// says. Until the answer nothing of it is on the channel, as with the real dialog 101.
class AskingHvlink {
 public:
  AskingHvlink(const test::TempDir& dir, const std::string& then)
      : program_(dir.file("asking")),
        pid_file_(dir.file("asking.pid")),
        answered_(dir.file("answered")) {
    test::writeFile(program_, "#!/bin/sh\necho $$ > '" + pid_file_ + ".tmp'\nmv '" + pid_file_ +
                                  ".tmp' '" + pid_file_ + "'\nwhile [ ! -e '" + answered_ +
                                  "' ]; do sleep 0.01; done\n" + then + "\n");
    ::chmod(program_.c_str(), 0700);
    ::unlink(pid_file_.c_str());
    ::unlink(answered_.c_str());
  }
  const std::string& program() const { return program_; }
  // 0 until the program has told it.
  int pid() const {
    const std::string told = test::readFile(pid_file_);
    return told.empty() ? 0 : std::stoi(told);
  }
  void answer() const { test::writeFile(answered_, "answered"); }
  bool answered() const { return !test::readFile(answered_).empty(); }

 private:
  std::string program_, pid_file_, answered_;
};

#ifndef _WIN32
// A person who takes longer over the code question than the start wait: the refresh waits on
// (it asks whether Hvlink can still be asking only once the start wait is over, and the
// answer comes only then) and refreshes the held plans with the answer given; a program that
// ends instead of coming up did not start.
TEST_F(HvlinkProcessTest, RefreshWaitsPastTheStartWaitWhileHvlinkAsksItsCodeQuestion) {
  MakePlanDatabase(6);
  const std::string held = PlanOf(1);
  ASSERT_EQ(Link(held).exit_code, 0);  // "D" codes
  const long records = SetRecords(set);
  struct Case {
    std::string then;
    bool comes_up;
  };
  const Case cases[] = {{"exit 0", false},
                        {"exec '" + std::string(HVLINK_PATH) + "' \"$@\"", true}};
  for (const Case& c : cases) {
    practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 0);  // asks
    AskingHvlink asking(world.dir, c.then);
    test::RecordingUi ui;
    RefreshInProcess plans(db, records);
    ASSERT_TRUE(plans.ok());
    updater::PracticeRefreshSetup setup = RealHvlink();
    setup.hvlink = asking.program();
    setup.start_wait_ms = 100;
    int looks = 0;
    setup.can_still_ask = [&] {
      if (looks++ == 0) {  // the person answers CDT-2 (dialog 101 stores 2)
        practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 2);
        asking.answer();
      }
      return true;
    };
    EXPECT_EQ(updater::RunPracticeRefresh(set, setup), updater::StepResult::Finished) << c.then;
    EXPECT_GT(looks, 0);
    EXPECT_FALSE(HvlinkPresent(Channel()));
    if (!c.comes_up) {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, updater::kHvlinkDidNotStart);
      continue;
    }
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    const json p = PracticePlan(held);
    ASSERT_EQ(p["coverage"].size(), 11u);
    for (const json& cat : p["coverage"])
      EXPECT_EQ(cat["first_code"].get<std::string>().substr(0, 1), "0");
    EXPECT_TRUE(PracticePlan(PlanOf(2)).is_null());
  }
}
#endif

// The user stops the run while Hvlink still asks: the wait ends, Hvlink is ended, and the
// refresh reports the stop (the run then ends without "Done!").
TEST_F(HvlinkProcessTest, StopWhileHvlinkAsksItsCodeQuestionEndsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "its stand-in programs are shell scripts, which Windows cannot start";
#endif
  ASSERT_EQ(::mkdir(set.c_str(), 0700), 0);
  test::writeFile(set + "/emplr.001", std::string(284 * 3, '1'));
  practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 0);
  AskingHvlink asking(world.dir, "exec '" + std::string(HVLINK_PATH) + "' \"$@\"");
  int looks = 0;
  // The stop button is pressed once the start wait is over and the program is up.
  class StopWhileAskedUi : public test::RecordingUi {
   public:
    explicit StopWhileAskedUi(std::function<bool()> pressed) : pressed_(std::move(pressed)) {}
    bool stopPressed() override { return pressed_(); }

   private:
    std::function<bool()> pressed_;
  } ui([&] { return looks > 0 && asking.pid() > 0; });
  ui.answers = {Answer::Yes};
  ASSERT_TRUE(updater::OpenProgress("Refresh", "Stop", false));
  updater::SetRecordsRemaining(3);
  updater::PracticeRefreshSetup setup = RealHvlink();
  setup.hvlink = asking.program();
  setup.start_wait_ms = 100;
  setup.can_still_ask = [&] {
    ++looks;
    return true;
  };
  EXPECT_EQ(updater::RunPracticeRefresh(set, setup), updater::StepResult::Stopped);
  EXPECT_TRUE(updater::ProgressStopped());
  updater::CloseProgress();
  ASSERT_GT(asking.pid(), 0);
  EXPECT_FALSE(platform::processRunning(asking.pid()));
  EXPECT_FALSE(asking.answered());
  EXPECT_FALSE(HvlinkPresent(Channel()));
  ASSERT_EQ(ui.messages.size(), 1u);  // the stop question; no "did not start"
  EXPECT_EQ(ui.messages[0].icon, Icon::Question);
}

}  // namespace
}  // namespace halv::link
