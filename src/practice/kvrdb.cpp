// The record API over the record store. Module state below: the database location, the
// sessions with their lock state, the open file handles and record sets.
//
// Each handle is one open of the file set in the record store, under engine file numbers
// of its own, so every handle has its own current record and sessions never disturb each
// other's positions. The engine's lock mode stays 0 for practice files: record locks are
// taken here, through one extra open of the data file per session and file (its own open
// file description), at the engine's lock position of the record. So locks hold between
// sessions of one process exactly as between processes.
#include "practice/kvrdb.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "practice/detail.h"
#include "practice/files.h"
#include "practice/journal.h"
#include "practice/numbers.h"
#include "practice/records.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/isam.h"

namespace halv::practice {
namespace {

using platform::File;
using platform::FileStatus;

// The record store is started for this many file numbers when we start it; a handle takes
// one number for its data file and one per key.
constexpr int kEngineFiles = 400;
// Prefix-set numbers of the record store we use, far from the plan database's 0 and 1.
constexpr int kFirstPrefixSet = 0x4000;
// A record that changes between its read and its lock is read again this often.
constexpr int kReadAttempts = 10;

struct Numbers {
  int result = 0, error = 0, file = 0;
};

// A practice file as one session uses it through shared opens.
struct SessionFile {
  std::unique_ptr<File> lock_file;  // the session's own open of the data file: its record locks
  std::set<std::uint32_t> held;     // record positions the session holds locked
  int handles = 0;
};

enum class ReadOp { Find, First, Next, StartSet, NextInSet };

// A walk (next in key order, next in a set) that stopped at a record another session held:
// the next step of the same walk tries that record again instead of passing it by.
struct Pending {
  bool active = false;
  ReadOp op = ReadOp::Next;
  int tag = 0;  // key number (Next) or set handle (NextInSet)
  std::uint32_t position = 0;
  std::vector<std::uint8_t> key;  // the engine key the record was found by
};

struct Handle {
  SessionHandle session = 0;
  int opened_as = 0;  // the number given to KDB_OpenFile
  const PracticeFile* file = nullptr;
  store::FileSetDefinition def;  // the engine keeps a pointer to it while the set is open
  bool shared = false;
  // The engine set could not be opened again after a rollback: every call gives 13.
  bool broken = false;
  int find_set = -1;  // prefix set for exact searches on a duplicates key
  Pending pending;

