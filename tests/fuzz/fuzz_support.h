// Shared pieces of the fuzz targets: a private folder per process, the split of one input
// into several files, a user interface that answers nobody, and the plan database's sets
// in that folder.
//
// A target is one file fuzz_<name>.cpp that defines LLVMFuzzerTestOneInput (set-up done on
// first use) and WriteSeeds, plus its seed corpus in corpus/<name>/. CMake builds
// it twice: with libFuzzer in the fuzz preset (scripts/fuzz.sh), and with replay_main.cpp
// in the test builds, where ctest replays the corpus once and "--write-seeds DIR" writes
// the seeds anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ui.h"
#include "store/isam.h"
#include "updater/sample/sample.h"

namespace halv::fuzz {

// The folder this process works in: made on first use under /dev/shm when it exists (the
// settings writes flush to disk, which tmpfs makes free), else under $TMPDIR or /tmp, or
// under $HALV_FUZZ_WORK when that names a folder; removed at exit. On first use it also becomes the
// current folder (the engine's status log "ISAMSTAT.LOG" goes there), $TMPDIR (the rebuild's
// listings of rejected keys) and the settings folders KELVORA_HOME and KELVORA_SYSCONF, so nothing
// a target does reaches outside it.
const std::string& Workspace();

// A subfolder of the workspace, emptied (or made) by every call.
std::string FreshFolder(std::string_view name);

// Removes what the engine leaves behind between iterations: its status log and the
// rebuild's listings of rejected keys.
void ClearEngineLeftovers();

// Writes `bytes` as the whole file `path`; aborts when it cannot (the harness is broken).
void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

// The separator between the files of one input. Seeds are written with it; a mutation that
// breaks one only moves bytes from one file to the next.
inline constexpr std::string_view kPartSeparator = "|~|";

// Splits an input into exactly `parts` pieces at the separator: missing pieces are empty,
// the last piece takes the rest (separators included).
std::vector<std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                         std::size_t parts);

// Joins pieces with the separator (for writing seeds).
std::string JoinParts(const std::vector<std::string>& parts);

// A user interface for the update runs: every message is swallowed, questions get their
// first button, the stop button is never pressed. Installed for its lifetime.
class QuietUi : public UserInterface {
 public:
  QuietUi();
  ~QuietUi() override;
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override;
  int messages = 0;

 private:
  UserInterface* previous_;
};

// Writes the target's seed inputs into `folder` (defined by each target).
void WriteSeeds(const std::string& folder);

// Record `i` (below 1260) of a record length: letters and digits in a pattern that makes
// every run of two or more bytes differ from the same run of any other record, so each
// key of the plan sets is unique; never a deleted or engine-internal record.
std::vector<std::uint8_t> PatternRecord(std::size_t length, int i);

// Aborts with `what` on stderr when `ok` is false: an oracle of a target failed.
void Require(bool ok, const std::string& what);

// The integrity check of the set with that bare name; aborts with the problems when it is
// not sound. The set is closed.
void RequireSound(std::string_view bare_name, std::string_view after);

// The files of a folder held in memory, to put a folder back as it was before every
// iteration (much faster than building it again).
class FolderImage {
 public:
  // Every regular file directly in `folder`.
  void capture(const std::string& folder);
  // Writes every captured file back and removes any other file of the folder.
  void restore(const std::string& folder) const;
  // Whether the folder holds exactly the captured files, byte for byte.
  bool matches(const std::string& folder) const;

 private:
  std::vector<std::pair<std::string, std::string>> files_;
};

// A new plan database (the twelve sets, empty) in `folder` (made when missing): the engine
// is started for it with `node_sectors` (4096-byte nodes for 32) and the set names carry the
// folder. The engine stays started for the process.
void StartPlanDatabase(const std::string& folder, int node_sectors = 32);

// Reads an open set every way the programs do: in physical order both ways, along every
// index both ways (with a search for each key met), and through a prefix set. Each walk
// must end within `max_steps` steps: one that goes on is a hang.
void WalkOpenSet(const store::FileSetDefinition& def, long max_steps);

