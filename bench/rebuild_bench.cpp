// Rebuild of a managed-care fee line set ("mcfee" of the plan database: 33-byte records, four
// indexes) against SQLite creating the same four indexes on a table that already holds the
// rows. Each figure is one rebuild (Iterations(1)), repeated three times by default.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "store/isam.h"
#include "store/plan/filesets.h"

namespace {

using namespace halv;
using namespace halv::bench;
namespace fs = std::filesystem;

// Fee line i: plan id, procedure code, modifier (blank for most lines), then amounts.
void feeLine(long i, char* out) {
  long plan = i / 50, line = i % 50;
  char buf[64];
  static const char* mods[] = {"  ", "  ", "  ", "AS", "LT"};
  std::snprintf(buf, sizeof buf, "P%06ld%04ld%s%6ld.00NPRL  ", plan, (line * 37 + plan) % 10000,
                mods[line % 5], (i * 7) % 500);
  std::memcpy(out, buf, 33);
}

// The fee line set of a database in folder "fees-N" of the run folder, its data file written
// straight after the set was created empty: the rebuild counts and indexes every record.
store::FileSetDefinition& feeSetWith(long n) {
  const std::string folder = fs::absolute("fees-" + std::to_string(n)).string() + "/";
  fs::create_directories(folder);
  plan::ResetPlanFileSets();
  if (!plan::PrefixPlanFileNames(folder)) throw Failure("folder name too long");
  store::FileSetDefinition& set = *plan::FindPlanFileSet(plan::kFeeLineFileName);
  if (int rc = store::CreateFileSet(set); rc != store::kOk)
    throw Failure("CreateFileSet " + std::to_string(rc));
  store::CloseFileSet(set);
  std::FILE* f = std::fopen((std::string(set.file_name) + ".dat").c_str(), "r+b");
  if (!f) throw Failure("cannot open the data file");
  std::fseek(f, 0, SEEK_END);
  std::vector<char> chunk(33 * 10000);
  for (long i = 0; i < n; i += 10000) {
    long m = std::min(10000L, n - i);
    for (long k = 0; k < m; ++k) feeLine(i + k, chunk.data() + k * 33);
    std::fwrite(chunk.data(), 33, static_cast<std::size_t>(m), f);
  }
  std::fclose(f);
  return set;
}

void BM_RebuildFeeLines(benchmark::State& state) {
  Guarded(state, [&] {
    store::FileSetDefinition& set = feeSetWith(state.range(0));
    for (auto _ : state) {
      if (store::RebuildFileSet(set) != 0) throw Failure("rebuild failed");
    }
    state.counters["records"] = static_cast<double>(state.range(0));
  });
  fs::remove_all("fees-" + std::to_string(state.range(0)));
}

void BM_SqliteCreateIndexes(benchmark::State& state) {
  const long n = state.range(0);
  const std::string path = "fee-" + std::to_string(n) + ".db";
  Guarded(state, [&] {
    Database db(path);
    db.exec("PRAGMA journal_mode=OFF");
    db.exec("CREATE TABLE fee(plan TEXT, proc TEXT, modifier TEXT, rest BLOB)");
    db.exec("BEGIN");
    {
      Statement insert(db.get(), "INSERT INTO fee VALUES(?,?,?,?)");
      char rec[34];
      for (long i = 0; i < n; ++i) {
        feeLine(i, rec);
        insert.text(1, {rec, 7})
            .text(2, {rec + 7, 4})
            .text(3, {rec + 11, 2})
            .blob(4, rec + 13, 20)
            .done();
      }
    }
    db.exec("COMMIT");
    for (auto _ : state) {
      state.PauseTiming();
      db.exec(
          "DROP INDEX IF EXISTS f1; DROP INDEX IF EXISTS f2; DROP INDEX IF EXISTS f3; DROP INDEX "
          "IF EXISTS f4;");
      state.ResumeTiming();
      db.exec("BEGIN");
      db.exec("CREATE INDEX f1 ON fee(plan)");
      db.exec("CREATE INDEX f2 ON fee(proc)");
      db.exec("CREATE INDEX f3 ON fee(modifier)");
      db.exec("CREATE UNIQUE INDEX f4 ON fee(plan, proc, modifier)");
      db.exec("COMMIT");
    }
    state.counters["records"] = static_cast<double>(n);
  });
  fs::remove(path);
}

BENCHMARK(BM_RebuildFeeLines)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_SqliteCreateIndexes)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  auto folder = StartBenchmarks(argc, argv, "halv-rebuild-bench");
  if (!folder) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  store::ShutISAM();
  plan::ResetPlanFileSets();
  return 0;
}
