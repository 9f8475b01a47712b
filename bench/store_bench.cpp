// The record store against SQLite 3 on the same employer records.
//
// Every benchmark runs one batch per iteration twice: first through the record store, then the
// same logical work through SQLite (one transaction, synchronous=OFF, journal_mode=OFF, prepared
// statements, a file database). The benchmark time is the record store's batch time; the
// counters give both engines per item and the ratio:
//   ours_us      record store, microseconds per item
//   sqlite_us    SQLite, microseconds per item
//   ours/sqlite  above 1: the record store is slower
// Each figure is one batch (Iterations(1)), repeated three times by default
// (--benchmark_repetitions=N overrides), so the whole run stays within about three minutes.
//
// The employer file set "halve": 286-byte records; plan number (0,7) unique; name (7,30),
// carrier code (130,6) and policy number (218,10) upper-cased with duplicates.
// The SQLite table holds the same record as columns: plan, name, carrier, policy and the other
// 233 bytes as a blob; name, carrier and policy compare without case (COLLATE NOCASE folds
// ASCII letters only, as the store's key mode 2 does). Records are taken apart into columns on
// the way in and put back together on the way out, since the programs work on the fixed record.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/isam.h"
#include "store/plan/filesets.h"

namespace {
using namespace halv::store;
using namespace halv::bench;
namespace fs = std::filesystem;

// ---- the employer record -----------------------------------------------------------------

constexpr std::size_t kRecordLength = 286;

struct Field {
  std::size_t offset, length;
};
constexpr Field kPlan{0, 7}, kName{7, 30}, kCarrier{130, 6}, kPolicy{218, 10};
// Everything else, in record order: what the SQLite table keeps in its blob.
constexpr Field kRest[] = {{37, 93}, {136, 82}, {228, 58}};
constexpr std::size_t kRestLength = 93 + 82 + 58;

// Data file number of the loaded set; its keys are 2 (plan), 3 (name), 4 (carrier), 5 (policy).
constexpr int kLoadedFile = 1;
constexpr int kPlanKey = kLoadedFile + 1, kNameKey = kLoadedFile + 2;
// The insert batches build their own set under another number, beside the loaded one.
constexpr int kInsertFile = 11;

constexpr std::size_t kFinds = 100'000;
constexpr std::size_t kWalks = 1'000, kWalkLength = 200;
constexpr std::size_t kReplaces = 50'000;
constexpr std::size_t kLoadedRecords = 100'000;

void need(bool ok, const std::string& what) {
  if (!ok) throw Failure(what);
}
void needStore(int rc, const char* op) {
  if (rc != kOk) throw Failure(std::string(op) + " returned " + std::to_string(rc));
}

// ---- deterministic data ------------------------------------------------------------------

std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return mix(state_++); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <std::size_t N>
  const char* pick(const char* const (&list)[N]) { return list[below(N)]; }

 private:
  std::uint64_t state_;
};