  int engineKey(const PracticeKey& key) const {
    return def.data_file_number + 1 + file->keyIndex(key);
  }
};

struct RecordSet {
  FileHandle file = 0;
  int key_number = 0;
  int prefix_set = 0;
};

struct Session {
  int access_mode = kAccessShared;
  int lock_mode = kLockOff;  // kLockOff, kLockOn or kLockSuspend
  Numbers last;
  std::map<int, SessionFile> files;  // by practice file number
  std::uint16_t next_file = 1, next_set = 1;
};

struct Library {
  bool initialised = false;
  bool engine_ours = false;
  std::string folder;  // with its final "/"
  std::map<SessionHandle, Session> sessions;
  std::map<FileHandle, std::unique_ptr<Handle>> handles;
  std::map<SetHandle, RecordSet> sets;
  std::set<int> engine_numbers;  // engine file numbers our open sets use
  std::vector<int> free_prefix_sets;
  int next_prefix_set = kFirstPrefixSet;
  SessionHandle next_session = 1;
  // The transaction of this process.
  bool in_transaction = false;
  unsigned long failures_at_begin = 0;  // store::IoFailures() at its start
  // Opens and reads of practice files that failed in this library's own calls (the engine
  // counts its own in store::IoFailures), and the figure at the transaction's start.
  unsigned long call_failures = 0, call_failures_at_begin = 0;
  PracticeLock transaction_lock;
};

Library lib;

// ---- bookkeeping ---------------------------------------------------------------------------

Session* sessionOf(SessionHandle s) {
  auto it = lib.sessions.find(s);
  return it == lib.sessions.end() ? nullptr : &it->second;
}

int note(Session* s, int code, int file_number) {
  if (s) s->last = {code, code, file_number};
  return code;
}

Handle* handleOf(FileHandle h) {
  auto it = lib.handles.find(h);
  return it == lib.handles.end() ? nullptr : it->second.get();
}

// A handle or set handle carries its session in its upper 16 bits, so a call with a handle
// that is no longer open still leaves its result in the session that opened it.
SessionHandle sessionPart(std::uint32_t handle) { return static_cast<SessionHandle>(handle >> 16); }

int notOpen(std::uint32_t handle, int number) {
  return note(sessionOf(sessionPart(handle)), kKdbNotOpen, number);
}

// A new 32-bit handle of `session`: its number above, a counter below that skips live ones.
template <class Map>
std::uint32_t newHandle(SessionHandle session, std::uint16_t& counter, const Map& live) {
  for (int tries = 0; tries < 0x10000; ++tries) {
    std::uint16_t n = counter++;
    if (counter == 0) counter = 1;
    if (n == 0) continue;
    std::uint32_t h = (static_cast<std::uint32_t>(session) << 16) | n;
    if (!live.count(h)) return h;
  }
  return 0;
}

int takePrefixSet() {
  if (!lib.free_prefix_sets.empty()) {
    int n = lib.free_prefix_sets.back();
    lib.free_prefix_sets.pop_back();
    return n;
  }
  return lib.next_prefix_set++;
}

void endSet(SetHandle id) {
  auto it = lib.sets.find(id);
  if (it == lib.sets.end()) return;
  lib.free_prefix_sets.push_back(it->second.prefix_set);
  lib.sets.erase(it);
}

// ---- record locks --------------------------------------------------------------------------

std::uint64_t lockOffsetOf(const Handle& h, std::uint32_t position) {
  return store::fmt::lockOffset(position / h.file->storedLength());
}

int lockRecord(SessionFile& sf, const Handle& h, std::uint32_t position) {
  if (sf.held.count(position)) return kKdbOk;
  const std::uint64_t offset = lockOffsetOf(h, position);
  if (position + static_cast<std::uint64_t>(h.file->storedLength()) >= offset)
    return store::kLockRegionReached;
  if (sf.lock_file->lockByte(offset) != FileStatus::Ok) return kKdbLocked;
  sf.held.insert(position);
  return kKdbOk;
}

void unlockRecord(SessionFile& sf, const Handle& h, std::uint32_t position) {
  if (!sf.held.erase(position)) return;
  sf.lock_file->unlockByte(lockOffsetOf(h, position));
}

void unlockAll(SessionFile& sf, const Handle& h) {
  for (std::uint32_t position : sf.held) sf.lock_file->unlockByte(lockOffsetOf(h, position));
  sf.held.clear();
}

bool locking(const Session& s) { return s.lock_mode == kLockOn; }

SessionFile* sessionFileOf(Session& s, const Handle& h) {
  if (!h.shared) return nullptr;
  auto it = s.files.find(h.file->number);
  return it == s.files.end() ? nullptr : &it->second;
}

// The stored record at `position`, read through the session's own open.
int readAt(SessionFile& sf, std::uint32_t position, std::vector<std::uint8_t>& out) {
  std::size_t got = 0;
  if (sf.lock_file->read(position, out.data(), out.size(), &got) != FileStatus::Ok) {
    ++lib.call_failures;
    return store::kBadHeader;
  }
  return got == out.size() ? kKdbOk : kKdbChanged;
}

// ---- reads ---------------------------------------------------------------------------------

constexpr int kReadAgain = -1;

struct ReadRequest {
  ReadOp op;
  const PracticeKey* key;
  const std::uint8_t* search = nullptr;  // engine key bytes (Find, StartSet)
  std::uint16_t length = 0;              // significant bytes of `search`
  int prefix_set = -1;                   // StartSet, NextInSet
  int tag = 0;                           // what a pending walk is recognised by
};

int engineRead(Handle& h, const ReadRequest& r, std::uint8_t* stored) {
  const int key = h.engineKey(*r.key);
  switch (r.op) {
    case ReadOp::Find:
      if (!r.key->duplicates) return store::FindEqual(key, r.search, stored);
      if (h.find_set < 0) h.find_set = takePrefixSet();
      store::SelectPrefixSet(h.find_set);
      return store::FirstInPrefixSet(key, r.search, stored, r.length);
    case ReadOp::First:
      return store::FindFirst(key, stored);
    case ReadOp::Next:
      return store::FindNext(key, stored);
    case ReadOp::StartSet:
      store::SelectPrefixSet(r.prefix_set);
      return store::FirstInPrefixSet(key, r.search, stored, r.length);
    case ReadOp::NextInSet:
      store::SelectPrefixSet(r.prefix_set);
      return store::NextInPrefixSet(key, stored);
  }
  return kKdbInvalidRequest;
}

bool liveRecord(const Handle& h, const std::vector<std::uint8_t>& stored) {
  return store::fmt::isLiveRecord(stored.data(), h.file->storedLength());
}

std::vector<std::uint8_t> keyOf(const Handle& h, const PracticeKey& key,
                                const std::uint8_t* stored) {
  std::vector<std::uint8_t> k(key.valueLength());
  StoredKey(*h.file, key, stored, k.data());
  return k;
}

// Hands the record the engine just made current to the caller, locked first when the
// session locks. kReadAgain when it changed between the read and the lock.
int takeRecord(Session& s, Handle& h, const ReadRequest& r, std::vector<std::uint8_t>& stored,
               void* out) {
  SessionFile* sf = sessionFileOf(s, h);
  const std::uint32_t position = store::CurrentRecordPosition(h.def.data_file_number);
  if (locking(s) && sf && !sf->held.count(position)) {
    int rc = lockRecord(*sf, h, position);
    if (rc == kKdbLocked && (r.op == ReadOp::Next || r.op == ReadOp::NextInSet)) {
      h.pending = {true, r.op, r.tag, position, keyOf(h, *r.key, stored.data())};
    }
    if (rc) return rc;
    // What we hold now may differ from what was read before the lock.
    std::vector<std::uint8_t> fresh(stored.size());
    rc = readAt(*sf, position, fresh);
    const bool moved =
        rc == kKdbOk && (!liveRecord(h, fresh) ||
                         keyOf(h, *r.key, fresh.data()) != keyOf(h, *r.key, stored.data()));
    if (moved) rc = kReadAgain;
    if (rc) {
      unlockRecord(*sf, h, position);
      return rc;
    }
    stored = std::move(fresh);
  }
  std::memcpy(out, stored.data(), h.file->record_length);
  return kKdbOk;
}

// The pending record of a walk, read again where it is; false when the walk must go on from
// it instead (it is gone, has another key, or the handle moved since).
bool resumePending(Session& s, Handle& h, const ReadRequest& r, std::vector<std::uint8_t>& stored) {
  Pending p = std::move(h.pending);
  h.pending = {};
  SessionFile* sf = sessionFileOf(s, h);
  if (!p.active || p.op != r.op || p.tag != r.tag || !sf ||
      store::CurrentRecordPosition(h.def.data_file_number) != p.position)
    return false;
  return readAt(*sf, p.position, stored) == kKdbOk && liveRecord(h, stored) &&
         keyOf(h, *r.key, stored.data()) == p.key;
}

int readRecord(Session& s, Handle& h, const ReadRequest& r, void* out) {
  std::vector<std::uint8_t> stored(h.file->storedLength());
  bool resume = resumePending(s, h, r, stored);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (!resume) {
      if (int rc = engineRead(h, r, stored.data())) return rc;
    }
    resume = false;
    int rc = takeRecord(s, h, r, stored, out);
    // Searches from the start are simply repeated; walks go on past the changed record,
    // which no longer stands where they found it.
    if (rc != kReadAgain) return rc;
  }
  return kKdbChanged;
}

// Common frame of the searches: handle, session, key; result recorded under the key number.
template <class Body>
int withKey(FileHandle fh, int key_number, const void* record, Body body) {
  Handle* h = handleOf(fh);
  if (!h) return notOpen(fh, key_number);
  Session* s = sessionOf(h->session);
  if (h->broken) return note(s, kKdbIoFailed, key_number);
  const PracticeKey* key = h->file->key(key_number);
  if (!key) return note(s, kKdbBadKeyNumber, key_number);
  if (!record) return note(s, kKdbInvalidRequest, key_number);
  return note(s, body(*s, *h, *key), key_number);
}

// Common frame of the record operations: handle and session; result under the file's number.
template <class Body>
int withFile(FileHandle fh, Body body) {
  Handle* h = handleOf(fh);
  if (!h) return notOpen(fh, 0);
  Session* s = sessionOf(h->session);
  h->pending = {};
  if (h->broken) return note(s, kKdbIoFailed, h->file->number);
  return note(s, body(*s, *h), h->file->number);
}

// ---- opening -------------------------------------------------------------------------------

// Opens the set under free engine numbers. Numbers another part of the process uses are
// found by the engine's refusal (46) and stepped over.
int openEngineSet(store::FileSetDefinition& def, bool create = false) {
  const int count = 1 + def.index_count;
  int n = 0;
  for (;;) {
    bool ours = false;
    for (int k = 0; k < count; ++k) ours = ours || lib.engine_numbers.count(n + k);
    if (ours) {
      ++n;
      continue;
    }
    def.data_file_number = static_cast<std::int16_t>(n);
    int rc = create ? store::CreateFileSet(def) : store::OpenFileSet(def);
    if (rc == store::kFileNumberInUse) {
      n = std::max(n + 1, store::LastErrorFileNumber() + 1);
      continue;
    }
    if (rc == store::kOk) {
      for (int k = 0; k < count; ++k) lib.engine_numbers.insert(n + k);
    }
    return rc;
  }
}

// Closes a set opened by openEngineSet and gives its engine numbers back.
int closeEngineSet(store::FileSetDefinition& def) {
  const int rc = store::CloseFileSet(def);
  for (int k = 0; k <= def.index_count; ++k) lib.engine_numbers.erase(def.data_file_number + k);
  return rc;
}

int closeHandle(FileHandle id);

FileHandle openFile(SessionHandle session, int number, bool exclusive) {
  Session* s = sessionOf(session);
  if (!s) return 0;
  if (!lib.initialised) return note(s, kKdbNotInitialised, number), 0;
  const PracticeFile* file = FindPracticeFile(number);
  if (!file) return note(s, kKdbCannotOpen, number), 0;
  const bool shared = !exclusive && s->access_mode == kAccessShared;
  const bool already = std::any_of(lib.handles.begin(), lib.handles.end(), [&](const auto& e) {
    return e.second->session == session && e.second->file == file;
  });

  auto h = std::make_unique<Handle>();
  h->session = session;
  h->opened_as = number;
  h->file = file;
  h->shared = shared;
  h->def = file->definition(lib.folder, shared);
  if (int rc = openEngineSet(h->def)) {
    ++lib.call_failures;  // a file we build that cannot be opened: a transaction cannot finish
    return note(s, rc, number), 0;
  }
  if (shared) {
    SessionFile& sf = s->files[file->number];
    if (!sf.lock_file) {
      const std::string dat = std::string(h->def.file_name) + ".dat";
      if (File::open(dat, platform::Create::OpenExisting, platform::Share::Shared, sf.lock_file) !=
          FileStatus::Ok) {
        ++lib.call_failures;
        s->files.erase(file->number);
        closeEngineSet(h->def);
        return note(s, kKdbCannotOpen, number), 0;
      }
    }
    ++sf.handles;
  }
  const FileHandle id = newHandle(session, s->next_file, lib.handles);
  lib.handles[id] = std::move(h);
  if (id == 0) {  // 65535 handles open in one session
    closeHandle(0);
    return note(s, kKdbInvalidRequest, number), 0;
  }
  note(s, already ? kKdbAlreadyOpen : kKdbOk, number);
  return id;
}

int closeHandle(FileHandle id) {
  Handle* h = handleOf(id);
  if (!h) return kKdbNotOpen;
  Session* s = sessionOf(h->session);
  std::vector<SetHandle> sets;
  for (const auto& [set_id, set] : lib.sets)
    if (set.file == id) sets.push_back(set_id);
  for (SetHandle set_id : sets) endSet(set_id);
  if (h->find_set >= 0) lib.free_prefix_sets.push_back(h->find_set);
  const int rc = h->broken ? kKdbOk : closeEngineSet(h->def);
  if (SessionFile* sf = s ? sessionFileOf(*s, *h) : nullptr; sf && --sf->handles == 0) {
    unlockAll(*sf, *h);
    s->files.erase(h->file->number);
  }
  lib.handles.erase(id);
  return rc;
}

// The stored record and highest number on file of a numbered file, for a new number.
int highestNumber(Handle& h, std::int32_t& highest) {
  std::vector<std::uint8_t> stored(h.file->storedLength());
  const PracticeKey& number_key = h.file->keys.front();  // the number key of a numbered file
  int rc = store::FindLast(h.engineKey(number_key), stored.data());
  highest = 0;
  if (rc == store::kNoRecord) return kKdbOk;
  if (rc) return rc;
  highest = GetInt32(stored.data() + 2);
  return kKdbOk;
}

// ---- transactions --------------------------------------------------------------------------

// Rolls the journal back under the open handles of this process: their engine sets are
// closed first (with the journal still guarding, so the close's own header writes are undone
// too) and opened again on the old form; their record sets and positions end.
int rollBackUnderHandles(bool journal_active) {
  std::vector<SetHandle> sets;
  for (const auto& [id, set] : lib.sets) sets.push_back(id);
  for (SetHandle id : sets) endSet(id);
  for (auto& [id, h] : lib.handles) {
    h->pending = {};
    if (h->find_set >= 0) lib.free_prefix_sets.push_back(h->find_set);
    h->find_set = -1;
    if (!h->broken) closeEngineSet(h->def);
  }
  const int rc = journal_active ? AbandonJournal() : RollBackJournal(lib.folder);
  for (auto& [id, h] : lib.handles) h->broken = openEngineSet(h->def) != store::kOk;
  return rc;
}

void endTransaction() {
  lib.in_transaction = false;
  lib.transaction_lock.release();
}

// Whether a set's data or index file carries the update flag (not closed properly).
bool flagged(const std::string& path) {
  std::unique_ptr<File> f;
  if (File::open(platform::resolveExistingPath(path), platform::Create::OpenExisting,
                 platform::Share::Shared, f) != FileStatus::Ok)
    return false;
  std::uint8_t flag = 0;
  std::size_t got = 0;
  return f->read(store::fmt::kUpdateFlag, &flag, 1, &got) == FileStatus::Ok && got == 1 &&
         flag != 0;
}

// The repair under the practice-wide lock, which the caller holds.
int repairHeld(const std::string& folder, bool rebuild_all, std::string* log) {
  auto say = [&](const std::string& line) {
    if (log) *log += line + "\n";
  };
  int first_error = kKdbOk;
  if (JournalPresent(folder)) {
    const int rc = RollBackJournal(folder);
    say(rc ? "the journal of an unfinished change could not be rolled back (error " +
                 std::to_string(rc) + ")"
           : "an unfinished change was rolled back from the journal");
    if (rc) return rc;  // the files are not what any writer left: leave them to the next try
  }
  for (const PracticeFile& f : PracticeFiles()) {
    const std::string base = folder + f.set_name;
    if (!platform::fileExists(platform::resolveExistingPath(base + ".dat"))) continue;
    if (!rebuild_all && !flagged(base + ".dat") && !flagged(base + ".idx")) continue;
    store::FileSetDefinition def = f.definition(folder, false);
    const int rc = store::RebuildFileSet(def);
    say(std::string(f.set_name) + " (" + f.description +
        "): " + (rc ? "rebuild failed, error " + std::to_string(rc) : std::string("rebuilt")));
    if (rc && !first_error) first_error = rc;
  }
  return first_error;
}

}  // namespace

