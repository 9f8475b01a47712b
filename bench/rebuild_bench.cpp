// Rebuild of a managed-care fee line set ("mcfee": 33-byte records, four indexes) against
// SQLite creating the same four indexes on a table that already holds the rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "store/format.h"
#include "store/isam.h"

namespace {
using namespace halv::store;

struct FeeSet {
  IndexDefinition idx[4];
  FileSetDefinition def;
  explicit FeeSet(const std::string& path) {
    idx[0] = IndexDefinition{11, 0, 1, 1, 0, 1, nullptr, {{0, 7, 2}}};
    idx[1] = IndexDefinition{8, 0, 1, 1, 0, 1, nullptr, {{7, 4, 2}}};
    idx[2] = IndexDefinition{6, 0, 1, 1, 0, 1, nullptr, {{11, 2, 2}}};
    idx[3] = IndexDefinition{13, 0, 0, 1, 0, 1, nullptr, {{0, 13, 2}}};
    std::snprintf(def.file_name, sizeof def.file_name, "%s", path.c_str());
    def.data_file_number = 31;
    def.record_length = 33;
    def.data_extent = 256;
    def.data_mode = kModeShared;
    def.index_count = 4;
    def.index_extent = 256;
    def.index_mode = kModeShared;
    def.indexes = idx;
  }
};

// Fee line i: plan id, procedure code, modifier (blank for most lines), then amounts.
void feeLine(long i, char* out) {
  long plan = i / 50, line = i % 50;
  char buf[64];
  static const char* mods[] = {"  ", "  ", "  ", "AS", "LT"};
  std::snprintf(buf, sizeof buf, "P%06ld%04ld%s%6ld.00NPRL  ", plan, (line * 37 + plan) % 10000,
                mods[line % 5], (i * 7) % 500);
  std::memcpy(out, buf, 33);
}

struct Fixture {
  std::string dir;
  long records;
  explicit Fixture(long n) : records(n) {
    char tmpl[] = "/tmp/halvbench-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

// Writes the data file straight after creating an empty set; the rebuild counts it.
void writeFeeFile(const std::string& path, long n) {
  FeeSet set(path);
  CreateFileSet(set.def);
  CloseFileSet(set.def);
  FILE* f = std::fopen((path + ".dat").c_str(), "r+b");
  std::fseek(f, 0, SEEK_END);
  std::vector<char> chunk(33 * 10000);
  for (long i = 0; i < n; i += 10000) {
    long m = std::min(10000L, n - i);
    for (long k = 0; k < m; ++k) feeLine(i + k, chunk.data() + k * 33);
    std::fwrite(chunk.data(), 33, static_cast<std::size_t>(m), f);
  }
  std::fclose(f);
}

void BM_RebuildFeeLines(benchmark::State& state) {
  Fixture fx(state.range(0));
  InitISAM(6, 50, 32);
  std::string path = fx.dir + "/mcfee";
  writeFeeFile(path, fx.records);
  FeeSet set(path);
  for (auto _ : state) {
    int rc = RebuildFileSet(set.def);
    if (rc != 0) state.SkipWithError("rebuild failed");
  }
  state.counters["records"] = static_cast<double>(fx.records);
  ShutISAM();
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err);
    sqlite3_free(err);
    std::abort();
  }
}

void BM_SqliteCreateIndexes(benchmark::State& state) {
  Fixture fx(state.range(0));
  sqlite3* db = nullptr;
  sqlite3_open((fx.dir + "/fee.db").c_str(), &db);
  exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;");
  exec(db, "CREATE TABLE fee(plan TEXT, proc TEXT, modifier TEXT, rest BLOB)");
  exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO fee VALUES(?,?,?,?)", -1, &ins, nullptr);
  char rec[34];
  for (long i = 0; i < fx.records; ++i) {
    feeLine(i, rec);
    sqlite3_bind_text(ins, 1, rec, 7, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, rec + 7, 4, SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, rec + 11, 2, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 4, rec + 13, 20, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  exec(db, "COMMIT");
  for (auto _ : state) {
    state.PauseTiming();
    exec(db, "DROP INDEX IF EXISTS f1; DROP INDEX IF EXISTS f2; DROP INDEX IF EXISTS f3; DROP INDEX IF EXISTS f4;");
    state.ResumeTiming();
    exec(db, "BEGIN");
    exec(db, "CREATE INDEX f1 ON fee(plan)");
    exec(db, "CREATE INDEX f2 ON fee(proc)");
    exec(db, "CREATE INDEX f3 ON fee(modifier)");
    exec(db, "CREATE UNIQUE INDEX f4 ON fee(plan, proc, modifier)");
    exec(db, "COMMIT");
  }
  state.counters["records"] = static_cast<double>(fx.records);
  sqlite3_close(db);
}

BENCHMARK(BM_RebuildFeeLines)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SqliteCreateIndexes)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