// First words of employer names; each heads hundreds of names in a 100,000-record set, so a
// name search by one of them lists at least a walk's worth.
const char* const kFirstWords[] = {
    "Abbott", "Acme", "Adams", "Allied", "Alpine", "American", "Anderson", "Apex", "Atlas",
    "Bailey", "Baker", "Barnes", "Bay Area", "Bennett", "Blue Ridge", "Brooks", "Butler",
    "Campbell", "Capital", "Carter", "Cascade", "Central", "Chapman", "City of", "Clark",
    "Coastal", "Collins", "Columbia", "County of", "Crawford", "Cummings", "Davis", "Delta",
    "Dixon", "Eagle", "Eastside", "Edwards", "Elliott", "Evans", "Evergreen", "Fisher",
    "Foster", "Franklin", "Garcia", "Gateway", "Gibson", "Golden State", "Graham", "Grant",
    "Great Lakes", "Hamilton", "Harbor", "Harris", "Hayes", "Heritage", "Highland", "Holmes",
    "Hughes", "Jackson", "Jefferson", "Jenkins", "Johnson", "Keystone", "Kelly", "Lakeside",
    "Lewis", "Liberty", "Lincoln", "Marshall", "Martin", "Meridian", "Midwest", "Miller",
    "Mitchell", "Morgan", "Mountain View", "Murphy", "National", "Nelson", "Northern",
    "Northwest", "Oakwood", "Olympic", "Pacific", "Palmer", "Parker", "Patterson", "Peterson",
    "Pioneer", "Premier", "Quality", "Reed", "Reynolds", "Richardson", "Riverside", "Roberts",
    "Robinson", "Rocky Mountain", "Russell", "Sanders", "Schmidt", "Sierra", "Southern",
    "Spencer", "Sterling", "Stevens", "Sullivan", "Summit", "Sunrise", "Taylor", "Thompson",
    "Tri-County", "Turner", "United", "Valley", "Walker", "Warren", "Washington", "Watson",
    "Wells", "Western", "Williams", "Wilson", "Wright", "Young",
};
const char* const kTrades[] = {
    "Dental Group", "Manufacturing", "School District", "Construction", "Auto Body",
    "Bakery", "Trucking", "Credit Union", "Electric", "Plumbing", "Hardware", "Foods",
    "Medical Center", "Insurance", "Machine Works", "Printing", "Landscaping", "Realty",
    "Engineering", "Lumber", "Dairy", "Transit", "Fire District", "Water District",
    "Steel", "Packaging", "Logistics", "Furniture", "Roofing", "Paving", "Motors",
    "Optical", "Pharmacy", "Nursery", "Laboratories", "Public Library",
};
const char* const kSuffixes[] = {"Inc", "LLC", "Co", "Corp", "Ltd", "", "", ""};
const char* const kStreets[] = {"Main St", "Oak Ave", "Elm St", "Industrial Way", "Commerce Dr",
                                "Park Blvd", "River Rd", "1st Ave", "Market St", "Airport Rd"};
const char* const kCities[] = {"Portland", "Salem", "Eugene", "Tacoma", "Spokane", "Boise",
                               "Sacramento", "Fresno", "Reno", "Medford", "Yakima", "Bend"};
const char* const kStates[] = {"OR", "WA", "ID", "CA", "NV"};
const char* const kGivenNames[] = {"Mary", "John", "Linda", "James", "Susan", "Robert",
                                   "Karen", "David", "Nancy", "Paul", "Carol", "Mark"};
const char* const kCarrierHeads[] = {"ASH", "BRK", "CDR", "DOV", "MRV", "GLN", "UPL", "HRB",
                                     "ALD", "PNW", "SKY", "CRS", "PRL", "WLW", "AMB", "OAK"};
const char* const kPlanKinds[] = {"Standard PPO", "High Option", "Low Option", "DHMO",
                                  "Indemnity 1500", "Indemnity 1000", "Retiree Plan", "Basic"};

void put(std::uint8_t* record, std::size_t offset, std::size_t width, std::string_view text) {
  std::memcpy(record + offset, text.data(), std::min(width, text.size()));
}