// ---- database and sessions -----------------------------------------------------------------

int KDB_InitDataBase(const char* location) {
  if (location == nullptr || *location == '\0') return kInitNotFound;
  std::string folder = platform::withFinalSlash(location);
  if (folder.size() > kLongestDatabaseLocation) return kInitFailed;
  if (!platform::isFolder(folder)) return kInitNotFound;
  const bool any = std::any_of(
      PracticeFiles().begin(), PracticeFiles().end(),
      [&](const PracticeFile& f) { return platform::fileExists(folder + f.set_name + ".dat"); });
  if (!any) return kInitNotFound;
  if (!lib.sessions.empty() && folder != lib.folder) return kInitFailed;
  if (!lib.initialised) {
    int rc = store::InitISAM(6, kEngineFiles, 32);
    if (rc != store::kOk && rc != store::kAlreadyStarted) return kInitFailed;
    lib.engine_ours = rc == store::kOk;
    lib.initialised = true;
  }
  lib.folder = folder;
  // Before any work: a change that was cut off is undone, a set flagged as not closed
  // properly rebuilt. Nobody else may be at work for that: when the lock is held, its holder
  // is, and the next start repairs.
  if (lib.sessions.empty()) {
    PracticeLock lock;
    if (lock.take(folder, 0) == kKdbOk) repairHeld(folder, false, nullptr);
  }
  return kInitReady;
}

