// The record store against its peers on the same employer records, in the same run.
//
// Every benchmark runs one batch per iteration through each engine in turn, in this order, so
// that all of them meet the same load on the machine:
//   ours     the record store (the benchmark time is its batch time)
//   sqlite   SQLite as this benchmark has always run it: journal_mode=OFF, 2 MB page cache
//   tuned    SQLite as a user who picks it for this job runs it: journal_mode=WAL, a page
//            cache that holds the whole database
//   each     (shared-mode rows only) tuned SQLite with one transaction per change, so that
//            every change is visible to other processes at once, as in the store's shared mode
//            (inserts: up to 200,000 records)
//   lmdb     LMDB, one environment, the indexes as sub-databases
// All peers use prepared statements or their native calls, synchronous off, one transaction per
// batch (except `each`). The counters give every engine's time per item (<peer>_us) and the
// ratio of the batch times (ours/<peer>; above 1: the record store is slower).
// Each figure is one batch (Iterations(1)), repeated three times by default
// (--benchmark_repetitions=N overrides). --records=N (default 100,000) sets the number of
// records inserted and held by the read and replace databases; scripts/bench-scale.sh runs
// the benchmark at the larger sizes. --positional makes the record store read and write with
// positional calls only (as on a network file system) instead of through the mapping.
//
// The employer file set "halve": 286-byte records; plan number (0,7) unique; name (7,30),
// carrier code (130,6) and policy number (218,10) upper-cased with duplicates.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "employer_records.h"
#include "platform/file.h"
#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store_peers.h"

namespace {
using namespace halv::store;
using namespace halv::bench;
namespace fs = std::filesystem;

// Data file numbers; the keys of a set are the next four numbers (plan, name, carrier, policy).
constexpr int kSharedFile = 1;      // the read and replace database, shared as the programs open it
constexpr int kExclusiveFile = 21;  // the same records, exclusive, for the exclusive replaces
constexpr int kInsertFile = 11;     // the insert batches' new set

constexpr std::size_t kFinds = 100'000;
constexpr std::size_t kWalks = 1'000, kWalkLength = 200;
constexpr std::size_t kReplaces = 50'000;
constexpr std::size_t kEachInsertLimit = 200'000;

std::size_t g_records = 100'000;

void need(bool ok, const std::string& what) {
  if (!ok) throw Failure(what);
}
void needStore(int rc, const char* op) {
  if (rc != kOk) throw Failure(std::string(op) + " returned " + std::to_string(rc));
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
  int planKey() const { return def.data_file_number + 1; }
  int nameKey() const { return def.data_file_number + 2; }
};

void removeSet(const std::string& name) {
  fs::remove(name + ".dat");
  fs::remove(name + ".idx");
}

// Creates the set and inserts every record; the set stays open.
void storeLoad(EmployerSet& set, const Dataset& d) {
  removeSet(set.def.file_name);
  needStore(CreateFileSet(set.def), "CreateFileSet");
  for (std::size_t i = 0; i < d.count; ++i)
    needStore(InsertRecord(set.def.data_file_number, d.record(i)), "InsertRecord");
}

// ---- peers, timing and counters ------------------------------------------------------------

enum PeerIndex { kPlain, kTuned, kLmdb, kPeerCount };
const char* const kPeerNames[kPeerCount] = {"sqlite", "tuned", "lmdb"};

struct PeerSet {
  std::array<std::unique_ptr<Peer>, kPeerCount> peers;
  explicit PeerSet(const std::string& stem) {
    peers[kPlain] = MakeSqlitePeer(stem + ".sqlite", SqliteSetup::Plain);
    peers[kTuned] = MakeSqlitePeer(stem + "-tuned.sqlite", SqliteSetup::Tuned);
    peers[kLmdb] = MakeLmdbPeer(stem + ".lmdb");
  }
  Peer& operator[](int i) { return *peers[static_cast<std::size_t>(i)]; }
};

// One batch through a peer in one transaction.
template <typename F>
double peerBatch(Peer& peer, bool write, F&& work) {
  return Seconds([&] {
    peer.begin(write);
    work(peer);
    peer.commit();
  });
}

struct Times {
  double ours = 0;
  std::array<double, kPeerCount> peers{};
  double each = 0;  // tuned SQLite, a transaction per change; 0 when not run
};

void report(benchmark::State& state, const Times& t, std::size_t items) {
  state.SetIterationTime(t.ours);
  const double n = static_cast<double>(items);
  state.counters["ours_us"] = t.ours / n * 1e6;
  auto add = [&](const std::string& name, double seconds) {
    state.counters[name + "_us"] = seconds / n * 1e6;
    state.counters["ours/" + name] = t.ours / seconds;
  };
  for (int i = 0; i < kPeerCount; ++i) add(kPeerNames[i], t.peers[static_cast<std::size_t>(i)]);
  if (t.each > 0) add("each", t.each);
}

// ---- the loaded database for the read and replace batches ----------------------------------

// g_records records in every engine: the store's set twice (shared as the programs open the
// plan database, and exclusive), each peer once. Built once, on first use, outside any timing.
struct Loaded {
  EmployerSet shared{"plan_halve", kSharedFile, kModeShared};
  EmployerSet exclusive{"excl_halve", kExclusiveFile, kModeExclusive};
  PeerSet peers{"plan"};
  const Dataset* data = nullptr;
  // Name prefixes (as converted keys, with the blank after the first word) that each begin
  // a run of at least kWalkLength names.
  std::vector<std::string> prefixes;

