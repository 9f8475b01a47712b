// The insurance update run against SQLite 3 doing the same logical work.
//
// Data: sample update sets (src/updater/sample/sample.h) of 100,000 and 200,000 plans: carriers, a
// fee schedule for most plans, about five notes per plan, both deletion lists. Each set is written
// once per run, before the first figure, and not timed.
//
// Figures (one batch each, Iterations(1), three repetitions by default):
//   apply/plans:N    the set applied to an empty database
//   reapply/plans:N  the same set applied again over the full database: every employer is
//                    replaced, its fee schedule and notes removed and added again
// In each repetition our run goes first and SQLite right after, so both meet the same load on
// the machine. The time column is our run (manual timing); the counters:
//   ours_s, sqlite_s   seconds of the batch
//   ours/sqlite        above 1: our run is slower
//   ours_us_rec        our microseconds per update record read
//
// Our side is RunInsuranceUpdate itself (counting, deletion lists, five families) on the
// plan database's five insurance file sets, opened as the updater opens them (shared data
// and index files, update marking on), with a user interface that only counts messages.
//
// SQLite side (one transaction, synchronous=OFF, prepared statements, a file database): the
// same tables and indexes (employer: plan unique, name, carrier and policy without case;
// carrier: code unique, name; fee schedule: plan unique; notes: plan + note number unique),
// each row the key columns and the whole record as a blob. The same update files are read
// the same way (the updater's own reader and counting), and each record gets the same steps:
// employer and carrier look up, delete and insert; a replaced employer keeps its reserved
// bytes and loses its fee schedule and notes; fee schedules are inserted (a refused duplicate
// is counted); notes are inserted, a duplicate key replaced; repeated consecutive records
// skipped; deletion list entries delete the plan and its dependents.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/ui.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "updater/insurance_update.h"
#include "updater/progress.h"
#include "updater/sample/sample.h"
#include "updater/update_files.h"

namespace {

using namespace halv;
using namespace halv::bench;
namespace fs = std::filesystem;

// Messages are counted, never shown; progress goes nowhere.
class QuietUi : public UserInterface {
 public:
  Answer message(std::string_view, std::string_view text, Icon, Buttons buttons) override {
    if (text != "Done!") ++problems;
    return firstButton(buttons);
  }
  long problems = 0;
};

QuietUi g_ui;

// ---- the sample sets -------------------------------------------------------------------

struct SampleSet {
  std::string folder;
  updater::SampleSummary summary;
  long records() const {
    return summary.employers + summary.carriers + summary.fee_schedules + summary.notes1 +
           summary.notes2 + summary.delete_pur + summary.delete_old;
  }
};

const SampleSet& sampleSet(int plans) {
  static std::map<int, SampleSet> made;
  auto it = made.find(plans);
  if (it != made.end()) return it->second;
  SampleSet set;
  set.folder = fs::absolute("set-" + std::to_string(plans)).string();
  updater::SampleOptions options;
  options.plans = plans;
  options.seed = 1;
  std::string error = updater::WriteSampleUpdateSet(set.folder, options, &set.summary);
  if (!error.empty()) throw Failure("sample set: " + error);
  return made.emplace(plans, set).first->second;
}

// ---- our side --------------------------------------------------------------------------

// The plan database of one size, in its own folder; file names point there while it is used.
void useOurDatabase(int plans, bool fresh) {
  std::string folder = fs::absolute("ours-" + std::to_string(plans)).string() + "/";
  plan::ResetPlanFileSets();
  if (!plan::PrefixPlanFileNames(folder)) throw Failure("database folder name too long");
  if (!fresh) return;
  fs::remove_all(folder);
  fs::create_directories(folder);
  plan::CreatedDatabase created = plan::CreatePlanDatabase();
  if (!created.ok()) throw Failure("CreatePlanDatabase " + std::to_string(created.error));
}

void runOurs(const SampleSet& set) {
  g_ui.problems = 0;
  updater::InsuranceUpdateReport report;
  updater::RunInsuranceUpdate(set.folder, {}, &report);
  if (!report.done) throw Failure("our run did not finish");
}

// ---- SQLite side -----------------------------------------------------------------------

constexpr const char* kSchema =
    "CREATE TABLE employer(plan TEXT NOT NULL UNIQUE, name TEXT COLLATE NOCASE, "
    "  carrier TEXT COLLATE NOCASE, policy TEXT COLLATE NOCASE, rec BLOB);"
    "CREATE INDEX employer_name ON employer(name);"
    "CREATE INDEX employer_carrier ON employer(carrier);"
    "CREATE INDEX employer_policy ON employer(policy);"
    "CREATE TABLE carrier(code TEXT NOT NULL UNIQUE, name TEXT COLLATE NOCASE, rec BLOB);"
    "CREATE INDEX carrier_name ON carrier(name);"
    "CREATE TABLE feesch(plan TEXT NOT NULL UNIQUE, rec BLOB);"
    "CREATE TABLE notes1(plan TEXT NOT NULL, num TEXT NOT NULL, rec BLOB, UNIQUE(plan, num));"
    "CREATE TABLE notes2(plan TEXT NOT NULL, num TEXT NOT NULL, rec BLOB, UNIQUE(plan, num));";

// The statements of one run.
struct SqlRun {
  explicit SqlRun(sqlite3* db)
      : find_employer(db, "SELECT rowid, rec FROM employer WHERE plan=?1"),
        delete_employer(db, "DELETE FROM employer WHERE rowid=?1"),
        insert_employer(
            db, "INSERT INTO employer(plan,name,carrier,policy,rec) VALUES(?1,?2,?3,?4,?5)"),
        find_carrier(db, "SELECT rowid FROM carrier WHERE code=?1"),
        delete_carrier(db, "DELETE FROM carrier WHERE rowid=?1"),
        insert_carrier(db, "INSERT INTO carrier(code,name,rec) VALUES(?1,?2,?3)"),
        delete_fees(db, "DELETE FROM feesch WHERE plan=?1"),
        insert_fees(db, "INSERT INTO feesch(plan,rec) VALUES(?1,?2)"),
        delete_notes1(db, "DELETE FROM notes1 WHERE plan=?1"),
        delete_notes2(db, "DELETE FROM notes2 WHERE plan=?1"),
        find_note1(db, "SELECT rowid FROM notes1 WHERE plan=?1 AND num=?2"),
        find_note2(db, "SELECT rowid FROM notes2 WHERE plan=?1 AND num=?2"),
        delete_note1(db, "DELETE FROM notes1 WHERE rowid=?1"),
        delete_note2(db, "DELETE FROM notes2 WHERE rowid=?1"),
        insert_note1(db, "INSERT INTO notes1(plan,num,rec) VALUES(?1,?2,?3)"),
        insert_note2(db, "INSERT INTO notes2(plan,num,rec) VALUES(?1,?2,?3)") {}

