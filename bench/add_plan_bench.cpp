// The viewer's Add Plan to Kelvora with the real Hvlink: how long after Hvlink has ended the
// result's message appears. The target is 200 ms.
//
// Data: the viewer tests' small plan database (plan "0000001") and a sample practice database
// (procedure codes in the "D" form, no code question). Hvlink is started by the viewer from a
// folder of its own, where a stand-in runs the real program and then notes the clock.
//
// Figures (one batch each, Iterations(1), three repetitions by default):
//   add_plan     one Add Plan: the question answered Yes, the request, Hvlink (it updates
//                the plan, added once before the timed runs), the message
// Counters:
//   after_end_ms  from Hvlink's end (the note of the stand-in, which ends right after it)
//                 to the message: what the viewer waits once the answer is there
//   hvlink_ms     Hvlink's own run, start to end
//   total_ms      the whole command, the Yes to the message
#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/settings.h"
#include "common/ui.h"
#include "platform/process.h"
#include "practice/database.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"
#include "practice/sample.h"
#include "testsupport.h"
#include "viewer/app/export_commands.h"
#include "viewer/app/main_window.h"
#include "viewer_fixture.h"

namespace {

using namespace halv;
using namespace halv::bench;

// Wall clock in milliseconds, as the stand-in's `date +%s%N` notes it.
double NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Yes to the question; the result's message ends the wait.
class TimingUi : public UserInterface {
 public:
  Answer message(std::string_view, std::string_view text, Icon, Buttons buttons) override {
    if (buttons == Buttons::YesNo) return Answer::Yes;
    last = std::string(text);
    shown_ms = NowMs();
    if (loop) loop->quit();
    return Answer::Ok;
  }
  std::string last;
  double shown_ms = 0;
  QEventLoop* loop = nullptr;
};

void BM_AddPlan(benchmark::State& state) {
  double after_end = 0, hvlink = 0, total = 0;
  bool ran = false;
  Guarded(state, [&] {
    viewer::test::ViewerDatabase db;
    if (!db.open()) throw Failure("no plan database");
    db.addSamplePlans();
    ::setenv("XDG_RUNTIME_DIR", db.world.dir.file("run").c_str(), 1);
    ::mkdir(db.world.dir.file("run").c_str(), 0700);
    char location[1024];
    if (practice::KVR_DatabaseLocation(location, sizeof location) == 0)
      throw Failure("no practice location");
    if (std::string e = practice::CreatePracticeDatabase(location); !e.empty()) throw Failure(e);
    if (std::string e = practice::FillPracticeSample(location, true); !e.empty()) throw Failure(e);
    practice::KDB_CloseDataBase();
    if (!WriteProfileString("General", "CDT4Codes", "1", "KELVORA.INI")) throw Failure("settings");

    const std::string bin = db.world.dir.file("bin"), ended = db.world.inHome("ended");
    const std::string started = db.world.inHome("started");
    ::mkdir(bin.c_str(), 0700);
    halv::test::writeFile(bin + "/Hvlink", "#!/bin/sh\ndate +%s%N > \"" + started + "\"\n\"" +
                                               HVLINK_PATH + "\" \"$@\"\ndate +%s%N > \"" + ended +
                                               "\"\n");
    ::chmod((bin + "/Hvlink").c_str(), 0700);

    TimingUi ui;
    ScopedUserInterface scoped(ui);
    viewer::MainWindow* shown = nullptr;
    viewer::ViewerExtensions extensions;
    viewer::ExportOptions options;
    options.program_folder = QString::fromStdString(bin);
    viewer::AddExportCommands(extensions, shown, options);
    auto window = std::make_unique<viewer::MainWindow>(viewer::ViewerMode::Insurance, std::string(),
                                                       std::move(extensions));
    shown = window.get();
    window->show();
    window->showPlan(viewer::ViewerMode::Insurance, "0000001");
    auto once = [&] {
      QEventLoop loop;
      ui.loop = &loop;
      ui.last.clear();
      const double begin = NowMs();
      window->command(viewer::kCmdAddPlan);
      if (ui.last.empty()) loop.exec();
      ui.loop = nullptr;
      if (ui.last.find("was added") == std::string::npos &&
          ui.last.find("was updated") == std::string::npos)
        throw Failure("Add Plan: " + ui.last);
      const double end_ms = std::stod(halv::test::readFile(ended)) / 1e6;
      const double start_ms = std::stod(halv::test::readFile(started)) / 1e6;
      after_end = ui.shown_ms - end_ms;
      hvlink = end_ms - start_ms;
      total = ui.shown_ms - begin;
    };
    once();  // adds the plan; the timed runs update it
    for (auto _ : state) {
      once();
      state.SetIterationTime(total / 1e3);
    }
    window.reset();
    ran = true;
  });
  if (!ran) return;
  state.counters["after_end_ms"] = after_end;
  state.counters["hvlink_ms"] = hvlink;
  state.counters["total_ms"] = total;
}

BENCHMARK(BM_AddPlan)
    ->Name("add_plan")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // Not StartBenchmarks: the plan database is opened as the viewer opens it, which starts the
  // engine itself.
  static char repetitions[] = "--benchmark_repetitions=3";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RunFolder folder("add-plan-bench");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
