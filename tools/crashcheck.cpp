// halv-crashcheck: what scripts/crash-test.sh needs to judge a database after a process was
// killed in the middle of a run.
//
//   halv-crashcheck opens DIR
//       Opens every file set of the database in DIR once; each must open (0) or refuse as not
//       closed properly (14). Prints "SET RESULT" per set; exit 1 when one gives anything else.
//   halv-crashcheck dump DIR
//       Every live record of the eleven data sets in physical order, one line each:
//       "SET<tab>IDENTITY<tab>RECORD", both in hex; the identity is the record's key in the
//       set's first unique index, so each record is named by what the programs look it up by.
//   halv-crashcheck compare BEFORE REFERENCE AFTER [--update FOLDER --kind insurance|managed-care]
//       Judges the dump AFTER (taken after the kill and a rebuild) against BEFORE (the
//       database before the run) and REFERENCE (after the same run went to its end). Every
//       record must be there in its old or its new form; "absent" counts as a form only
//       where the run itself takes records away on its way (given the update folder): the
//       records its deletion lists name (withdrawn, perhaps brought again later in the run),
//       the fee schedule and notes of a plan the set brings or deletes, the fee lines of a
//       managed care plan the set brings or deletes, the ADA codes and modifiers when the
//       set replaces those tables. A managed care plan may also lack its administrator's
//       name, which the run's last pass copies in. Without --update every record must be
//       exactly as before or as in the reference. A record whose start is in one form and
//       whose end is in the other was cut off in the middle of its rewrite: it is counted
//       as torn and printed, but does not fail the comparison (it keeps its key, and
//       running the set again rewrites it whole). Prints each record that is neither, and
//       a summary; exit 1 when there was one.
//   halv-crashcheck practice-dump DIR
//       Every record of every practice file in DIR in key order (of its first key), one line
//       each: "SET<tab>RECORD" in hex. Opening the database is a session's start: a journal
//       left by a killed import is rolled back first, as any program's next session does.
//       Exit 1 when the database or a file cannot be opened or a walk ends in an error.
//   halv-crashcheck practice-compare BEFORE REFERENCE AFTER
//       Judges the practice dump AFTER against BEFORE and REFERENCE plan by plan: a plan's
//       group (its plan record, coverage, payment table and employer) must be in AFTER as in
//       BEFORE or as in REFERENCE, as a whole; every other file's records as in one of them.
//       For runs that import many plans one after the other (the practice refresh). Prints
//       each group in neither form and a summary; exit 1 when there was one.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "practice/files.h"
#include "practice/kvrdb.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"