void KDB_CloseDataBase() {
  if (lib.in_transaction) {
    rollBackUnderHandles(JournalActive());
    endTransaction();
  }
  std::vector<SessionHandle> open;
  for (const auto& [id, s] : lib.sessions) open.push_back(id);
  for (SessionHandle id : open) KDB_EndSession(id);
  if (lib.initialised && lib.engine_ours) store::ShutISAM();
  lib = Library{};
}

SessionHandle KDB_StartSession(int kind) {
  if (!lib.initialised || kind != 1) return 0;
  for (int tries = 0; tries < 0xFFFF; ++tries) {
    SessionHandle id = lib.next_session++;
    if (lib.next_session == 0) lib.next_session = 1;
    if (id != 0 && !lib.sessions.count(id)) {
      lib.sessions[id] = Session{};
      return id;
    }
  }
  return 0;
}

int KDB_EndSession(SessionHandle session) {
  Session* s = sessionOf(session);
  if (!s) return kKdbCannotOpen;
  std::vector<FileHandle> mine;
  for (const auto& [id, h] : lib.handles)
    if (h->session == session) mine.push_back(id);
  int first_error = kKdbOk;
  for (FileHandle id : mine) {
    int rc = closeHandle(id);
    if (rc && !first_error) first_error = rc;
  }
  lib.sessions.erase(session);
  return first_error;
}

