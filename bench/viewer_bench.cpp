// The viewer in the user's hands: each figure is one step the windows take on a click, through
// the same core functions, on a large plan database (scripts/bench-viewer.sh makes it with
// `halvdb sample` and `halvdb update`: 100,000 insurance plans and 10,000 managed-care plans,
// seed 1).
//
//   search_employer      Select Plan, employer name: SearchInsurancePlans into a list until the
//                        list holds its 2,000 lines and the limit message comes
//   load_insurance       a plan chosen: LoadInsurancePlan (employer, carrier, fee schedule,
//                        notes, benefit decode) and the display model the view paints
//   load_managed_care    a managed-care plan with 400 fee lines: LoadManagedCarePlan and the
//                        display model
//
// Every repetition is one step (a different plan or search text each time); the aggregates
// are the median, the 95th percentile and the longest step, against a budget of one frame
// (16 ms).
//
//   viewer_bench --db=DIR [--positional] [Google Benchmark flags]
//
// --positional reads the files with positional reads instead of through the shared mapping
// (what the engine does on a network file system), to compare the two on the same steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/ui.h"
#include "platform/file.h"
#include "store/plan/database.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "updater/sample/sample.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/list_sink.h"
#include "viewer/core/plan_display.h"
#include "viewer/core/plan_search.h"

