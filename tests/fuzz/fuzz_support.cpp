/*
 * Keeps a fuzz run inside one private folder, puts its databases back between inputs and stops the
 * process when an expectation fails. The path helpers go through Workspace(), which redirects the
 * home, settings and temporary folders on first use. A database is made once by StartPlanDatabase
 * and the update runs, captured in a FolderImage, and written back before an input. Checks end in
 * Require, which aborts. Seeds are built from the same sample sets and joined with the separator
 * that SplitInput cuts at.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "store/check.h"
#include "store/engine.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "store/statuslog.h"

namespace halv::fuzz {
namespace fs = std::filesystem;

namespace {

// Empty until Workspace() has made the folder, so it also tells whether the set-up was done.
std::string g_workspace;

// Runs at exit. Errors go into ec because an exception leaving an exit handler would terminate the
// process.
void RemoveWorkspace() {
  if (g_workspace.empty()) return;
  std::error_code ec;
  // Steps out first, since the current folder is the one being removed.
  fs::current_path("/", ec);
  fs::remove_all(g_workspace, ec);
}

// Later choices override earlier ones: with TMPDIR=/var/tmp and a writable /dev/shm the folder is
// /dev/shm/halvfuzz.XXXXXX, unless HALV_FUZZ_WORK is set. Only absolute paths count.
std::string MakeWorkspace() {
  std::string base = "/tmp";
  if (const char* t = std::getenv("TMPDIR"); t && *t == '/') base = t;
  struct stat st {};
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
    base = "/dev/shm";
  if (const char* w = std::getenv("HALV_FUZZ_WORK"); w && *w == '/') base = w;
  std::string pattern = base + "/halvfuzz.XXXXXX";
  // mkdtemp replaces the six X in place, so pattern then holds the real name.
  if (!::mkdtemp(pattern.data())) {
    std::perror("halv fuzz: cannot make a work folder");
    std::abort();
  }
  return pattern;
}

}  // namespace

// MakeWorkspace must run before the variables are set, as it reads the TMPDIR that is overwritten
// here.
const std::string& Workspace() {
  if (!g_workspace.empty()) return g_workspace;
  g_workspace = MakeWorkspace();
  std::atexit(RemoveWorkspace);
  fs::create_directory(g_workspace + "/home");
  fs::create_directory(g_workspace + "/etc");
  fs::create_directory(g_workspace + "/tmp");
  ::setenv("KELVORA_HOME", (g_workspace + "/home").c_str(), 1);
  ::setenv("KELVORA_SYSCONF", (g_workspace + "/etc").c_str(), 1);
  ::setenv("TMPDIR", (g_workspace + "/tmp").c_str(), 1);
  ::setenv("LC_ALL", "C", 1);
  fs::current_path(g_workspace);
  return g_workspace;
}

// Empties an existing folder rather than replacing it. Callers sharing a name share the folder, so
// a second call with "seed" drops what the first one wrote.
std::string FreshFolder(std::string_view name) {
  std::string folder = Workspace() + "/" + std::string(name);
  std::error_code ec;
  if (fs::exists(folder, ec)) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  } else {
    fs::create_directories(folder, ec);
  }
  return folder;
}

// The tmp folder itself stays, because TMPDIR points at it. A log that is not there is no error.
void ClearEngineLeftovers() {
  std::error_code ec;
  fs::remove(Workspace() + "/" + store::kStatusLogName, ec);
  for (const auto& entry : fs::directory_iterator(Workspace() + "/tmp", ec))
    fs::remove_all(entry.path(), ec);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream failed, so this one test covers opening and writing.
  if (!out) {
    std::fprintf(stderr, "halv fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

// A file that cannot be opened reads as empty.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With two parts, "a|~|b|~|c" gives "a" and "b|~|c"; with three, "a" gives "a" and two empty
// pieces. The pieces are views into data, which must outlive them.
std::vector<std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                         std::size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  // Stops one piece early, to leave a place for the rest.
  while (out.size() + 1 < parts) {
    std::size_t at = rest.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    out.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kPartSeparator.size());
  }
  out.push_back(rest);
  out.resize(parts);
  return out;
}

// An empty part still gets its separator, so the parts after it keep their positions when split
// again.
std::string JoinParts(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kPartSeparator;
    out += parts[i];
  }
  return out;
}

// Objects that overlap must end in reverse order, or a destructor would reinstall an interface
// that is already gone.
QuietUi::QuietUi() : previous_(setUserInterface(this)) {}
QuietUi::~QuietUi() { setUserInterface(previous_); }

Answer QuietUi::message(std::string_view, std::string_view, Icon, Buttons buttons) {
  ++messages;
  return firstButton(buttons);
}

// Record i starts at character i % 36 and moves on by 1 + i / 36: record 37 starts at B with step
// 2, giving B, D, F. Two neighbouring bytes thus fix both step and start. At i = 1260 the step
// would be 36, which repeats one character.
std::vector<std::uint8_t> PatternRecord(std::size_t length, int i) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const auto n = static_cast<std::size_t>(i);
  const std::size_t step = 1 + n / 36;
  std::vector<std::uint8_t> rec(length);
  for (std::size_t j = 0; j < length; ++j)
    rec[j] = static_cast<std::uint8_t>(kChars[(n + j * step) % 36]);
  return rec;
}

// abort() runs no exit handlers, so the workspace stays on disk after a failure.
void Require(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "halv fuzz: oracle failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// bare_name must be one of the plan sets, as the lookup's result is dereferenced directly.
void RequireSound(std::string_view bare_name, std::string_view after) {
  store::CheckResult check = store::CheckFileSet(*plan::FindPlanFileSet(bare_name));
  if (check.sound()) return;
  std::string text = std::string(bare_name) + " not sound after " + std::string(after) + ":";
  for (const std::string& p : check.problems) text += "\n  " + p;
  Require(false, text);
}

// Replaces any earlier capture. Subfolders are not kept, and restore removes them as unknown.
void FolderImage::capture(const std::string& folder) {
  files_.clear();
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file())
      files_.emplace_back(entry.path().filename().string(), ReadBytes(entry.path().string()));
  }
}

void FolderImage::restore(const std::string& folder) const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    bool known = false;
    for (const auto& [name, bytes] : files_) known = known || entry.path().filename() == name;
    if (!known) fs::remove_all(entry.path(), ec);
  }
  // Every captured file is rewritten, changed or not, which also brings back deleted ones.
  for (const auto& [name, bytes] : files_) WriteBytes(folder + "/" + name, bytes);
}

// Names in a folder are unique, so if each entry is a captured file and the counts agree, none is
// missing. With three files captured and one deleted, seen is 2 and the answer is false.
bool FolderImage::matches(const std::string& folder) const {
  std::size_t seen = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    ++seen;
    const auto it = std::find_if(files_.begin(), files_.end(), [&](const auto& file) {
      return entry.path().filename() == file.first;
    });
    if (it == files_.end() || ReadBytes(entry.path().string()) != it->second) return false;
  }
  return !ec && seen == files_.size();
}

// Deletes whatever the folder held. CreatePlanDatabase takes no path, so the set names must carry
// the folder and the engine must be started before it is called.
void StartPlanDatabase(const std::string& folder, int node_sectors) {
  store::ShutISAM();  // a target's seeds may need another database than its runs
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  plan::ResetPlanFileSets();
  Require(plan::PrefixPlanFileNames(folder + "/"), "database folder name too long");
  Require(
      store::InitISAM(plan::kEngineIndexBuffers, plan::kEngineFiles, node_sectors) == store::kOk,
      "InitISAM");
  const plan::CreatedDatabase created = plan::CreatePlanDatabase();
  Require(created.ok(),
          "create the database: " + std::to_string(created.error) + " " + created.failed_set);
}

}  // namespace halv::fuzz

namespace halv::fuzz {

namespace {

// Walks one way from `first` with `next` and counts the steps.
template <class First, class Next>
void Walk(const char* what, long max_steps, First first, Next next) {
  // Counts records met: with max_steps 100, the hundredth passes and the next one aborts. Any
  // result other than kOk ends the walk without complaint.
  long steps = 0;
  for (int rc = first(); rc == store::kOk; rc = next()) {
    Require(++steps <= max_steps, std::string(what) + " does not end");
  }
}

}  // namespace

// Judges only that the walks end; the results of the searches are not looked at.
void WalkOpenSet(const store::FileSetDefinition& def, long max_steps) {
  std::vector<std::uint8_t> rec(def.record_length + 16u);
  const int n = def.data_file_number;
  Walk(
      "physical walk", max_steps, [&] { return store::FindFirst(n, rec.data()); },
      [&] { return store::FindNext(n, rec.data()); });
  Walk(
      "physical walk back", max_steps, [&] { return store::FindLast(n, rec.data()); },
      [&] { return store::FindPrevious(n, rec.data()); });
  for (int k = 0; k < def.index_count; ++k) {
    // Indexes are numbered right after their data file: for data file 10, the first index is 11.
    const int key = n + 1 + k;
    std::vector<std::vector<std::uint8_t>> met;
    Walk(
        "index walk", max_steps, [&] { return store::FindFirst(key, rec.data()); },
        [&] {
          // rec still holds the record just read, so it is saved before FindNext overwrites it.
          // The limit of 64 bounds the searches below.
          if (met.size() < 64) met.push_back(rec);
          return store::FindNext(key, rec.data());
        });
    // A search for each record met, from its own fields.
    std::vector<std::uint8_t> found(rec.size()), target(def.indexes[k].key_length);
    // The searches wait until the walk is over, so they cannot get in its way.
    for (const std::vector<std::uint8_t>& record : met) {
      if (!store::detail::BuildRecordKey(def.indexes[k], record.data(), 0, target.data())) continue;
      if (store::BuildSearchKey(key, target.data()) == store::kOk)
        store::FindEqual(key, target.data(), found.data());
    }
    Walk(
        "index walk back", max_steps, [&] { return store::FindLast(key, rec.data()); },
        [&] { return store::FindPrevious(key, rec.data()); });
  }
  if (def.index_count > 0) {
    std::uint8_t prefix[8] = {};
    // The prefix is the first byte of the first record in index order, or zero when there is none.
    // It need not match anything, since the walk only has to end.
    if (store::FindFirst(n + 1, rec.data()) == store::kOk) std::memcpy(prefix, rec.data(), 1);
    Walk(
        "prefix set", max_steps,
        [&] { return store::FirstInPrefixSet(n + 1, prefix, rec.data(), 1); },
        [&] { return store::NextInPrefixSet(n + 1, rec.data()); });
  }
}

int RebuildAndRequireSound(store::FileSetDefinition& def, long max_steps, long* live_records) {
  ClearEngineLeftovers();
  // Set first, so that the early return below leaves -1.
  if (live_records) *live_records = -1;
  const int rc = store::RebuildFileSet(def);
  // A rebuild that fails outright is an allowed outcome, left to the caller to judge.
  if (rc != store::kOk && rc != store::kRebuildRejected) return rc;
  const std::string name = def.file_name;
  const int open = store::OpenFileSet(def);
  Require(open == store::kOk, name + " does not open after its rebuild: " + std::to_string(open));
  WalkOpenSet(def, max_steps);
  store::CloseFileSet(def);
  store::CheckResult check = store::CheckFileSet(def);
  std::string problems;
  for (const std::string& p : check.problems) {
    // A record whose key was rejected stays in the data file without it (the check names
    // the first 20 and counts the rest).
    if (rc == store::kRebuildRejected &&
        (p.ends_with(" has no key") || p.ends_with(" more problems of this kind")))
      continue;
    problems += "\n  " + p;
  }
  Require(problems.empty(),
          name + " not sound after its rebuild (" + std::to_string(rc) + "):" + problems);
  if (live_records) *live_records = check.live_records;
  return rc;
}

}  // namespace halv::fuzz

#include "updater/insurance_update.h"
#include "updater/managed_care_update.h"
#include "updater/sample/sample.h"
#include "updater/update_files.h"

namespace halv::fuzz {

// The first call builds the whole database; later calls return the same object.
SmallDatabase& SmallDatabase::get() {
  static SmallDatabase db;
  return db;
}

SmallDatabase::SmallDatabase() : folder_(Workspace() + "/db") {
  // Four sectors make 512-byte nodes, against 4096 for the default 32.
  StartPlanDatabase(folder_, 4);
  store::SetMarkUpdates(true);
  const std::string sample = FreshFolder("sample");
  Require(updater::WriteSampleUpdateSet(sample, kSample).empty(), "sample set");
  {
    QuietUi ui;
    updater::InsuranceUpdateReport report;
    updater::RunInsuranceUpdate(sample, {}, &report);
    Require(report.done, "the sample insurance set was not applied");
    updater::ManagedCareUpdateReport mc;
    updater::RunManagedCareUpdate(sample, updater::ManagedCarePackage::Full, &mc);
    Require(mc.done, "the sample managed care set was not applied");
  }
  // Checked before any input runs, so a later unsound set comes from the input and not from the
  // starting database.
  for (std::size_t i = 0; i < plan::kPlanFileSetCount; ++i)
    RequireSound(plan::PlanFileSetBareName(i), "the small database was made");
  image_.capture(folder_);
}

}  // namespace halv::fuzz

namespace halv::fuzz {

// The parts follow the order of names, which must be the list the target later passes to
// WriteUpdateFolder.
std::string SampleInput(const updater::SampleOptions& options, const char* const* names,
                        std::size_t count) {
  const std::string dir = FreshFolder("seed");
  Require(updater::WriteSampleUpdateSet(dir, options).empty(), "seed sample");
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view file(names[i]);
    std::string bytes;
    // "plans.001" stands for a numbered family and is read member by member, while "ada.001",
    // "delplan.001" and "delete.pur" are single files. A missing file gives an empty part.
    if (file.ends_with(".001") && file != "ada.001" && file != "modifier.001" &&
        !file.starts_with("del")) {
      // Every member of the family, one after the other.
      const std::string_view base = file.substr(0, file.size() - 4);
      for (int n = 1; n <= updater::kLastFamilyNumber; ++n) {
        const std::string member = updater::FamilyFileName(dir + "/", base, n);
        // The first gap in the numbers ends the family.
        if (!fs::exists(member)) break;
        bytes += ReadBytes(member);
      }
    } else {
      bytes = ReadBytes(dir + "/" + std::string(file));
    }
    parts.push_back(std::move(bytes));
  }
  return JoinParts(parts);
}

}  // namespace halv::fuzz

namespace halv::fuzz {

std::string CText(std::string_view part) { return std::string(part.substr(0, part.find('\0'))); }

// A line feed is not a blank here and stays; blanks inside the text stay too.
std::string TrimBlanks(std::string s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
  };
  while (!s.empty() && blank(s.front())) s.erase(s.begin());
  while (!s.empty() && blank(s.back())) s.pop_back();
  return s;
}

// parts must reach index first + 5, which SplitInput ensures by padding. The characters '0', '1'
// and '2' (48 to 50) choose operations 0, 1 and 2, and an empty part chooses 0.
SettingsWrite::SettingsWrite(const std::vector<std::string_view>& parts, std::size_t first)
    : section(CText(parts[first])),
      key(CText(parts[first + 1])),
      value(CText(parts[first + 2])),
      section2(CText(parts[first + 3])),
      key2(CText(parts[first + 4])),
      op(parts[first + 5].empty() ? 0 : static_cast<unsigned char>(parts[first + 5][0]) % 3) {}

void SettingsWrite::check(
    const Read& read, const Write& write,
    const std::function<std::string(const std::string&)>& as_read,
    const std::function<bool(const std::string&, const std::string&)>& same_name,
    bool deleted_reads_default) const {
  const std::string before = read(section, key, kSettingsBuffer);
  // Both settings are read before the write, to have something to compare with afterwards.
  const std::string before2 = read(section2, key2, kSettingsBuffer);
  // A buffer of 5 holds four characters and the closing zero.
  Require(read(section, key, 5) == before.substr(0, 4),
          "a short read is not the start of the full one");

  const bool ok = op == 0   ? write(section.c_str(), key.c_str(), value.c_str())
                  : op == 1 ? write(section.c_str(), key.c_str(), nullptr)
                            : write(section.c_str(), nullptr, nullptr);
  const std::string after = read(section, key, kSettingsBuffer);
  // After a write that reports failure nothing more is demanded, not even of the second setting.
  if (!ok) return;
  if (op == 0)
    Require(after == as_read(value), "a written value reads back as [" + after + "]");
  else if (deleted_reads_default)
    Require(after == kMissing, "a deleted setting still reads [" + after + "]");

  // Deleting a section touches every key in it, so the section alone decides for op 2; otherwise
  // the key must match as well.
  const bool touched = same_name(section, section2) && (op == 2 || same_name(key, key2));
  const std::string after2 = read(section2, key2, kSettingsBuffer);
  if (!touched)
    Require(after2 == before2,
            "a write changed another setting: [" + before2 + "] became [" + after2 + "]");
}

}  // namespace halv::fuzz