int KDB_SetAccessMode(SessionHandle session, int mode) {
  Session* s = sessionOf(session);
  if (!s) return kKdbCannotOpen;
  if (mode != kAccessShared && mode != kAccessExclusive) return note(s, kKdbInvalidRequest, 0);
  s->access_mode = mode;
  return note(s, kKdbOk, 0);
}

// ---- transactions --------------------------------------------------------------------------

int KDB_BeginTransaction(SessionHandle session) {
  Session* s = sessionOf(session);
  if (!s) return kKdbCannotOpen;
  if (!lib.initialised) return note(s, kKdbNotInitialised, 0);
  if (lib.in_transaction) return note(s, kKdbInvalidRequest, 0);
  if (int rc = lib.transaction_lock.take(lib.folder, kPracticeLockWaitMs)) return note(s, rc, 0);
  // A journal while we hold the lock: its writer ended without its commit.
  int rc = JournalPresent(lib.folder) ? rollBackUnderHandles(false) : kKdbOk;
  if (rc == kKdbOk) rc = StartJournal(lib.folder);
  if (rc) {
    lib.transaction_lock.release();
    return note(s, rc, 0);
  }
  lib.in_transaction = true;
  lib.failures_at_begin = store::IoFailures();
  lib.call_failures_at_begin = lib.call_failures;
  return note(s, kKdbOk, 0);
}

