// The undo journal. File layout (integers little-endian):
//   header, 16 bytes: "KVJOURNL", version (u16), 6 zero bytes;
//   entries, one after the other:
//     u32 0x454A564B ("KVJE"), u8 kind (1 size, 2 old bytes), u8 name length n, name (n bytes,
//     the file's name in the database folder), u64 offset (kind 1: the file's old size),
//     u32 length (kind 1: 0), the old bytes, u32 FNV-1a checksum of the entry before it.
// A rollback reads entries up to the first one that is cut short or fails its checksum: an
// entry is flushed before the change it undoes is made, so an incomplete one undoes nothing
// that happened.
#include "practice/journal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/paths.h"
#include "practice/files.h"
#include "practice/kvrdb.h"
#include "practice/numbers.h"

namespace halv::practice {
namespace {

using platform::File;
using platform::FileStatus;

constexpr char kMagic[8] = {'K', 'V', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr std::uint16_t kJournalVersion = 1;
constexpr std::size_t kJournalHeader = 16;
constexpr std::uint32_t kEntryMagic = 0x454A564B;
constexpr std::uint8_t kSizeEntry = 1, kBytesEntry = 2;
constexpr std::uint64_t kPage = 4096;
// The practice-wide lock: a byte of the number file beside its own lock (0xFFFBFFFF).
constexpr std::uint64_t kPracticeLockOffset = 0xFFFBFFFEull;
constexpr unsigned kLockPauseMs = 10;

std::uint32_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t get(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The names of the practice files in their folder (lower case): what the journal covers.
const std::set<std::string>& coveredNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n;
    for (const PracticeFile& f : PracticeFiles()) {
      n.insert(std::string(f.set_name) + ".dat");
      n.insert(std::string(f.set_name) + ".idx");
    }
    n.insert(kNumberFileName);
    return n;
  }();
  return names;
}

std::string journalPath(const std::string& folder) {
  return platform::joinPath(folder, kJournalFileName);
}

std::vector<std::uint8_t> entry(std::uint8_t kind, const std::string& name, std::uint64_t offset,
                                const std::uint8_t* bytes, std::uint32_t length) {
  std::vector<std::uint8_t> e;
  put(e, kEntryMagic, 4);
  e.push_back(kind);
  e.push_back(static_cast<std::uint8_t>(name.size()));
  e.insert(e.end(), name.begin(), name.end());
  put(e, offset, 8);
  put(e, length, 4);
  if (length) e.insert(e.end(), bytes, bytes + length);
  put(e, fnv1a(e.data(), e.size()), 4);
  return e;
}

// The journal of this process's transaction: the guard of every practice file's change.
class Journal final : public platform::ChangeGuard {
 public:
  int start(const std::string& folder) {
    folder_ = platform::withFinalSlash(folder);
    saved_.clear();
    sizes_.clear();
    failed_ = false;
    std::unique_ptr<File> f;
    if (File::open(journalPath(folder_), platform::Create::CreateNew, platform::Share::Exclusive,
                   f) != FileStatus::Ok)
      return kKdbIoFailed;
    std::uint8_t head[kJournalHeader] = {};
    std::memcpy(head, kMagic, sizeof kMagic);
    head[8] = kJournalVersion & 0xFF;
    head[9] = kJournalVersion >> 8;
    // The journal must be known to be there before any change it undoes.
    if (f->write(0, head, sizeof head) != FileStatus::Ok || f->sync() != FileStatus::Ok ||
        !platform::syncFolder(folder_)) {
      f.reset();
      platform::removeFile(journalPath(folder_));
      return kKdbIoFailed;
    }
    file_ = std::move(f);
    end_ = kJournalHeader;
    previous_ = platform::setChangeGuard(this);
    return kKdbOk;
  }

  bool active() const { return file_ != nullptr; }
  void forget() {
    if (file_) platform::setChangeGuard(previous_);
    file_.reset();
    folder_.clear();
  }
  const std::string& folder() const { return folder_; }
  bool failed() const { return failed_; }

  // Stops guarding; the journal file stays as it is.
  void stop() {
    if (!file_) return;
    platform::setChangeGuard(previous_);
    previous_ = nullptr;
    file_.reset();
  }