namespace {

using namespace halv;
namespace fs = std::filesystem;

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

bool StartEngine(const std::string& dir) {
  plan::ResetPlanFileSets();
  if (!plan::PrefixPlanFileNames(dir.ends_with("/") ? dir : dir + "/")) {
    std::fprintf(stderr, "halv-crashcheck: folder name too long\n");
    return false;
  }
  if (plan::InitPlanEngine() != store::kOk) {
    std::fprintf(stderr, "halv-crashcheck: InitISAM failed\n");
    return false;
  }
  return true;
}

// The record's key in the first index without duplicates, as raw bytes of its segments
// (upper-cased where the index upper-cases).
std::string Identity(const store::FileSetDefinition& def, const std::uint8_t* rec) {
  for (int k = 0; k < def.index_count; ++k) {
    const store::IndexDefinition& ix = def.indexes[k];
    if (ix.duplicates) continue;
    std::string key;
    for (int s = 0; s < ix.segment_count; ++s) {
      for (int i = 0; i < ix.segments[s].length; ++i) {
        char c = static_cast<char>(rec[ix.segments[s].offset + i]);
        if (ix.segments[s].mode == 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        key += c;
      }
    }
    return key;
  }
  return std::string(reinterpret_cast<const char*>(rec), def.record_length);
}

int Opens(const std::string& dir) {
  if (!StartEngine(dir)) return 2;
  int bad = 0;
  for (std::size_t i = 0; i < plan::kPlanFileSetCount; ++i) {
    store::FileSetDefinition& def = plan::PlanFileSets()[i];
    const int rc = store::OpenFileSet(def);
    if (rc == store::kOk) store::CloseFileSet(def);
    std::printf("%s %d\n", std::string(plan::PlanFileSetBareName(i)).c_str(), rc);
    if (rc != store::kOk && rc != store::kNotClosedProperly) ++bad;
  }
  store::ShutISAM();
  return bad ? 1 : 0;
}

int Dump(const std::string& dir) {
  if (!StartEngine(dir)) return 2;
  int rc_all = 0;
  for (std::size_t i = 0; i < plan::kPlanFileSetCount; ++i) {
    store::FileSetDefinition& def = plan::PlanFileSets()[i];
    const std::string name(plan::PlanFileSetBareName(i));
    if (def.index_count == 0) continue;  // the lock file holds no records
    if (int rc = store::OpenFileSet(def)) {
      std::fprintf(stderr, "halv-crashcheck: %s does not open: %d\n", name.c_str(), rc);
      rc_all = 1;
      continue;
    }
    std::vector<std::uint8_t> rec(def.record_length);
    for (int rc = store::FindFirst(def.data_file_number, rec.data()); rc == store::kOk;
         rc = store::FindNext(def.data_file_number, rec.data())) {
      const std::string id = Identity(def, rec.data());
      std::printf("%s\t%s\t%s\n", name.c_str(),
                  Hex(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()).c_str(),
                  Hex(rec.data(), rec.size()).c_str());
    }
    store::CloseFileSet(def);
  }
  store::ShutISAM();
  return rc_all;
}

// set -> identity -> record bytes (a set's identities are unique: they are its unique key).
using Dumped = std::map<std::string, std::map<std::string, std::string>>;

bool Load(const std::string& path, Dumped& out) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "halv-crashcheck: cannot read %s\n", path.c_str());
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    out[line.substr(0, a)][Unhex(line.substr(a + 1, b - a - 1))] = Unhex(line.substr(b + 1));
  }
  return true;
}

// The first `n` bytes of every whole record of an update file.
std::vector<std::string> UpdateKeys(const std::string& path, std::size_t record_size,
                                    std::size_t n) {
  std::vector<std::string> keys;
  std::ifstream in(path, std::ios::binary);
  std::string rec(record_size, '\0');
  while (in.read(rec.data(), static_cast<std::streamsize>(record_size)))
    keys.push_back(rec.substr(0, n));
  return keys;
}