// Rebuilds the closed set; when the rebuild succeeds (0, or 652 with rejected keys) the set
// must open and walk, and the integrity check must call it sound (apart from the rejected
// records' missing keys). Returns the rebuild's result; `live_records` gets the live
// records the check counted afterwards (-1 when the rebuild failed).
int RebuildAndRequireSound(store::FileSetDefinition& def, long max_steps,
                           long* live_records = nullptr);

// The files an update target writes from its parts, in order: the insurance set's families
// and lists, then the managed care package's.
inline constexpr const char* kInsuranceUpdateFiles[] = {
    "emplr.001", "carr.001", "feesch.001", "notes1.001", "notes2.001", "delete.pur", "delete.old"};
inline constexpr const char* kManagedCareUpdateFiles[] = {
    "ada.001",   "modifier.001", "admin.001",   "plans.001",   "fee.001",
    "pcode.001", "delplan.001",  "delcode.001", "deladmin.001"};

// The small database the update targets run on: the twelve sets in the workspace's "db"
// folder, filled from a sample set of 12 insurance and 4 managed care plans (512-byte
// nodes, so the trees have several levels), the engine started and marking its changes as
// the updater's does. Made once; `restore` puts it back as made.
class SmallDatabase {
 public:
  // The sample set it is made from.
  static constexpr updater::SampleOptions kSample{.plans = 12, .seed = 16, .managed_care_plans = 4};
  static SmallDatabase& get();
  void restore() const { image_.restore(folder_); }
  const std::string& folder() const { return folder_; }

 private:
  SmallDatabase();
  std::string folder_;
  FolderImage image_;
};

// Writes the parts of an input as the named update files into a fresh "update" folder
// (an empty part writes no file: a family or list that is not there) and returns it.
template <std::size_t N>
std::string WriteUpdateFolder(const std::vector<std::string_view>& parts,
                              const char* const (&names)[N]) {
  std::string folder = FreshFolder("update");
  for (std::size_t i = 0; i < N && i < parts.size(); ++i) {
    if (!parts[i].empty()) WriteBytes(folder + "/" + names[i], parts[i]);
  }
  return folder;
}

// A sample update set as one input: the files `names` of the set written with `options`
// (a family's members one after the other), joined by the part separator.
std::string SampleInput(const updater::SampleOptions& options, const char* const* names,
                        std::size_t count);
template <std::size_t N>
std::string SampleInput(const updater::SampleOptions& options, const char* const (&names)[N]) {
  return SampleInput(options, names, N);
}

// ---- settings -------------------------------------------------------------------------------

// A text as a C caller passes it: up to its first zero byte.
std::string CText(std::string_view part);

// Blanks dropped at both ends, as the INI rules drop them.
std::string TrimBlanks(std::string s);

// One write of a settings target and what must hold around it: parts `first` to `first + 5`
// of an input are section, key, value, a second section and key, and one byte choosing
// the write (0 set, 1 delete the value, 2 delete the section). A read at a short buffer must
// give the start of the full read; a write that reports success must read back as
// `as_read` says (set) or give the default (delete, when `deleted_reads_default`), and the
// second setting must read as before unless `same_name` says the write may be about it.
struct SettingsWrite {
  std::string section, key, value, section2, key2;
  int op = 0;

  SettingsWrite(const std::vector<std::string_view>& parts, std::size_t first);

  // read(section, key, buffer size) gives the text, or the default "\x01missing".
  using Read = std::function<std::string(const std::string&, const std::string&, std::size_t)>;
  // write(section, key or null, value or null): true when it reports success.
  using Write = std::function<bool(const char*, const char*, const char*)>;
  void check(const Read& read, const Write& write,
             const std::function<std::string(const std::string&)>& as_read,
             const std::function<bool(const std::string&, const std::string&)>& same_name,
             bool deleted_reads_default) const;
};

inline constexpr char kMissing[] = "\x01missing";
inline constexpr std::size_t kSettingsBuffer = 260;

}  // namespace halv::fuzz