  int commit() {
    if (!file_) return kKdbInvalidRequest;
    if (failed_) return kKdbIoFailed;
    // Every change on the disk before the journal goes: a power cut after the removal must
    // find the new form complete.
    for (const auto& [name, size] : sizes_) {
      std::unique_ptr<File> f;
      if (File::open(folder_ + name, platform::Create::OpenExisting, platform::Share::Shared, f) !=
              FileStatus::Ok ||
          f->sync() != FileStatus::Ok)
        return kKdbIoFailed;
    }
    platform::setChangeGuard(previous_);
    previous_ = nullptr;
    file_.reset();
    // The commit point. A removal that fails leaves the journal: the change is rolled back.
    if (!platform::removeFile(journalPath(folder_))) return kKdbIoFailed;
    platform::syncFolder(folder_);
    return kKdbOk;
  }

  bool beforeWrite(File& file, std::uint64_t offset, std::uint64_t length) override {
    return save(file, offset, offset + length);
  }
  bool beforeResize(File& file, std::uint64_t new_size) override {
    std::uint64_t now = 0;
    if (file.size(&now) != FileStatus::Ok) return refuse();
    return save(file, std::min(new_size, now), now);
  }

 private:
  bool refuse() {
    failed_ = true;
    return false;
  }

  // The name of a covered file of our folder, or "". Paths may carry a doubled "/" (a
  // folder with its final "/" joined to a name).
  std::string covered(const File& file) const {
    const std::string& path = file.path();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (trimmedFolder(path.substr(0, slash)) != trimmedFolder(folder_)) return {};
    std::string name = path.substr(slash + 1);
    return coveredNames().count(lower(name)) ? name : std::string();
  }
  static std::string trimmedFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }

  bool append(const std::vector<std::uint8_t>& e) {
    if (file_->write(end_, e.data(), e.size()) != FileStatus::Ok) return false;
    end_ += e.size();
    return true;
  }

  // Saves the old bytes of the pages of [from, to) not saved yet.
  bool save(File& file, std::uint64_t from, std::uint64_t to) {
    if (!file_) return true;
    const std::string name = covered(file);
    if (name.empty()) return true;
    bool appended = false;
    auto size_it = sizes_.find(name);
    if (size_it == sizes_.end()) {
      std::uint64_t size = 0;
      if (file.size(&size) != FileStatus::Ok) return refuse();
      if (!append(entry(kSizeEntry, name, size, nullptr, 0))) return refuse();
      size_it = sizes_.emplace(name, size).first;
      appended = true;
    }
    const std::uint64_t original = size_it->second;
    std::set<std::uint64_t>& pages = saved_[name];
    std::vector<std::uint8_t> old(kPage);
    for (std::uint64_t page = from / kPage; to > from && page <= (to - 1) / kPage; ++page) {
      const std::uint64_t at = page * kPage;
      if (at >= original) break;  // beyond the old end: the old size undoes it
      if (!pages.insert(page).second) continue;
      const auto n = static_cast<std::size_t>(std::min(kPage, original - at));
      std::size_t got = 0;
      if (file.read(at, old.data(), n, &got) != FileStatus::Ok) {
        pages.erase(page);
        return refuse();
      }
      if (!append(entry(kBytesEntry, name, at, old.data(), static_cast<std::uint32_t>(got)))) {
        pages.erase(page);
        return refuse();
      }
      appended = true;
    }
    // Flushed before the change is made.
    if (appended && file_->sync() != FileStatus::Ok) return refuse();
    return true;
  }

  std::string folder_;
  std::unique_ptr<File> file_;
  std::uint64_t end_ = 0;
  std::map<std::string, std::uint64_t> sizes_;  // old size of each changed file
  std::map<std::string, std::set<std::uint64_t>> saved_;
  bool failed_ = false;
  platform::ChangeGuard* previous_ = nullptr;
};

Journal journal;

}  // namespace

int PracticeLock::take(const std::string& folder, unsigned wait_ms) {
  release();
  const std::string path = platform::joinPath(folder, kNumberFileName);
  std::unique_ptr<File> f;
  FileStatus st = File::open(path, platform::Create::OpenExisting, platform::Share::Shared, f);
  if (st == FileStatus::NotFound) {
    // An older database without its number file: the first add would make it anyway (or
    // another workstation just did).
    CreateNumberFile(folder);
    st = File::open(path, platform::Create::OpenExisting, platform::Share::Shared, f);
  }
  if (st != FileStatus::Ok) return kKdbCannotOpen;
  for (unsigned waited = 0;; waited += kLockPauseMs) {
    st = f->lockByte(kPracticeLockOffset);
    if (st == FileStatus::Ok) break;
    if (st != FileStatus::LockConflict) return kKdbCannotOpen;
    if (waited >= wait_ms) return kKdbLocked;
    platform::sleepMilliseconds(kLockPauseMs);
  }
  file_ = std::move(f);
  return kKdbOk;
}