  Loaded() {
    data = &EmployerDataset(g_records);
    // The build is the insert work once more; its times go to stderr, so that a run limited
    // to the other figures (at the largest sizes) still shows the inserts.
    const double n = static_cast<double>(data->count) / 1e6;
    const double shared_time = Seconds([&] { storeLoad(shared, *data); });
    const double exclusive_time = Seconds([&] { storeLoad(exclusive, *data); });
    std::fprintf(stderr,
                 "database of %zu records built (microseconds per insert): ours shared %.1f, ours "
                 "exclusive %.1f",
                 data->count, shared_time / n, exclusive_time / n);
    for (int i = 0; i < kPeerCount; ++i) {
      peers[i].create();
      double t = peerBatch(peers[i], true, [&](Peer& p) {
        for (std::size_t k = 0; k < data->count; ++k) p.insert(data->record(k));
      });
      std::fprintf(stderr, ", %s %.1f", kPeerNames[i], t / n);
    }
    std::fprintf(stderr, "\n");
    std::map<std::string, std::size_t> runs;
    for (const std::string& p : NameFirstWords()) runs[p] = 0;
    for (std::size_t i = 0; i < data->count; ++i) {
      std::string_view name = field(data->record(i), kName);
      for (auto& [p, names] : runs) names += strncasecmp(name.data(), p.data(), p.size()) == 0;
    }
    for (const auto& [p, names] : runs)
      if (names >= kWalkLength) prefixes.push_back(p);
    need(!prefixes.empty(), "no name prefix begins a long enough run");
  }
  ~Loaded() {
    CloseFileSet(shared.def);
    CloseFileSet(exclusive.def);
    for (auto& peer : peers.peers) peer->close();
  }
};

std::unique_ptr<Loaded> g_loaded;
// A database that could not be built fails every batch that needs it with the same reason.
Loaded& loaded() {
  static std::string failed;
  if (!failed.empty()) throw Failure(failed);
  if (!g_loaded) {
    try {
      g_loaded = std::make_unique<Loaded>();
    } catch (const std::exception& e) {
      failed = std::string("building the database: ") + e.what();
      throw Failure(failed);
    }
  }
  return *g_loaded;
}

// ---- benchmarks ----------------------------------------------------------------------------

// (1) Insert every record into a new set; the time runs from nothing to a closed file set
// (store: create, inserts, close; peers: create with the schema, the inserts, close).
void BM_Insert(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto mode = static_cast<std::uint16_t>(state.range(1));
  Guarded(state, [&] {
    const Dataset& d = EmployerDataset(count);
    for (auto _ : state) {
      Times t;
      EmployerSet set("halve", kInsertFile, mode);
      t.ours = Seconds([&] {
        storeLoad(set, d);
        need(ActiveRecordCount(kInsertFile) == static_cast<long>(count),
             "record count after the inserts");
        needStore(CloseFileSet(set.def), "CloseFileSet");
      });
      state.counters["ours_MB"] = (fs::file_size("halve.dat") + fs::file_size("halve.idx")) / 1e6;
      removeSet("halve");
      auto load = [&](Peer& peer, bool one_transaction) {
        return Seconds([&] {
          peer.create();
          if (one_transaction) peer.begin(true);
          for (std::size_t i = 0; i < d.count; ++i) peer.insert(d.record(i));
          if (one_transaction) peer.commit();
          peer.close();
        });
      };
      PeerSet peers("insert");
      for (int i = 0; i < kPeerCount; ++i) {
        t.peers[static_cast<std::size_t>(i)] = load(peers[i], true);
        state.counters[std::string(kPeerNames[i]) + "_MB"] = peers[i].megabytes();
      }
      // A transaction per insert takes SQLite hours at a million records; above
      // kEachInsertLimit the replace batch gives the per-change comparison at that size.
      if (mode == kModeShared && count <= kEachInsertLimit) {
        auto each = MakeSqlitePeer("insert-each.sqlite", SqliteSetup::Tuned);
        t.each = load(*each, false);
      }
      report(state, t, count);
      for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().filename().string().rfind("insert", 0) == 0) fs::remove(entry.path());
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
    std::array<std::uint8_t, kRecordLength> rec{};
    auto same = [&](const std::uint8_t* t) {
      need(std::memcmp(rec.data(), t, kPlan.length) == 0, "a read found another record");
    };
    for (auto _ : state) {
      Times t;
      t.ours = Seconds([&] {
        for (const auto* target : targets) {
          needStore(FindEqual(l.shared.planKey(), target, rec.data()), "FindEqual");
          same(target);
        }
      });
      for (int i = 0; i < kPeerCount; ++i)
        t.peers[static_cast<std::size_t>(i)] = peerBatch(l.peers[i], false, [&](Peer& p) {
          for (const auto* target : targets) {
            p.find(target, rec.data());
            same(target);
          }
        });
      report(state, t, kFinds);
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
    std::array<std::uint8_t, kRecordLength> rec{};
    const int key_number = l.shared.nameKey();
    for (auto _ : state) {
      Times t;
      t.ours = Seconds([&] {
        for (const std::string* p : walks) {
          std::uint8_t key[34] = {};
          std::memcpy(key, p->data(), p->size());
          needStore(BuildSearchKey(key_number, key), "BuildSearchKey");
          needStore(SelectPrefixSet(0), "SelectPrefixSet");
          needStore(FirstInPrefixSet(key_number, key, rec.data(), static_cast<int>(p->size())),
                    "FirstInPrefixSet");
          for (std::size_t i = 1; i < kWalkLength; ++i)
            needStore(NextInPrefixSet(key_number, rec.data()), "NextInPrefixSet");
          need(strncasecmp(reinterpret_cast<const char*>(rec.data()) + kName.offset, p->data(),
                           p->size()) == 0,
               "walk left its prefix");
        }
      });
      for (int i = 0; i < kPeerCount; ++i)
        t.peers[static_cast<std::size_t>(i)] = peerBatch(l.peers[i], false, [&](Peer& p) {
          for (const std::string* prefix : walks) p.walk(*prefix, kWalkLength, rec.data());
        });
      report(state, t, kWalks);
    }
  });
}

// (4) Replace a record: read it by plan number, delete it, insert the changed record (same
// plan number; new name, carrier and policy, so every index changes). Mode 1 works on the
// shared set, mode 0 on the exclusive one.
void BM_Replace(benchmark::State& state) {
  const auto mode = static_cast<std::uint16_t>(state.range(1));
  Guarded(state, [&] {
    Loaded& l = loaded();
    const EmployerSet& set = mode == kModeShared ? l.shared : l.exclusive;
    const int file = set.def.data_file_number;
    Rng rng(4);
    std::vector<std::uint8_t> changed(kReplaces * kRecordLength);
    for (std::size_t i = 0; i < kReplaces; ++i) {
      std::uint8_t* r = changed.data() + i * kRecordLength;
      std::memcpy(r, l.data->record(rng.below(l.data->count)), kRecordLength);
      FillKeyedFields(r, rng);
    }
    auto record = [&](std::size_t i) { return changed.data() + i * kRecordLength; };
    std::array<std::uint8_t, kRecordLength> rec{};
    auto replaceAll = [&](Peer& p) {
      for (std::size_t i = 0; i < kReplaces; ++i) p.replace(record(i), rec.data());
    };
    for (auto _ : state) {
      Times t;
      t.ours = Seconds([&] {
        for (std::size_t i = 0; i < kReplaces; ++i) {
          needStore(FindEqual(set.planKey(), record(i), rec.data()), "FindEqual");
          needStore(DeleteCurrent(file), "DeleteCurrent");
          needStore(InsertRecord(file, record(i)), "InsertRecord");
        }
      });
      for (int i = 0; i < kPeerCount; ++i)
        t.peers[static_cast<std::size_t>(i)] = peerBatch(l.peers[i], true, replaceAll);
      if (mode == kModeShared) t.each = Seconds([&] { replaceAll(l.peers[kTuned]); });
      need(ActiveRecordCount(file) == static_cast<long>(l.data->count), "record count moved");
      report(state, t, kReplaces);
    }
    for (int i = 0; i < kPeerCount; ++i)
      need(l.peers[i].count() == l.data->count, "peer record count moved");
  });
}

template <typename F>
void configure(benchmark::internal::Benchmark* b, F&& args) {
  args(b);
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void registerBenchmarks() {
  const auto n = static_cast<std::int64_t>(g_records);
  configure(benchmark::RegisterBenchmark("insert", BM_Insert), [&](auto* b) {
    b->ArgNames({"records", "mode"})->Args({n, kModeShared})->Args({n, kModeExclusive});
  });
  configure(benchmark::RegisterBenchmark("find_equal", BM_FindEqual),
            [&](auto* b) { b->Arg(n)->ArgName("records"); });
  configure(benchmark::RegisterBenchmark("prefix_walk", BM_PrefixWalk),
            [&](auto* b) { b->Arg(n)->ArgName("records"); });
  configure(benchmark::RegisterBenchmark("replace", BM_Replace), [&](auto* b) {
    b->ArgNames({"records", "mode"})->Args({n, kModeShared})->Args({n, kModeExclusive});
  });
}

// Takes --records=N off the command line (the rest is Google Benchmark's).
bool takeRecords(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.rfind("--records=", 0) == 0) {
      char* end = nullptr;
      long long v = std::strtoll(argv[i] + 10, &end, 10);
      if (*end != '\0' || v < 50'000 || v > 5'000'000) {
        std::fprintf(stderr, "--records needs a number of records from 50000 to 5000000\n");
        return false;
      }
      g_records = static_cast<std::size_t>(v);
    } else if (a == "--positional") {
      halv::platform::setFileAccess(halv::platform::FileAccess::Positional);
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!takeRecords(argc, argv)) return 2;
  auto folder = halv::bench::StartBenchmarks(argc, argv, "halv-store-bench");
  if (!folder) return 1;
  registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_loaded.reset();
  ShutISAM();
  return 0;
}