  void removeDependents(const char* plan) {
    delete_fees.text(1, {plan, 7}).done();
    delete_notes1.text(1, {plan, 7}).done();
    delete_notes2.text(1, {plan, 7}).done();
  }

  void insertEmployer(const char* rec) {
    insert_employer.text(1, {rec, 7})
        .text(2, {rec + 7, 30})
        .text(3, {rec + 130, 6})
        .text(4, {rec + 218, 10});
    insert_employer.blob(5, rec, 286).done();
  }

  void employer(const char* update) {
    char rec[286] = {};
    std::memcpy(rec, update, 282);
    if (find_employer.text(1, {update, 7}).step() == SQLITE_ROW) {
      sqlite3_int64 rowid = sqlite3_column_int64(find_employer.get(), 0);
      const void* old = sqlite3_column_blob(find_employer.get(), 1);
      if (old && sqlite3_column_bytes(find_employer.get(), 1) == 286) {
        std::memcpy(rec + 282, static_cast<const char*>(old) + 282, 4);
      }
      find_employer.reset();
      delete_employer.integer(1, rowid).done();
      removeDependents(update);
    }
    insertEmployer(rec);
  }

  void carrier(const char* update) {
    char rec[140] = {};
    std::memcpy(rec, update, 136);
    if (find_carrier.text(1, {update + 7, 6}).step() == SQLITE_ROW) {
      sqlite3_int64 rowid = sqlite3_column_int64(find_carrier.get(), 0);
      find_carrier.reset();
      delete_carrier.integer(1, rowid).done();
    }
    insert_carrier.text(1, {rec + 7, 6}).text(2, {rec + 13, 30}).blob(3, rec, 140).done();
  }

  void feeSchedule(const char* update) {
    char rec[888] = {};
    std::memcpy(rec, update, 883);
    if (insert_fees.text(1, {rec, 7}).blob(2, rec, 888).step() == SQLITE_CONSTRAINT) ++refused;
  }

  void note(Statement& insert, Statement& find, Statement& erase, const char* update,
            std::size_t copied, std::size_t length) {
    char rec[62] = {};
    std::memcpy(rec, update, copied);
    if (insert.text(1, {rec, 7}).text(2, {rec + 7, 2}).blob(3, rec, length).step() !=
        SQLITE_CONSTRAINT)
      return;
    if (find.text(1, {rec, 7}).text(2, {rec + 7, 2}).step() == SQLITE_ROW) {
      sqlite3_int64 rowid = sqlite3_column_int64(find.get(), 0);
      find.reset();
      erase.integer(1, rowid).done();
    }
    insert.done();
  }