std::vector<std::string> FamilyKeys(const std::string& folder, const std::string& base,
                                    std::size_t record_size, std::size_t n) {
  std::vector<std::string> keys;
  for (int i = 1; i <= 999; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s.%03d", base.c_str(), i);
    if (!fs::exists(fs::path(folder) / name)) break;
    for (std::string& k : UpdateKeys((fs::path(folder) / name).string(), record_size, n))
      keys.push_back(std::move(k));
  }
  return keys;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// What the run may take away on its way: per set, the first bytes of the identities
// (plan numbers or plan ids) whose records may be missing for a while; "*" for all.
std::map<std::string, std::set<std::string>> MayBeAbsent(const std::string& folder,
                                                         const std::string& kind) {
  std::map<std::string, std::set<std::string>> out;
  auto list = [&](const char* name, std::size_t entry, std::size_t n) {
    std::set<std::string> keys;
    for (auto& k : UpdateKeys((fs::path(folder) / name).string(), entry, n)) keys.insert(Upper(k));
    return keys;
  };
  if (kind == "insurance") {
    // The deletion lists come first: a plan they name is gone until its employer record
    // comes again, and its dependents go with it.
    std::set<std::string> deleted = list("delete.pur", 9, 7);
    deleted.merge(list("delete.old", 9, 7));
    out["halve"] = deleted;
    std::set<std::string> plans = deleted;
    for (auto& k : FamilyKeys(folder, "emplr", 284, 7)) plans.insert(k);
    for (const char* set : {"halvf", "halv1", "halv2"}) out[set] = plans;
  } else {
    std::set<std::string> deleted = list("delplan.001", 9, 7);
    out["mcplan"] = deleted;
    out["mcpcode"] = list("delcode.001", 8, 6);
    out["mcadmin"] = list("deladmin.001", 9, 7);
    std::set<std::string> plans = deleted;
    for (auto& k : FamilyKeys(folder, "plans", 384, 7)) plans.insert(Upper(k));
    out["mcfee"] = plans;
    if (!UpdateKeys((fs::path(folder) / "ada.001").string(), 39, 1).empty()) out["mcada"] = {"*"};
    if (!UpdateKeys((fs::path(folder) / "modifier.001").string(), 16, 1).empty())
      out["mcmod"] = {"*"};
  }
  return out;
}

// A managed care plan's administrator name (bytes 382-416) blanked, for the comparison of
// a plan written but not yet reached by the administrator-name pass.
std::string WithoutAdministratorName(std::string rec) {
  if (rec.size() >= 417) std::fill(rec.begin() + 382, rec.begin() + 417, '\0');
  return rec;
}

// A record rewritten in place whose write was cut off: its first bytes are those of one
// form, the rest those of the other (a write through a page boundary that stopped there).
bool TornBetween(const std::string& a, const std::string& first, const std::string& rest) {
  if (a.size() != first.size() || a.size() != rest.size()) return false;
  std::size_t k = 0;
  while (k < a.size() && a[k] == first[k]) ++k;
  return a.compare(k, std::string::npos, rest, k, std::string::npos) == 0;
}

int Compare(const std::string& before_path, const std::string& reference_path,
            const std::string& after_path, const std::string& folder, const std::string& kind) {
  Dumped before, reference, after;
  if (!Load(before_path, before) || !Load(reference_path, reference) || !Load(after_path, after))
    return 2;
  const auto absent_ok =
      folder.empty() ? std::map<std::string, std::set<std::string>>{} : MayBeAbsent(folder, kind);
  long records = 0, old_form = 0, new_form = 0, on_the_way = 0, torn = 0, wrong = 0;
  std::set<std::string> sets;
  for (const Dumped* d : {&before, &reference, &after})
    for (const auto& [set, recs] : *d) sets.insert(set);
  for (const std::string& set : sets) {
    std::set<std::string> ids;
    for (const Dumped* d : {&before, &reference, &after})
      if (d->count(set))
        for (const auto& [id, rec] : d->at(set)) ids.insert(id);
    for (const std::string& id : ids) {
      auto get = [&](const Dumped& d) -> const std::string* {
        auto s = d.find(set);
        if (s == d.end()) return nullptr;
        auto r = s->second.find(id);
        return r == s->second.end() ? nullptr : &r->second;
      };
      const std::string *b = get(before), *r = get(reference), *a = get(after);
      ++records;
      auto same = [&](const std::string* x, const std::string* y) {
        if (!x || !y) return x == y;
        if (*x == *y) return true;
        return set == "mcplan" && !folder.empty() &&
               WithoutAdministratorName(*x) == WithoutAdministratorName(*y);
      };
      if (same(a, b)) {
        ++old_form;
        continue;
      }
      if (same(a, r)) {
        ++new_form;
        continue;
      }
      if (a && b && r && (TornBetween(*a, *b, *r) || TornBetween(*a, *r, *b))) {
        ++torn;
        std::printf("%s %s: torn, its start in one form and its end in the other\n", set.c_str(),
                    Hex(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()).c_str());
        continue;
      }
      if (!a) {
        auto allowed = absent_ok.find(set);
        if (allowed != absent_ok.end() &&
            (allowed->second.count("*") || allowed->second.count(Upper(id.substr(0, 7))))) {
          ++on_the_way;
          continue;
        }
      }
      ++wrong;
      std::printf("%s %s: %s (before: %s, reference: %s)\n", set.c_str(),
                  Hex(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()).c_str(),
                  a ? "neither its old nor its new form" : "lost", b ? "there" : "absent",
                  r ? "there" : "absent");
    }
  }
  std::printf(
      "records %ld: old form %ld, new form %ld, taken away on the run's way %ld, torn %ld, wrong "
      "%ld\n",
      records, old_form, new_form, on_the_way, torn, wrong);
  return wrong ? 1 : 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: halv-crashcheck opens DIR | dump DIR | compare BEFORE REFERENCE AFTER "
               "[--update FOLDER --kind insurance|managed-care] | practice-dump DIR | "
               "practice-compare BEFORE REFERENCE AFTER\n");
  return 2;
}

}  // namespace