namespace {
using namespace halv;
using halv::bench::Failure;
using halv::bench::Guarded;
using halv::bench::Seconds;

// The database the script makes.
constexpr int kInsurancePlans = 100'000;
constexpr int kManagedCarePlans = 10'000;
constexpr std::uint64_t kSeed = 1;

constexpr int kSearchSteps = 60;
constexpr int kLoadSteps = 400;

void need(bool ok, const std::string& what) {
  if (!ok) throw Failure(what);
}

// The list of a select dialog, without the widget.
class VectorSink : public viewer::ListSink {
 public:
  void begin() override { lines.clear(); }
  viewer::AddLineResult add(const std::string& line) override {
    lines.push_back(line);
    return viewer::AddLineResult::Added;
  }
  std::vector<std::string> lines;
};

// Messages are counted, not shown (the limit message is part of a full search).
class CountingUi : public UserInterface {
 public:
  Answer message(std::string_view, std::string_view text, Icon, Buttons buttons) override {
    ++messages;
    last = std::string(text);
    return firstButton(buttons);
  }
  int messages = 0;
  std::string last;
};
CountingUi g_ui;

updater::SampleOptions sampleOptions() {
  updater::SampleOptions o;
  o.plans = kInsurancePlans;
  o.seed = kSeed;
  o.managed_care_plans = kManagedCarePlans;
  return o;
}

// Search texts (one or two letters) whose employer-name search fills the list to its limit.
const std::vector<std::string>& fullSearches() {
  static std::vector<std::string> texts = [] {
    std::vector<std::string> found;
    VectorSink sink;
    for (char a = 'A'; a <= 'Z'; ++a)
      for (std::string text :
           {std::string(1, a), std::string{a, 'A'}, std::string{a, 'E'}, std::string{a, 'O'}}) {
        viewer::SearchInsurancePlans(sink, text, viewer::InsuranceSearchMode::EmployerName);
        if (sink.lines.size() == static_cast<std::size_t>(viewer::kSearchLineLimit))
          found.push_back(text);
      }
    return found;
  }();
  return texts;
}

// Plan ids of managed-care plans whose load fills all 400 fee-line slots.
const std::vector<std::string>& fullManagedCarePlans() {
  static std::vector<std::string> ids = [] {
    std::vector<std::string> found;
    auto& plan = *new plan::ManagedCarePlan;  // 40 KB; kept for the run
    for (int i = 0; i < kManagedCarePlans; ++i) {
      std::string id = updater::SampleManagedCarePlanId(sampleOptions(), i);
      plan::LoadManagedCarePlan(plan, id);
      if (plan.shown() && !plan.fee_lines[plan::kFeeLineSlots - 1].fee.planIdTrimmed().empty())
        found.push_back(id);
    }
    return found;
  }();
  return ids;
}

double percentile95(const std::vector<double>& v) {
  if (v.empty()) return 0;
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}
double longest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void BM_SearchEmployer(benchmark::State& state) {
  Guarded(state, [&] {
    const auto& texts = fullSearches();
    need(!texts.empty(), "no employer-name search fills the list (is this the sample database?)");
    static std::size_t step = 0;
    VectorSink sink;
    for (auto _ : state) {
      const std::string& text = texts[step++ % texts.size()];
      const int before = g_ui.messages;
      double t = Seconds([&] {
        viewer::SearchInsurancePlans(sink, text, viewer::InsuranceSearchMode::EmployerName);
      });
      need(sink.lines.size() == static_cast<std::size_t>(viewer::kSearchLineLimit) &&
               g_ui.messages == before + 1 && g_ui.last == viewer::kSearchLimitMessage,
           "the search did not fill the list to its limit");
      state.SetIterationTime(t);
    }
    state.counters["lines"] = static_cast<double>(sink.lines.size());
  });
}

void BM_LoadInsurance(benchmark::State& state) {
  Guarded(state, [&] {
    static std::mt19937 pick(18);
    auto& plan = viewer::CurrentInsurancePlan();
    for (auto _ : state) {
      const int index = static_cast<int>(pick() % kInsurancePlans);
      const std::string number = updater::SamplePlanNumber(sampleOptions(), index);
      std::size_t texts = 0;
      double t = Seconds([&] {
        plan::LoadInsurancePlan(plan, number);
        texts = viewer::InsuranceDisplay(plan).texts.size();
      });
      need(plan.shown() && texts > 0, "insurance plan " + number + " did not load");
      state.SetIterationTime(t);
    }
  });
}

void BM_LoadManagedCare(benchmark::State& state) {
  Guarded(state, [&] {
    const auto& ids = fullManagedCarePlans();
    need(!ids.empty(), "no managed-care plan with 400 fee lines (is this the sample database?)");
    static std::size_t step = 0;
    auto& plan = viewer::CurrentManagedCarePlan();
    for (auto _ : state) {
      const std::string& id = ids[step++ % ids.size()];
      std::size_t texts = 0;
      double t = Seconds([&] {
        plan::LoadManagedCarePlan(plan, id);
        texts = viewer::ManagedCareDisplay(plan).texts.size();
      });
      need(plan.shown() && !plan.fee_lines[plan::kFeeLineSlots - 1].fee.planIdTrimmed().empty() &&
               texts > 0,
           "managed-care plan " + id + " did not load its 400 fee lines");
      state.SetIterationTime(t);
    }
    state.counters["plans_with_400_lines"] = static_cast<double>(ids.size());
  });
}

void configure(benchmark::internal::Benchmark* b, int steps) {
  b->Iterations(1)
      ->Repetitions(steps)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("p95", percentile95)
      ->ComputeStatistics("max", longest)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  std::string db;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--db=", 0) == 0)
      db = a.substr(5);
    else if (a == "--positional")
      halv::platform::setFileAccess(halv::platform::FileAccess::Positional);
    else
      argv[out++] = argv[i];
  }
  argc = out;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (db.empty()) {
    std::fprintf(stderr, "usage: viewer_bench --db=DIR [benchmark flags]\n");
    return 2;
  }
  setUserInterface(&g_ui);
  if (!plan::OpenPlanDatabase(plan::ProgramKind::Viewer, db)) {
    std::fprintf(stderr, "cannot open the plan database in %s: %s\n", db.c_str(),
                 g_ui.last.c_str());
    return 1;
  }
  plan::ClearInsurancePlan(viewer::CurrentInsurancePlan());
  plan::ClearManagedCarePlan(viewer::CurrentManagedCarePlan());
  configure(benchmark::RegisterBenchmark("search_employer", BM_SearchEmployer), kSearchSteps);
  configure(benchmark::RegisterBenchmark("load_insurance", BM_LoadInsurance), kLoadSteps);
  configure(benchmark::RegisterBenchmark("load_managed_care", BM_LoadManagedCare), kLoadSteps);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  plan::ClosePlanDatabase();
  setUserInterface(nullptr);
  return 0;
}