int KDB_CommitTransaction(SessionHandle session) {
  Session* s = sessionOf(session);
  if (!lib.in_transaction) return note(s, kKdbInvalidRequest, 0);
  // A refused call may have left a change half made: such a transaction never commits.
  const bool failed = JournalFailed() || store::IoFailures() != lib.failures_at_begin ||
                      lib.call_failures != lib.call_failures_at_begin;
  int rc = failed ? kKdbIoFailed : CommitJournal();
  if (rc) {
    rollBackUnderHandles(JournalActive());
    rc = kKdbIoFailed;
  }
  endTransaction();
  return note(s, rc, 0);
}

int KDB_RollbackTransaction(SessionHandle session) {
  Session* s = sessionOf(session);
  if (!lib.in_transaction) return note(s, kKdbInvalidRequest, 0);
  const int rc = rollBackUnderHandles(JournalActive());
  endTransaction();
  return note(s, rc ? kKdbIoFailed : kKdbOk, 0);
}

bool KDB_InTransaction() { return lib.in_transaction; }

int KDB_RepairDataBase(const char* location, bool rebuild_all, unsigned wait_ms, std::string* log) {
  if (location == nullptr || *location == '\0') return kKdbCannotOpen;
  const std::string folder = platform::withFinalSlash(location);
  if (!lib.handles.empty() || lib.in_transaction) return kKdbInvalidRequest;
  PracticeLock lock;
  if (int rc = lock.take(folder, wait_ms)) return rc;
  const int started = store::InitISAM(6, kEngineFiles, 32);
  if (started != store::kOk && started != store::kAlreadyStarted) return kKdbCannotOpen;
  const int rc = repairHeld(folder, rebuild_all, log);
  if (started == store::kOk) store::ShutISAM();
  return rc;
}

// ---- files ---------------------------------------------------------------------------------

FileHandle KDB_OpenFile(SessionHandle session, int number) {
  return openFile(session, number, false);
}
FileHandle KDB_OpenFileExclusive(SessionHandle session, int number) {
  return openFile(session, number, true);
}