int PracticeDump(const std::string& folder) {
  using namespace halv::practice;
  if (KDB_InitDataBase(folder.c_str()) != kInitReady) {
    std::fprintf(stderr, "halv-crashcheck: no practice database at %s\n", folder.c_str());
    return 1;
  }
  const SessionHandle s = KDB_StartSession(1);
  int status = 0;
  for (const PracticeFile& f : PracticeFiles()) {
    const FileHandle h = KDB_OpenFile(s, f.number);
    if (!h) {
      std::printf("%s\topen error %d\n", f.set_name, KDB_GetLastErrorNum(s));
      status = 1;
      continue;
    }
    std::vector<std::uint8_t> record(f.record_length);
    const int key = f.keys.front().number;
    int rc = KDB_FirstRec(h, key, record.data());
    for (; rc == kKdbOk; rc = KDB_NextRec(h, key, record.data()))
      std::printf("%s\t%s\n", f.set_name, Hex(record.data(), record.size()).c_str());
    if (rc != kKdbNotFound) {
      std::printf("%s\twalk error %d\n", f.set_name, rc);
      status = 1;
    }
    KDB_CloseFile(h);
  }
  KDB_CloseDataBase();
  return status;
}

// A practice dump's records grouped by what they belong to: "plan N" (the plan record, its
// coverage and payment rows, its employer), "employer N" for an employer no plan names, and
// the set name for every other file.
using PracticeGroups = std::map<std::string, std::multiset<std::string>>;

std::int32_t Int32At(const std::string& bytes, std::size_t at) {
  if (bytes.size() < at + 4) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return static_cast<std::int32_t>(v);
}

bool LoadPracticeGroups(const std::string& path, PracticeGroups& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<std::pair<std::string, std::string>> records;  // set, record bytes
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string bytes;
    for (std::size_t i = tab + 1; i + 1 < line.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    records.emplace_back(line.substr(0, tab), bytes);
  }
  std::map<std::int32_t, std::int32_t> plan_of_employer;
  for (const auto& [set, bytes] : records)
    if (set == "kv0268") plan_of_employer[Int32At(bytes, 6)] = Int32At(bytes, 2);
  for (const auto& [set, bytes] : records) {
    std::string group = set;
    if (set == "kv0268" || set == "kv0034" || set == "kv0068") {
      group = "plan " + std::to_string(Int32At(bytes, 2));
    } else if (set == "kv0036") {
      const auto it = plan_of_employer.find(Int32At(bytes, 2));
      group = it != plan_of_employer.end() ? "plan " + std::to_string(it->second)
                                           : "employer " + std::to_string(Int32At(bytes, 2));
    }
    out[group].insert(set + ":" + bytes);
  }
  return true;
}

int PracticeCompare(const std::string& before_path, const std::string& reference_path,
                    const std::string& after_path) {
  PracticeGroups before, reference, after;
  if (!LoadPracticeGroups(before_path, before) || !LoadPracticeGroups(reference_path, reference) ||
      !LoadPracticeGroups(after_path, after))
    return 2;
  std::set<std::string> groups;
  for (const PracticeGroups* g : {&before, &reference, &after})
    for (const auto& [name, recs] : *g) groups.insert(name);
  long old_form = 0, new_form = 0, wrong = 0;
  const std::multiset<std::string> none;
  auto of = [&](const PracticeGroups& g,
                const std::string& name) -> const std::multiset<std::string>& {
    const auto it = g.find(name);
    return it == g.end() ? none : it->second;
  };
  for (const std::string& name : groups) {
    const auto &b = of(before, name), &r = of(reference, name), &a = of(after, name);
    if (a == b) {
      ++old_form;
    } else if (a == r) {
      ++new_form;
    } else {
      ++wrong;
      std::printf("%s: neither its old nor its new form (%zu records; %zu before, %zu new)\n",
                  name.c_str(), a.size(), b.size(), r.size());
    }
  }
  std::printf("groups %zu: old %ld, new %ld, neither %ld\n", groups.size(), old_form, new_form,
              wrong);
  return wrong ? 1 : 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "opens") return Opens(args[1]);
  if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
  if (args.size() == 2 && args[0] == "practice-dump") return PracticeDump(args[1]);
  if (args.size() == 4 && args[0] == "practice-compare")
    return PracticeCompare(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "compare") return Compare(args[1], args[2], args[3], "", "");
  if (args.size() == 8 && args[0] == "compare" && args[4] == "--update" && args[6] == "--kind" &&
      (args[7] == "insurance" || args[7] == "managed-care"))
    return Compare(args[1], args[2], args[3], args[5], args[7]);
  return Usage();
}
