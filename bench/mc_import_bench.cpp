// One managed-care import into a practice database the size of a busy office's: 999 named
// fee schedules, 5,000 or 20,000 procedure codes with an office fee each, and a plan of 400
// fee lines that was imported before (its schedule is named with its plan id and full). Each
// iteration is one import as one run of the interface program does it: the name cache is
// read anew, the schedule found by name, the base fees copied over every procedure code, the
// co-pays and supplemental payments written and the payment table merged.
//
// The work should follow the records touched (the walk over the procedure codes, two fee
// look-ups and at most one change per code), never the schedules times the codes: the
// 20,000-code figure stays within about four times the 5,000-code one.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "link/core/fee_schedules.h"
#include "link/core/managed_care_import.h"
#include "link/core/practice_db.h"
#include "practice/database.h"
#include "practice/files.h"
#include "practice/kvrdb.h"
#include "practice/records.h"

namespace halv::bench {
namespace {

using namespace practice;

constexpr char kPlanId[] = "MC40001";
constexpr int kFeeLines = 400;
constexpr int kOfficeSchedule = 1;
constexpr int kPlanSchedule = 999;

std::string Digits(int i) {
  char text[12];  // any int
  std::snprintf(text, sizeof text, "%04d", i);
  return text;
}

// The practice database of the run: `codes` procedure codes "D0000" ... in the "D" form,
// procedure numbers 1 ... codes; the office fee of each in schedule 1; schedules 1 ... 998
// named for other plans, 999 with the plan's id and the plan's fees.
class Office {
 public:
  Office(const std::string& folder, int codes) : codes_(codes) {
    ::setenv("KELVORA_HOME", folder.c_str(), 1);
    const std::string db = folder + "/kvdata-" + std::to_string(codes);
    // Google Benchmark calls a benchmark more than once: the database is built the first
    // time and opened again after that.
    if (!std::filesystem::exists(db)) build(db, codes);
    if (KDB_InitDataBase(db.c_str()) != kInitReady) throw Failure("cannot open " + db);
    if (link::DbStartSession() != kKdbOk) throw Failure("no session");
  }
  ~Office() {
    link::DbEndSession();
    KDB_CloseDataBase();
  }

  // The plan: 400 lines spread over the codes, co-pays of each kind, every fourth line with
  // a supplemental payment.
  std::unique_ptr<exchange::ManagedCareRequest> request() const {
    auto r = std::make_unique<exchange::ManagedCareRequest>();
    r->plan.setPlanId(kPlanId);
    r->plan.setPlanName("HARBORLINE VALUE CARE");
    r->plan.setPlanNumber("HVC-400");
    r->plan.setListedFeeSchedule(kOfficeSchedule);
    r->pre_approval.setName("WESTGATE DENTAL ALLIANCE");
    r->pre_approval.setCity("CEDAR HOLLOW");
    exchange::ManagedCareRequest::SetInt32(r->missing_codes_schedule, kOfficeSchedule);
    exchange::ManagedCareRequest::SetInt32(r->ucr_fee_schedule, kOfficeSchedule);
    for (int i = 0; i < kFeeLines; ++i) {
      plan::FeeLineRecord& line = r->fee_lines[i].fee;
      line.setPlanId(kPlanId);
      line.setProcedureCode(Digits(1 + i * (std::min(codes_, 9999) - 1) / kFeeLines));
      line.setCoPay(i % 3 == 0 ? "80%UC" : i % 3 == 1 ? "50%LF" : std::to_string(10 + i % 50));
      line.setSupplementalPayment(i % 4 == 0 ? "5" : "");
    }
    return r;
  }

 private:
  static void build(const std::string& db, int codes) {
    if (std::string error = CreatePracticeDatabase(db); !error.empty()) throw Failure(error);
    if (KDB_InitDataBase(db.c_str()) != kInitReady) throw Failure("cannot open " + db);
    const SessionHandle session = KDB_StartSession(1);
    const FileHandle procedures = KDB_OpenFile(session, kProcedureFile);
    const FileHandle fees = KDB_OpenFile(session, kFeeFile);
    if (!procedures || !fees) throw Failure("cannot open the practice files");
    auto add = [&](FileHandle file, void* record) {
      if (KDB_AddRec(file, record) != kKdbOk) throw Failure("cannot add a record");
    };
    for (int i = 1; i <= codes; ++i) {
      PracticeProcedureRecord r;
      // Past the four-digit codes a letter follows: "D1234A", "D0000B".
      std::string text = "D" + Digits(i % 10000);
      if (i >= 10000) text += static_cast<char>('A' + i / 10000 - 1);
      r.setCode(text);
      r.setProcedureNumber(i);
      add(procedures, r.data());
      PracticeFeeRecord fee;
      fee.setProcedureNumber(i);
      fee.setScheduleNumber(kOfficeSchedule);
      fee.setAmount(5000 + i % 300 * 100);
      add(fees, fee.data());
      fee.setScheduleNumber(kPlanSchedule);
      add(fees, fee.data());
    }
    for (int n = 1; n <= kPlanSchedule; ++n) {
      PracticeFeeRecord name;
      name.setScheduleNumber(static_cast<std::int16_t>(n));
      name.setScheduleName(n == kPlanSchedule ? std::string(kPlanId)
                                              : "OT" + std::to_string(10000 + n));
      add(fees, name.data());
    }
    KDB_CloseFile(fees);
    KDB_CloseFile(procedures);
    KDB_EndSession(session);
    KDB_CloseDataBase();
  }

  int codes_;
};

void BM_ManagedCareImport(benchmark::State& state) {
  Guarded(state, [&] {
    const int codes = static_cast<int>(state.range(0));
    Office office(std::filesystem::current_path().string(), codes);
    const std::unique_ptr<exchange::ManagedCareRequest> request = office.request();
    link::ManagedCareImportOptions options;
    options.supplemental = true;
    link::RejectedCodes rejected;
    // The plan's first import adds it (an untimed one, each time the benchmark is called); the
    // iterations update it, as offices re-import.
    const int first = link::ImportManagedCare(*request, options, rejected).code;
    if (first != 2 && first != 4) throw Failure("first import gave " + std::to_string(first));
    for (auto _ : state) {
      link::ResetFeeScheduleNames();  // a new run of the program reads the names again
      const link::ManagedCareImportResult result =
          link::ImportManagedCare(*request, options, rejected);
      if (result.code != 4 || result.schedule != kPlanSchedule)
        throw Failure("import gave " + std::to_string(result.code));
    }
    state.counters["codes"] = codes;
  });
}
BENCHMARK(BM_ManagedCareImport)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halv::bench

int main(int argc, char** argv) {
  auto folder = halv::bench::StartBenchmarks(argc, argv, "halv-mc-bench");
  if (!folder) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
