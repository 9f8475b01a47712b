// The practice refresh at the end of an insurance update: every plan of the set handed to one
// batch Hvlink ("Ins2", the real program) through the insurance interface file and the
// "HvLink" channel; the practice database holds one plan in ten, which Hvlink updates, and
// adds none of the others.
//
// Data: a sample update set of N plans applied to an empty plan database; a sample practice
// database (procedure codes, fee schedules) to which every tenth plan of the set was added
// once, as the viewer's Add Plan adds it. Built once per size, not timed.
//
// Figures (one batch each, Iterations(1), three repetitions by default):
//   refresh/N/H   RunPracticeRefresh over the set, H of the N plans held by the practice
// Counters:
//   plans_per_s   plans of the set handed over per second of the refresh
//   refresh_s     the refresh, Hvlink's start and close included
//   build_s       loading every plan and writing its request, without Hvlink (measured on
//                 its own, over the same set)
//   import_s      the sum of the imports' own time: the same requests imported in this
//                 process in batch mode, one after the other, without Hvlink
//   other_s       refresh_s - build_s - import_s: the hand-over (channel, waits, the result
//                 looks) and Hvlink's start and close
//   x_imports     refresh_s / import_s; the target is at most 3
//   x_work        refresh_s / (build_s + import_s): the refresh against all of its own work
// Sizes: 1,000/100 (small enough to run where every plan costs a 100 ms wait) and
// 10,000/1,000, the monthly set (target: at most 30 s on two cores).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "common/ui.h"
#include "exchange/interface_file.h"
#include "link/core/code_version.h"
#include "link/core/insurance_import.h"
#include "link/core/practice_db.h"
#include "link/core/rejected_codes.h"
#include "platform/input_file.h"
#include "platform/process.h"
#include "practice/database.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"
#include "practice/sample.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "store/plan/insurance_plan.h"
#include "updater/insurance_update.h"
#include "updater/practice_refresh.h"
#include "updater/progress.h"
#include "updater/sample/sample.h"
#include "updater/update_files.h"