// Name, carrier code and policy number: the fields the indexes are built on.
void fillKeyedFields(std::uint8_t* r, Rng& rng) {
  std::string name = std::string(rng.pick(kFirstWords)) + " " + rng.pick(kTrades);
  if (const char* suffix = rng.pick(kSuffixes); *suffix) name += std::string(" ") + suffix;
  if (rng.below(4) == 0)  // some offices key names in capitals
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::memset(r + kName.offset, ' ', kName.length);
  put(r, kName.offset, kName.length, name);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%03zu", rng.pick(kCarrierHeads), rng.below(40));
  put(r, kCarrier.offset, kCarrier.length, buf);
  std::memset(r + kPolicy.offset, ' ', kPolicy.length);
  if (rng.below(3) == 0)
    std::snprintf(buf, sizeof buf, "%07zu", rng.below(10'000'000));
  else
    std::snprintf(buf, sizeof buf, "GRP%05zu-%zu", rng.below(100'000), rng.below(10));
  put(r, kPolicy.offset, kPolicy.length, buf);
}

void fillRecord(std::uint8_t* r, std::uint32_t plan, Rng& rng) {
  std::memset(r, ' ', kRecordLength);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%07u", plan);
  put(r, kPlan.offset, kPlan.length, buf);
  fillKeyedFields(r, rng);
  std::snprintf(buf, sizeof buf, "%zu %s", 100 + rng.below(9900), rng.pick(kStreets));
  put(r, 37, 30, buf);
  put(r, 67, 20, rng.pick(kCities));
  put(r, 87, 2, rng.pick(kStates));
  std::snprintf(buf, sizeof buf, "%05zu", 80000 + rng.below(19999));
  put(r, 89, 10, buf);
  std::snprintf(buf, sizeof buf, "%03zu555%04zu", 200 + rng.below(800), rng.below(10000));
  put(r, 99, 10, buf);
  std::snprintf(buf, sizeof buf, "%s %s", rng.pick(kGivenNames), rng.pick(kFirstWords));
  put(r, 109, 21, buf);
  put(r, 136, 30, rng.pick(kPlanKinds));
  std::snprintf(buf, sizeof buf, "%04zu%02zu01", 1988 + rng.below(12), 1 + rng.below(12));
  put(r, 166, 8, buf);
  for (std::size_t i = 174; i < 217; ++i)  // benefit codes
    r[i] = static_cast<std::uint8_t>('A' + rng.below(6));
  std::snprintf(buf, sizeof buf, "%04zu%02zu%02zu", 1996 + rng.below(3), 1 + rng.below(12),
                1 + rng.below(28));
  put(r, 228, 8, buf);  // last update
}

std::string_view field(const std::uint8_t* record, Field f) {
  return {reinterpret_cast<const char*>(record) + f.offset, f.length};
}
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

struct Dataset {
  std::size_t count = 0;
  std::vector<std::uint8_t> bytes;  // count records, in insertion order
  const std::uint8_t* record(std::size_t i) const { return bytes.data() + i * kRecordLength; }
};

// Sparse, unique plan numbers, inserted in random order.
const Dataset& dataset(std::size_t count) {
  static std::map<std::size_t, Dataset> made;
  Dataset& d = made[count];
  if (d.count == count) return d;
  std::vector<std::uint32_t> plans(count);
  for (std::size_t i = 0; i < count; ++i)
    plans[i] = static_cast<std::uint32_t>(1'000'000 + i * 9 + mix(i) % 9);
  Rng order(17);
  for (std::size_t i = count; i > 1; --i) std::swap(plans[i - 1], plans[order.below(i)]);
  d.bytes.resize(count * kRecordLength);
  Rng rng(1);
  for (std::size_t i = 0; i < count; ++i) fillRecord(d.bytes.data() + i * kRecordLength, plans[i], rng);
  d.count = count;
  return d;
}

// ---- the record store ----------------------------------------------------------------------

// The plan database's employer set "halve" under another file name, file number and mode.
struct EmployerSet {
  FileSetDefinition def;
  EmployerSet(const std::string& name, int number, std::uint16_t mode)
      : def(*halv::plan::FindPlanFileSet(halv::plan::kEmployerFileName)) {
    std::snprintf(def.file_name, sizeof def.file_name, "%s", name.c_str());
    def.data_file_number = static_cast<std::int16_t>(number);
    def.data_mode = mode;
    def.index_mode = mode;
    def.assigned_number = -1;
  }
};

void removeSet(const std::string& name) {
  fs::remove(name + ".dat");
  fs::remove(name + ".idx");
}

// Creates the set and inserts every record; the set stays open.
void storeLoad(EmployerSet& set, const Dataset& d) {
  removeSet(set.def.file_name);
  needStore(CreateFileSet(set.def), "CreateFileSet");
  for (std::size_t i = 0; i < d.count; ++i) needStore(InsertRecord(set.def.data_file_number, d.record(i)), "InsertRecord");
}

// ---- SQLite ----------------------------------------------------------------------------------

// SQLite as this benchmark runs it: synchronous=OFF and journal_mode=OFF.
struct NoJournalDatabase : Database {
  explicit NoJournalDatabase(const std::string& path) : Database(path) { exec("PRAGMA journal_mode=OFF"); }
};

constexpr const char* kSchema =
    "CREATE TABLE employer(plan TEXT PRIMARY KEY, name TEXT COLLATE NOCASE, "
    "carrier TEXT COLLATE NOCASE, policy TEXT COLLATE NOCASE, rest BLOB);"
    "CREATE INDEX employer_name ON employer(name);"
    "CREATE INDEX employer_carrier ON employer(carrier);"
    "CREATE INDEX employer_policy ON employer(policy);";
constexpr const char* kInsertSql = "INSERT INTO employer(plan,name,carrier,policy,rest) VALUES(?1,?2,?3,?4,?5)";
constexpr const char* kColumns = "plan,name,carrier,policy,rest";

// Binds one record as the five columns and inserts it; `rest` is scratch of kRestLength bytes.
void sqlInsert(Statement& insert, const std::uint8_t* r, std::uint8_t* rest) {
  std::size_t at = 0;
  for (Field f : kRest) {
    std::memcpy(rest + at, r + f.offset, f.length);
    at += f.length;
  }
  insert.text(1, field(r, kPlan));
  insert.text(2, trimmed(field(r, kName)));
  insert.text(3, trimmed(field(r, kCarrier)));
  insert.text(4, trimmed(field(r, kPolicy)));
  insert.blob(5, rest, kRestLength);
  insert.done();
}

// Puts the fixed record back together from a row whose first five columns are kColumns.
void sqlRecord(sqlite3_stmt* row, int first, std::uint8_t* r) {
  std::memset(r, ' ', kRecordLength);
  const Field text_fields[] = {kPlan, kName, kCarrier, kPolicy};
  for (int i = 0; i < 4; ++i) {
    const unsigned char* text = sqlite3_column_text(row, first + i);
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(row, first + i));
    if (text) std::memcpy(r + text_fields[i].offset, text, std::min(n, text_fields[i].length));
  }
  const auto* rest = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, first + 4));
  need(rest && sqlite3_column_bytes(row, first + 4) == static_cast<int>(kRestLength), "rest blob");
  std::size_t at = 0;
  for (Field f : kRest) {
    std::memcpy(r + f.offset, rest + at, f.length);
    at += f.length;
  }
}