int KDB_CloseFile(FileHandle file) {
  Handle* h = handleOf(file);
  if (!h) return notOpen(file, 0);
  Session* s = sessionOf(h->session);
  const int number = h->opened_as;
  return note(s, closeHandle(file), number);
}

// ---- locking -------------------------------------------------------------------------------

int KDB_LKISAM(SessionHandle session, int mode) {
  Session* s = sessionOf(session);
  if (!s) return kKdbCannotOpen;
  switch (mode) {
    case kLockOff:
      for (auto& [id, h] : lib.handles) {
        if (h->session != session) continue;
        if (SessionFile* sf = sessionFileOf(*s, *h)) unlockAll(*sf, *h);
      }
      s->lock_mode = kLockOff;
      break;
    case kLockOn:
      s->lock_mode = kLockOn;
      break;
    case kLockSuspend:
      if (s->lock_mode == kLockOn) s->lock_mode = kLockSuspend;
      break;
    case kLockResume:
      if (s->lock_mode == kLockSuspend) s->lock_mode = kLockOn;
      break;
    default:
      return note(s, kKdbInvalidRequest, 0);
  }
  return note(s, kKdbOk, 0);
}

int KDB_GetLockMode(SessionHandle session) {
  Session* s = sessionOf(session);
  if (!s) return kLockOff;
  note(s, kKdbOk, 0);
  return s->lock_mode;
}

// ---- reads ---------------------------------------------------------------------------------

int KDB_FindRec(FileHandle file, int key_number, const void* key_value, void* record) {
  return withKey(
      file, key_number, record, [&](Session& s, Handle& h, const PracticeKey& key) -> int {
        h.pending = {};
        if (!key_value) return kKdbInvalidRequest;
        std::vector<std::uint8_t> search(key.valueLength() + 4u, 0);
        ToSearchKey(key, key_value, search.data());
        return readRecord(s, h, {ReadOp::Find, &key, search.data(), key.valueLength()}, record);
      });
}

int KDB_FirstRec(FileHandle file, int key_number, void* record) {
  return withKey(file, key_number, record, [&](Session& s, Handle& h, const PracticeKey& key) {
    h.pending = {};
    return readRecord(s, h, {ReadOp::First, &key}, record);
  });
}

int KDB_NextRec(FileHandle file, int key_number, void* record) {
  return withKey(file, key_number, record, [&](Session& s, Handle& h, const PracticeKey& key) {
    ReadRequest r{ReadOp::Next, &key};
    r.tag = key_number;
    return readRecord(s, h, r, record);
  });
}

SetHandle KDB_StartSet(FileHandle file, int key_number, int options, const void* prefix,
                       void* record, int prefix_length) {
  SetHandle id = 0;
  withKey(file, key_number, record, [&](Session& s, Handle& h, const PracticeKey& key) -> int {
    h.pending = {};
    if (options != 0 || prefix_length < 0) return kKdbInvalidRequest;
    for (const auto& [set_id, set] : lib.sets) {
      if (set.file == file && set.key_number == key_number) {
        endSet(set_id);
        break;
      }
    }
    const std::uint16_t value_length = key.valueLength();
    std::vector<std::uint8_t> value(value_length, 0), search(value_length + 4u, 0);
    if (prefix)
      std::memcpy(value.data(), prefix,
                  std::min<std::size_t>(static_cast<std::size_t>(prefix_length), value_length));
    ToSearchKey(key, value.data(), search.data());
    const SetHandle new_id = newHandle(h.session, s.next_set, lib.sets);
    if (new_id == 0) return kKdbInvalidRequest;
    const RecordSet set{file, key_number, takePrefixSet()};
    lib.sets[new_id] = set;
    ReadRequest r{ReadOp::StartSet, &key, search.data(), WholePartsPrefix(key, prefix_length),
                  set.prefix_set};
    int rc = readRecord(s, h, r, record);
    if (rc)
      endSet(new_id);
    else
      id = new_id;
    return rc;
  });
  return id;
}

int KDB_NextRecInSet(SetHandle set, void* record) {
  auto it = lib.sets.find(set);
  if (it == lib.sets.end()) return notOpen(set, 0);
  const RecordSet rs = it->second;
  return withKey(rs.file, rs.key_number, record,
                 [&](Session& s, Handle& h, const PracticeKey& key) {
                   ReadRequest r{ReadOp::NextInSet, &key};
                   r.prefix_set = rs.prefix_set;
                   r.tag = static_cast<int>(set);
                   return readRecord(s, h, r, record);
                 });
}

