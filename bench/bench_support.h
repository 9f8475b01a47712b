// What every benchmark program of ours shares: a private folder for the run, the engine
// started as the programs start it, the SQLite side's small wrappers, timing, and a batch
// that fails without ending the whole run.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/isam.h"
#include "store/plan/database.h"

namespace halv::bench {

// A failed operation of either engine; the batch it breaks is skipped with its text.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A private folder for the files of the run, removed at the end; it is also the working
// directory, so the engine's status log (only written on damage) lands there too.
class RunFolder {
 public:
  explicit RunFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    home_ = fs::current_path();
    fs::current_path(path_);
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::current_path(home_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

 private:
  std::filesystem::path path_, home_;
};

// Parses the command line with three repetitions unless it asks otherwise (a later flag
// wins), makes the run folder and starts the engine with the programs' sizes. Null after a
// message on stderr.
inline std::unique_ptr<RunFolder> StartBenchmarks(int argc, char** argv,
                                                  const std::string& prefix) {
  static char repetitions[] = "--benchmark_repetitions=3";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return nullptr;
  std::unique_ptr<RunFolder> folder;
  try {
    folder = std::make_unique<RunFolder>(prefix);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return nullptr;
  }
  if (int rc = plan::InitPlanEngine(); rc != store::kOk) {
    std::fprintf(stderr, "InitISAM error %d\n", rc);
    return nullptr;
  }
  return folder;
}

// ---- SQLite ----------------------------------------------------------------------------

// A prepared statement; the bind calls chain.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw Failure(std::string("prepare: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& text(int i, std::string_view s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    return *this;
  }
  Statement& blob(int i, const void* p, std::size_t n) {
    sqlite3_bind_blob(stmt_, i, p, static_cast<int>(n), SQLITE_STATIC);
    return *this;
  }
  Statement& integer(int i, sqlite3_int64 v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or SQLITE_CONSTRAINT; the statement is reset after DONE or an
  // error, and left on its row otherwise.
  int step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return rc;
    sqlite3_reset(stmt_);
    if (rc == SQLITE_DONE || rc == SQLITE_CONSTRAINT) return rc;
    throw Failure(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
  }
  void done() {
    if (step() != SQLITE_DONE) throw Failure("statement refused");
  }
  sqlite3_stmt* get() const { return stmt_; }
  void reset() { sqlite3_reset(stmt_); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A file database with synchronous=OFF; each benchmark adds the settings it documents.
class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw Failure("sqlite3_open " + path);
    exec("PRAGMA synchronous=OFF");
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  sqlite3* get() const { return db_; }
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string what = std::string(sql) + ": " + (err ? err : "?");
      sqlite3_free(err);
      throw Failure(what);
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

// ---- timing ------------------------------------------------------------------------------

template <typename F>
double Seconds(F&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a benchmark body, turning a failed operation into a skipped benchmark with the reason.
template <typename F>
void Guarded(benchmark::State& state, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

}  // namespace halv::bench