// Creates the database (removing an old one) and inserts every record in one transaction.
void sqlLoad(const std::string& path, const Dataset& d) {
  fs::remove(path);
  NoJournalDatabase db(path);
  db.exec(kSchema);
  db.exec("BEGIN");
  {
    Statement insert(db.get(), kInsertSql);
    std::uint8_t rest[kRestLength];
    for (std::size_t i = 0; i < d.count; ++i) sqlInsert(insert, d.record(i), rest);
  }
  db.exec("COMMIT");
}

// ---- timing and counters -------------------------------------------------------------------

void report(benchmark::State& state, double ours, double sqlite, std::size_t items) {
  state.SetIterationTime(ours);
  state.counters["ours_us"] = ours / static_cast<double>(items) * 1e6;
  state.counters["sqlite_us"] = sqlite / static_cast<double>(items) * 1e6;
  state.counters["ours/sqlite"] = ours / sqlite;
}

double megabytes(std::initializer_list<std::string> files) {
  std::uintmax_t total = 0;
  for (const auto& f : files) total += fs::file_size(f);
  return static_cast<double>(total) / 1e6;
}

// ---- the loaded database for the read and replace batches ----------------------------------

// 100,000 records in both engines; the store's set is open in shared mode as the programs
// open the plan database. Built once, on first use, outside any timing.
struct Loaded {
  EmployerSet set{"plan_halve", kLoadedFile, kModeShared};
  std::unique_ptr<Database> db;
  const Dataset* data = nullptr;
  // Name prefixes (as converted keys, with the blank after the first word) that each begin
  // a run of at least kWalkLength names.
  std::vector<std::string> prefixes;