namespace {

using namespace halv;
using namespace halv::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Messages are counted, never shown; progress goes nowhere.
class QuietUi : public UserInterface {
 public:
  Answer message(std::string_view, std::string_view text, Icon, Buttons buttons) override {
    if (text != "Done!") {
      ++problems;
      last = std::string(text);
    }
    return firstButton(buttons);
  }
  long problems = 0;
  std::string last;
};

QuietUi g_ui;

const std::initializer_list<std::string_view> kInsuranceSets = {
    plan::kEmployerFileName, plan::kCarrierFileName, plan::kFeeScheduleFileName,
    plan::kNotes1FileName, plan::kNotes2FileName};

// Calls `each` with the plan number of every employer record of the set, in the refresh's
// order.
template <typename Each>
void ForEachPlan(const std::string& set, Each each) {
  char record[updater::kEmployerUpdateSize];
  for (int number = 1; number <= updater::kLastFamilyNumber; ++number) {
    platform::InputFile file;
    if (!file.open(updater::FamilyFileName(set + "/", updater::kEmployerFamily, number))) continue;
    while (file.read(record, sizeof record) == sizeof record) each(std::string_view(record, 7));
  }
}

// One size's world: plan database, set, practice database, settings home and runtime folder.
struct World {
  std::string root, db, set, home, practice;
  int plans = 0, held = 0;
};

void UseWorld(const World& w) {
  ::setenv("KELVORA_HOME", w.home.c_str(), 1);
  ::setenv("KELVORA_SYSCONF", (w.root + "/sysconf").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (w.root + "/run").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("LC_ALL", "C", 1);
  plan::ResetPlanFileSets();
  if (!plan::PrefixPlanFileNames(w.db + "/")) throw Failure("database folder name too long");
}

// Runs `body` with the practice database open and a session started, as Hvlink has them.
template <typename Body>
void WithPracticeSession(Body body) {
  char location[1024];
  if (practice::KVR_DatabaseLocation(location, sizeof location) == 0)
    throw Failure("no practice location");
  if (practice::KDB_InitDataBase(location) != practice::kInitReady)
    throw Failure("cannot open the practice database");
  if (link::DbStartSession() != practice::kKdbOk) throw Failure("no session");
  try {
    body();
  } catch (...) {
    link::DbEndSession();
    practice::KDB_CloseDataBase();
    throw;
  }
  link::DbEndSession();
  practice::KDB_CloseDataBase();
}

const World& MakeWorld(int plans, int held) {
  static std::map<int, World> made;
  if (auto it = made.find(plans); it != made.end()) return it->second;
  World w;
  w.root = fs::absolute("world-" + std::to_string(plans)).string();
  w.db = w.root + "/db";
  w.set = w.root + "/set";
  w.home = w.root + "/home";
  w.plans = plans;
  w.held = held;
  for (const std::string& d : {w.root, w.db, w.home, w.root + "/sysconf", w.root + "/run"}) {
    fs::create_directories(d);
    ::chmod(d.c_str(), 0700);
  }
  UseWorld(w);
  plan::CreatedDatabase created = plan::CreatePlanDatabase();
  if (!created.ok()) throw Failure("CreatePlanDatabase " + std::to_string(created.error));
  updater::SampleOptions options;
  options.plans = plans;
  options.seed = 1;
  if (std::string error = updater::WriteSampleUpdateSet(w.set, options); !error.empty())
    throw Failure("sample set: " + error);
  updater::InsuranceUpdateReport report;
  updater::RunInsuranceUpdate(w.set, {}, &report);
  if (!report.done) throw Failure("the update run did not finish");

  practice::KVR_WriteIntSetting(link::kPracticeGeneralSection, link::kHalvicCodesSetting, 4);
  char location[1024];
  if (practice::KVR_DatabaseLocation(location, sizeof location) == 0)
    throw Failure("no practice location");
  w.practice = location;
  if (std::string error = practice::CreatePracticeDatabase(w.practice); !error.empty())
    throw Failure(error);
  if (std::string error = practice::FillPracticeSample(w.practice, true); !error.empty())
    throw Failure(error);
  practice::KDB_CloseDataBase();

  // Every (plans / held)-th plan added, as a single-mode Hvlink adds it.
  plan::OpenFileSets files(kInsuranceSets);
  if (!files.ok()) throw Failure("cannot open the insurance files");
  const int step = plans / held;
  WithPracticeSession([&] {
    auto plan = std::make_unique<plan::InsurancePlan>();
    link::RejectedCodes rejected;
    int index = 0, added = 0;
    ForEachPlan(w.set, [&](std::string_view number) {
      if (index++ % step != 0 || added == held) return;
      plan::ReadInsurancePlan(*plan, number);
      if (exchange::WriteInsuranceRequest(*plan) != 1) throw Failure("request not written");
      if (link::RunInsuranceImport({.batch = false, .d_codes = true}, rejected) !=
          link::kResultAdded)
        throw Failure("plan not added");
      ++added;
    });
  });
  return made.emplace(plans, w).first->second;
}

void BM_Refresh(benchmark::State& state) {
  const int plans = static_cast<int>(state.range(0));
  const int held = static_cast<int>(state.range(1));
  double refresh_s = 0, build_s = 0, import_s = 0;
  bool ran = false;
  Guarded(state, [&] {
    const World& w = MakeWorld(plans, held);
    UseWorld(w);
    plan::OpenFileSets files(kInsuranceSets);
    if (!files.ok()) throw Failure("cannot open the insurance files");
    auto plan = std::make_unique<plan::InsurancePlan>();
    for (auto _ : state) {
      // The building alone, timed on its second pass: the first warms the caches for every
      // part that follows, so that no part is charged for reading the files first.
      auto build = [&] {
        ForEachPlan(w.set, [&](std::string_view number) {
          plan::ReadInsurancePlan(*plan, number);
          exchange::WriteInsuranceRequest(*plan);
        });
      };
      build();
      build_s = Seconds(build);

      // The imports' own time, in this process.
      Clock::duration imports{};
      WithPracticeSession([&] {
        link::RejectedCodes rejected;
        ForEachPlan(w.set, [&](std::string_view number) {
          plan::ReadInsurancePlan(*plan, number);
          if (exchange::WriteInsuranceRequest(*plan) != 1) return;
          const auto one = Clock::now();
          link::RunInsuranceImport({.batch = true, .d_codes = true}, rejected);
          imports += Clock::now() - one;
        });
      });
      import_s = std::chrono::duration<double>(imports).count();

      // The refresh through the real Hvlink.
      g_ui.problems = 0;
      if (!updater::OpenProgress("Refresh", "Stop", false)) throw Failure("no progress");
      updater::SetRecordsRemaining(plans);
      updater::PracticeRefreshSetup setup;
      setup.hvlink = HVLINK_PATH;
      int done = 0;
      refresh_s = Seconds([&] { done = updater::RunPracticeRefresh(w.set, setup); });
      updater::CloseProgress();
      if (done != 1 || g_ui.problems != 0) throw Failure("refresh: " + g_ui.last);
      state.SetIterationTime(refresh_s);
    }
    ran = true;
  });
  if (!ran) return;
  state.counters["plans_per_s"] = plans / refresh_s;
  state.counters["refresh_s"] = refresh_s;
  state.counters["build_s"] = build_s;
  state.counters["import_s"] = import_s;
  state.counters["other_s"] = refresh_s - build_s - import_s;
  state.counters["x_imports"] = refresh_s / import_s;
  state.counters["x_work"] = refresh_s / (build_s + import_s);
}

BENCHMARK(BM_Refresh)
    ->Name("refresh")
    ->Args({1000, 100})
    ->Args({10000, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  static ScopedUserInterface ui(g_ui);
  auto folder = StartBenchmarks(argc, argv, "refresh-bench");
  if (!folder) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