// ---- changes -------------------------------------------------------------------------------

int KDB_AddRec(FileHandle file, void* record) {
  return withFile(file, [&](Session& s, Handle& h) -> int {
    if (!record) return kKdbInvalidRequest;
    std::vector<std::uint8_t> practice(
        static_cast<const std::uint8_t*>(record),
        static_cast<const std::uint8_t*>(record) + h.file->record_length);
    std::int32_t number = 0;
    if (h.file->numbered) {
      std::int32_t highest = 0;
      if (int rc = highestNumber(h, highest)) return rc;
      if (int rc = NextRecordNumber(lib.folder, h.file->number, highest, number)) return rc;
      PutInt32(practice.data() + 2, number);
    }
    std::vector<std::uint8_t> stored(h.file->storedLength());
    ToStored(*h.file, practice.data(), stored.data());
    if (int rc = store::InsertRecord(h.def.data_file_number, stored.data())) return rc;
    if (h.file->numbered) PutInt32(static_cast<std::uint8_t*>(record) + 2, number);
    SessionFile* sf = sessionFileOf(s, h);
    // Nobody can know the new record yet, so its lock cannot fail for a reason that matters.
    if (locking(s) && sf) lockRecord(*sf, h, store::CurrentRecordPosition(h.def.data_file_number));
    return kKdbOk;
  });
}

namespace {

// Runs a change of the current record while the session holds its lock: taken just for the
// change when the session did not hold it, refused with 42 when another session does.
template <class Change>
int changeCurrent(Session& s, Handle& h, Change change) {
  const std::uint32_t position = store::CurrentRecordPosition(h.def.data_file_number);
  if (position == 0) return kKdbNoCurrentRecord;
  SessionFile* sf = sessionFileOf(s, h);
  const bool held = sf && sf->held.count(position);
  if (sf && !held) {
    if (int rc = lockRecord(*sf, h, position)) return rc;
  }
  int rc = change(position);
  if (sf && (!held || (rc == kKdbOk && change.releases))) unlockRecord(*sf, h, position);
  return rc;
}

struct Rewrite {
  const Handle& h;
  const void* record;
  bool releases = false;
  int operator()(std::uint32_t) const {
    std::vector<std::uint8_t> stored(h.file->storedLength());
    ToStored(*h.file, record, stored.data());
    return store::RewriteCurrent(h.def.data_file_number, stored.data());
  }
};

struct Delete {
  const Handle& h;
  bool releases = true;  // the record is gone: so is its lock
  int operator()(std::uint32_t) const { return store::DeleteCurrent(h.def.data_file_number); }
};

}  // namespace

int KDB_WriteRec(FileHandle file, const void* record) {
  return withFile(file, [&](Session& s, Handle& h) -> int {
    return record ? changeCurrent(s, h, Rewrite{h, record}) : kKdbInvalidRequest;
  });
}

int KDB_DeleteCurRec(FileHandle file) {
  return withFile(file, [&](Session& s, Handle& h) { return changeCurrent(s, h, Delete{h}); });
}

int KDB_UnlockCurRecord(FileHandle file) {
  return withFile(file, [&](Session& s, Handle& h) {
    if (SessionFile* sf = sessionFileOf(s, h))
      unlockRecord(*sf, h, store::CurrentRecordPosition(h.def.data_file_number));
    return kKdbOk;
  });
}

// ---- last numbers --------------------------------------------------------------------------

int KDB_GetLastResultNum(SessionHandle session) {
  Session* s = sessionOf(session);
  return s ? s->last.result : kKdbCannotOpen;
}
int KDB_GetLastErrorNum(SessionHandle session) {
  Session* s = sessionOf(session);
  return s ? s->last.error : kKdbCannotOpen;
}
int KDB_GetLastFileNum(SessionHandle session) {
  Session* s = sessionOf(session);
  return s ? s->last.file : 0;
}

namespace detail {

int CreateEmptySet(store::FileSetDefinition& def) {
  const int rc = openEngineSet(def, true);
  return rc ? rc : closeEngineSet(def);
}

void AbandonPracticeAfterFork() {
  // Closing our copies of the descriptors releases nothing the parent holds: a lock belongs
  // to the open file description, which lives on in the parent.
  lib.transaction_lock.forget();
  ForgetJournalAfterFork();
  lib = Library{};
  store::detail::AbandonEngineAfterFork();
}
}  // namespace detail

}  // namespace halv::practice