  Loaded() {
    data = &dataset(kLoadedRecords);
    storeLoad(set, *data);
    sqlLoad("plan.sqlite", *data);
    db = std::make_unique<NoJournalDatabase>("plan.sqlite");
    std::map<std::string, std::size_t> runs;
    for (const char* w : kFirstWords) {
      std::string p = std::string(w) + " ";
      for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      runs[p] = 0;
    }
    for (std::size_t i = 0; i < data->count; ++i) {
      std::string name(field(data->record(i), kName));
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (auto& [p, n] : runs) n += name.compare(0, p.size(), p) == 0;
    }
    for (const auto& [p, n] : runs)
      if (n >= kWalkLength) prefixes.push_back(p);
    need(!prefixes.empty(), "no name prefix begins a long enough run");
    checkPlan("SELECT " + std::string(kColumns) + " FROM employer WHERE name >= ?1 ORDER BY name", "employer_name");
    checkPlan("SELECT " + std::string(kColumns) + " FROM employer WHERE plan = ?1", "sqlite_autoindex_employer_1");
  }
  ~Loaded() {
    CloseFileSet(set.def);
    db.reset();
  }
  // SQLite must answer through the index, else the comparison is meaningless.
  void checkPlan(const std::string& query, const char* index) const {
    Statement explain(db->get(), ("EXPLAIN QUERY PLAN " + query).c_str());
    std::string detail;
    while (explain.step() == SQLITE_ROW) detail += reinterpret_cast<const char*>(sqlite3_column_text(explain.get(), 3));
    need(detail.find(index) != std::string::npos && detail.find("TEMP B-TREE") == std::string::npos,
         "SQLite plan for " + query + ": " + detail);
  }
};

std::unique_ptr<Loaded> g_loaded;
Loaded& loaded() {
  if (!g_loaded) g_loaded = std::make_unique<Loaded>();
  return *g_loaded;
}

// ---- benchmarks ----------------------------------------------------------------------------

// (1) Insert every record into a new set; the time runs from nothing to a closed file set
// (store: create, inserts, close; SQLite: open, schema, transaction with the inserts, close).
void BM_Insert(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto mode = static_cast<std::uint16_t>(state.range(1));
  Guarded(state, [&] {
    const Dataset& d = dataset(count);
    for (auto _ : state) {
      EmployerSet set("halve", kInsertFile, mode);
      double ours = Seconds([&] {
        storeLoad(set, d);
        need(ActiveRecordCount(kInsertFile) == static_cast<long>(count), "record count after the inserts");
        needStore(CloseFileSet(set.def), "CloseFileSet");
      });
      double sqlite = Seconds([&] { sqlLoad("insert.sqlite", d); });
      report(state, ours, sqlite, count);
      state.counters["ours_MB"] = megabytes({"halve.dat", "halve.idx"});
      state.counters["sqlite_MB"] = megabytes({"insert.sqlite"});
      removeSet("halve");
      fs::remove("insert.sqlite");
    }
  });
}

// (2) Exact reads by plan number, uniformly over the records.
void BM_FindEqual(benchmark::State& state) {
  Guarded(state, [&] {
    Loaded& l = loaded();
    Rng rng(2);
    std::vector<const std::uint8_t*> targets(kFinds);
    for (auto& t : targets) t = l.data->record(rng.below(l.data->count));
    Statement select(l.db->get(), "SELECT plan,name,carrier,policy,rest FROM employer WHERE plan = ?1");
    std::array<std::uint8_t, kRecordLength> rec{};
    for (auto _ : state) {
      double ours = Seconds([&] {
        for (const auto* t : targets) {
          needStore(FindEqual(kPlanKey, t, rec.data()), "FindEqual");
          need(std::memcmp(rec.data(), t, kPlan.length) == 0, "FindEqual read another record");
        }
      });
      double sqlite = Seconds([&] {
        l.db->exec("BEGIN");
        for (const auto* t : targets) {
          select.text(1, field(t, kPlan));
          need(select.step() == SQLITE_ROW, "plan not found in SQLite");
          sqlRecord(select.get(), 0, rec.data());
          select.reset();
          need(std::memcmp(rec.data(), t, kPlan.length) == 0, "SQLite read another record");
        }
        l.db->exec("COMMIT");
      });
      report(state, ours, sqlite, kFinds);
    }
  });
}