void PracticeLock::release() {
  if (!file_) return;
  file_->unlockByte(kPracticeLockOffset);
  file_.reset();
}

bool JournalPresent(const std::string& folder) { return platform::fileExists(journalPath(folder)); }

int RollBackJournal(const std::string& folder_in) {
  const std::string folder = platform::withFinalSlash(folder_in);
  const std::string path = journalPath(folder);
  if (!platform::fileExists(path)) return kKdbOk;
  std::unique_ptr<File> jf;
  if (File::open(path, platform::Create::OpenExisting, platform::Share::Shared, jf) !=
      FileStatus::Ok)
    return kKdbIoFailed;
  std::uint64_t size = 0;
  if (jf->size(&size) != FileStatus::Ok) return kKdbIoFailed;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (size && (jf->read(0, bytes.data(), bytes.size(), &got) != FileStatus::Ok || got != size))
    return kKdbIoFailed;
  jf.reset();

  struct Old {
    std::uint64_t offset;
    const std::uint8_t* bytes;
    std::uint32_t length;
  };
  std::map<std::string, std::uint64_t> sizes;
  std::map<std::string, std::vector<Old>> pages;
  // A journal cut before its header was flushed undid nothing: no change followed it.
  std::size_t at = kJournalHeader;
  const bool headed = size >= kJournalHeader && std::memcmp(bytes.data(), kMagic, 8) == 0;
  while (headed && at + 4 + 2 <= bytes.size()) {
    const std::uint8_t* e = bytes.data() + at;
    if (get(e, 4) != kEntryMagic) break;
    const std::size_t name_length = e[5];
    const std::size_t fixed = 6 + name_length + 12;
    if (at + fixed > bytes.size()) break;
    const std::uint64_t offset = get(e + 6 + name_length, 8);
    const auto length = static_cast<std::uint32_t>(get(e + 6 + name_length + 8, 4));
    if (at + fixed + length + 4 > bytes.size()) break;
    if (get(e + fixed + length, 4) != fnv1a(e, fixed + length)) break;
    std::string name(reinterpret_cast<const char*>(e + 6), name_length);
    if (!coveredNames().count(lower(name))) break;  // not ours: read no further
    if (e[4] == kSizeEntry)
      sizes.emplace(name, offset);
    else if (e[4] == kBytesEntry)
      pages[name].push_back({offset, e + fixed, length});
    else
      break;
    at += fixed + length + 4;
  }

  for (const auto& [name, old_size] : sizes) {
    std::unique_ptr<File> f;
    const std::string file_path = folder + name;
    FileStatus st =
        File::open(file_path, platform::Create::OpenExisting, platform::Share::Shared, f);
    if (st == FileStatus::NotFound) continue;  // taken away since: nothing left to restore
    if (st != FileStatus::Ok) return kKdbIoFailed;
    for (const Old& o : pages[name])
      if (f->write(o.offset, o.bytes, o.length) != FileStatus::Ok) return kKdbIoFailed;
    std::uint64_t now = 0;
    if (f->size(&now) != FileStatus::Ok) return kKdbIoFailed;
    if (now != old_size && f->resize(old_size) != FileStatus::Ok) return kKdbIoFailed;
    if (f->sync() != FileStatus::Ok) return kKdbIoFailed;
  }
  if (!platform::removeFile(path)) return kKdbIoFailed;
  platform::syncFolder(folder);
  return kKdbOk;
}

int StartJournal(const std::string& folder) {
  if (journal.active()) return kKdbInvalidRequest;
  return journal.start(folder);
}

bool JournalActive() { return journal.active(); }
bool JournalFailed() { return journal.failed(); }

int CommitJournal() { return journal.commit(); }

int AbandonJournal() {
  journal.stop();
  return journal.folder().empty() ? kKdbOk : RollBackJournal(journal.folder());
}

}  // namespace halv::practice

namespace halv::practice {
void ForgetJournalAfterFork() { journal.forget(); }
}  // namespace halv::practice