  void deletion(const char* entry) {
    if (find_employer.text(1, {entry, 7}).step() != SQLITE_ROW) return;
    sqlite3_int64 rowid = sqlite3_column_int64(find_employer.get(), 0);
    find_employer.reset();
    delete_employer.integer(1, rowid).done();
    removeDependents(entry);
  }

  Statement find_employer, delete_employer, insert_employer, find_carrier, delete_carrier,
      insert_carrier, delete_fees, insert_fees, delete_notes1, delete_notes2, find_note1,
      find_note2, delete_note1, delete_note2, insert_note1, insert_note2;
  long refused = 0;
};

std::string sqlitePath(int plans) {
  return fs::absolute("sqlite-" + std::to_string(plans) + ".db").string();
}

void createSqlite(int plans) {
  fs::remove(sqlitePath(plans));
  Database db(sqlitePath(plans));
  db.exec(kSchema);
}

void runSqlite(int plans, const SampleSet& set) {
  Database db(sqlitePath(plans));
  db.exec("BEGIN");
  {
    SqlRun run(db.get());
    const std::string folder = updater::UpdateFolder(set.folder);
    using updater::ForEachFamilyRecord;
    updater::CountInsuranceRecords(folder, false);
    for (const char* list : {"delete.pur", "delete.old"}) {
      updater::ForEachUpdateRecord(folder + list, updater::kDeletionEntrySize, false,
                                   [&](const char* r) { run.deletion(r); });
    }
    ForEachFamilyRecord(folder, "emplr", updater::kEmployerUpdateSize, false,
                        [&](const char* r) { run.employer(r); });
    ForEachFamilyRecord(folder, "carr", updater::kCarrierUpdateSize, false,
                        [&](const char* r) { run.carrier(r); });
    ForEachFamilyRecord(folder, "feesch", updater::kFeeScheduleUpdateSize, true,
                        [&](const char* r) { run.feeSchedule(r); });
    ForEachFamilyRecord(folder, "notes1", updater::kNotes1UpdateSize, true, [&](const char* r) {
      run.note(run.insert_note1, run.find_note1, run.delete_note1, r, 44, 48);
    });
    ForEachFamilyRecord(folder, "notes2", updater::kNotes2UpdateSize, true, [&](const char* r) {
      run.note(run.insert_note2, run.find_note2, run.delete_note2, r, 57, 62);
    });
  }
  db.exec("COMMIT");
}

// ---- timing ------------------------------------------------------------------------------

void report(benchmark::State& state, const SampleSet& set, double ours, double sqlite) {
  state.SetIterationTime(ours);
  state.counters["ours_s"] = ours;
  state.counters["sqlite_s"] = sqlite;
  state.counters["ours/sqlite"] = ours / sqlite;
  state.counters["ours_us_rec"] = ours / static_cast<double>(set.records()) * 1e6;
  state.counters["problems"] = static_cast<double>(g_ui.problems);
}

// Whether each size's databases hold the applied set (the re-apply needs them full).
std::map<int, bool> g_applied;

void BM_Apply(benchmark::State& state) {
  const int plans = static_cast<int>(state.range(0));
  Guarded(state, [&] {
    const SampleSet& set = sampleSet(plans);
    for (auto _ : state) {
      useOurDatabase(plans, true);
      createSqlite(plans);
      double ours = Seconds([&] { runOurs(set); });
      double sqlite = Seconds([&] { runSqlite(plans, set); });
      g_applied[plans] = true;
      report(state, set, ours, sqlite);
    }
  });
}

void BM_Reapply(benchmark::State& state) {
  const int plans = static_cast<int>(state.range(0));
  Guarded(state, [&] {
    const SampleSet& set = sampleSet(plans);
    if (!g_applied[plans]) {  // run on its own: fill both databases first, untimed
      useOurDatabase(plans, true);
      createSqlite(plans);
      runOurs(set);
      runSqlite(plans, set);
      g_applied[plans] = true;
    }
    for (auto _ : state) {
      useOurDatabase(plans, false);
      double ours = Seconds([&] { runOurs(set); });
      double sqlite = Seconds([&] { runSqlite(plans, set); });
      report(state, set, ours, sqlite);
    }
  });
}

BENCHMARK(BM_Apply)
    ->Name("apply")
    ->ArgName("plans")
    ->Arg(100'000)
    ->Arg(200'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reapply)
    ->Name("reapply")
    ->ArgName("plans")
    ->Arg(100'000)
    ->Arg(200'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto folder = halv::bench::StartBenchmarks(argc, argv, "halv-update-bench");
  if (!folder) return 1;
  store::SetMarkUpdates(true);  // as the updater runs
  setUserInterface(&g_ui);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setUserInterface(nullptr);
  store::ShutISAM();
  plan::ResetPlanFileSets();
  return 0;
}