// (3) Name searches: the first key with a prefix, then the next 199, each read with its record.
// One item is one walk of 200 records.
void BM_PrefixWalk(benchmark::State& state) {
  Guarded(state, [&] {
    Loaded& l = loaded();
    Rng rng(3);
    std::vector<const std::string*> walks(kWalks);
    for (auto& w : walks) w = &l.prefixes[rng.below(l.prefixes.size())];
    Statement select(l.db->get(), "SELECT plan,name,carrier,policy,rest FROM employer WHERE name >= ?1 ORDER BY name");
    std::array<std::uint8_t, kRecordLength> rec{};
    auto hasPrefix = [&](const std::string& p) {
      return strncasecmp(reinterpret_cast<const char*>(rec.data()) + kName.offset, p.c_str(), p.size()) == 0;
    };
    for (auto _ : state) {
      double ours = Seconds([&] {
        for (const std::string* p : walks) {
          std::uint8_t key[34] = {};
          std::memcpy(key, p->data(), p->size());
          needStore(BuildSearchKey(kNameKey, key), "BuildSearchKey");
          needStore(SelectPrefixSet(0), "SelectPrefixSet");
          needStore(FirstInPrefixSet(kNameKey, key, rec.data(), static_cast<int>(p->size())), "FirstInPrefixSet");
          for (std::size_t i = 1; i < kWalkLength; ++i)
            needStore(NextInPrefixSet(kNameKey, rec.data()), "NextInPrefixSet");
          need(hasPrefix(*p), "walk left its prefix");
        }
      });
      double sqlite = Seconds([&] {
        l.db->exec("BEGIN");
        for (const std::string* p : walks) {
          select.text(1, *p);
          for (std::size_t i = 0; i < kWalkLength; ++i) {
            need(select.step() == SQLITE_ROW, "SQLite walk ended early");
            sqlRecord(select.get(), 0, rec.data());
            need(hasPrefix(*p), "SQLite walk left its prefix");
          }
          select.reset();
        }
        l.db->exec("COMMIT");
      });
      report(state, ours, sqlite, kWalks);
    }
  });
}

// (4) Replace a record: read it by plan number, delete it, insert the changed record (same
// plan number; new name, carrier and policy, so every index changes).
void BM_Replace(benchmark::State& state) {
  Guarded(state, [&] {
    Loaded& l = loaded();
    Rng rng(4);
    std::vector<std::uint8_t> changed(kReplaces * kRecordLength);
    for (std::size_t i = 0; i < kReplaces; ++i) {
      std::uint8_t* r = changed.data() + i * kRecordLength;
      std::memcpy(r, l.data->record(rng.below(l.data->count)), kRecordLength);
      fillKeyedFields(r, rng);
    }
    Statement select(l.db->get(), "SELECT rowid,plan,name,carrier,policy,rest FROM employer WHERE plan = ?1");
    Statement erase(l.db->get(), "DELETE FROM employer WHERE rowid = ?1");
    Statement insert(l.db->get(), kInsertSql);
    std::array<std::uint8_t, kRecordLength> rec{};
    std::uint8_t rest[kRestLength];
    for (auto _ : state) {
      double ours = Seconds([&] {
        for (std::size_t i = 0; i < kReplaces; ++i) {
          const std::uint8_t* r = changed.data() + i * kRecordLength;
          needStore(FindEqual(kPlanKey, r, rec.data()), "FindEqual");
          needStore(DeleteCurrent(kLoadedFile), "DeleteCurrent");
          needStore(InsertRecord(kLoadedFile, r), "InsertRecord");
        }
      });
      double sqlite = Seconds([&] {
        l.db->exec("BEGIN");
        for (std::size_t i = 0; i < kReplaces; ++i) {
          const std::uint8_t* r = changed.data() + i * kRecordLength;
          select.text(1, field(r, kPlan));
          need(select.step() == SQLITE_ROW, "plan not found in SQLite");
          sqlite3_int64 rowid = sqlite3_column_int64(select.get(), 0);
          sqlRecord(select.get(), 1, rec.data());
          select.reset();
          sqlite3_bind_int64(erase.get(), 1, rowid);
          erase.done();
          sqlInsert(insert, r, rest);
        }
        l.db->exec("COMMIT");
      });
      need(ActiveRecordCount(kLoadedFile) == static_cast<long>(l.data->count), "record count moved");
      report(state, ours, sqlite, kReplaces);
    }
  });
}

BENCHMARK(BM_Insert)
    ->Name("insert")
    ->ArgNames({"records", "mode"})
    ->Args({100'000, kModeShared})
    ->Args({100'000, kModeExclusive})
    ->Args({200'000, kModeShared})
    ->Args({200'000, kModeExclusive})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindEqual)->Name("find_equal")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefixWalk)->Name("prefix_walk")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replace)->Name("replace")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto folder = halv::bench::StartBenchmarks(argc, argv, "halv-store-bench");
  if (!folder) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_loaded.reset();
  ShutISAM();
  return 0;
}
