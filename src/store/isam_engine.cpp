// The engine's state and life cycle: start and shut-down, error state, file numbers, and the
// opening, parking and closing of the files of a set.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "platform/file.h"
#include "platform/paths.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/isam_internal.h"
#include "store/statuslog.h"

namespace halv::store {
using namespace fmt;
using platform::File;
using platform::FileStatus;

namespace detail {

Engine engine;

// ---- errors and file numbers ---------------------------------------------------------------

int setError(int code, int file_number) {
  engine.isam_error = code;
  engine.file_error = code;
  engine.error_file = file_number;
  return code;
}

int clearError() {
  engine.isam_error = engine.file_error = engine.error_file = 0;
  return kOk;
}

OpenSet* resolve(int number, int* index) {
  if (number < 0 || number >= static_cast<int>(engine.table.size())) return nullptr;
  OpenSet* s = engine.table[static_cast<std::size_t>(number)];
  if (s && index) *index = number - s->number - 1;
  return s;
}

OpenIndex* resolveIndex(int key_number, OpenSet** set) {
  int ixno = -1;
  OpenSet* s = resolve(key_number, &ixno);
  if (!s || ixno < 0 || ixno >= static_cast<int>(s->indexes.size())) return nullptr;
  if (set) *set = s;
  return &s->indexes[static_cast<std::size_t>(ixno)];
}

OpenSet* dataSet(int number, int* rc) {
  if (!engine.started) {
    *rc = kNotStarted;
    return nullptr;
  }
  int ixno = -1;
  OpenSet* s = resolve(number, &ixno);
  if (!s) {
    *rc = kBadFileNumber;
    return nullptr;
  }
  if (ixno >= 0) {
    *rc = kWrongFileKind;
    return nullptr;
  }
  *rc = ensureOpen(*s);
  return *rc ? nullptr : s;
}

namespace {

int fromOpenStatus(FileStatus st) {
  switch (st) {
    case FileStatus::Ok:
      return kOk;
    case FileStatus::Exists:
      return kFileExists;
    default:
      return kCannotOpen;
  }
}

// ---- handle shortage -------------------------------------------------------------------------

// Closes the least recently used file that may be closed behind the caller's back (the data
// file before the index file of the same set).
bool parkOne(const OpenSet* busy) {
  OpenSet* oldest = nullptr;
  OpenFile* victim = nullptr;
  for (auto& up : engine.sets) {
    OpenSet* s = up.get();
    if (s == busy || !s->locked.empty()) continue;
    if (oldest && s->last_use >= oldest->last_use) continue;
    for (OpenFile* f : {&s->dat, &s->idx}) {
      if (f->parkable()) {
        oldest = s;
        victim = f;
        break;
      }
    }
  }
  if (!victim) return false;
  victim->park();
  return true;
}

// Opens (or creates) one file of a set; when handles run short, parks another file and
// tries once more.
FileStatus openFile(OpenFile& f, platform::Create create, const OpenSet* busy) {
  FileStatus st = File::open(f.path, create, f.share(), f.handle);
  if (st == FileStatus::TooManyFiles && parkOne(busy))
    st = File::open(f.path, create, f.share(), f.handle);
  return st;
}

}  // namespace

int ensureOpen(OpenSet& s) {
  s.last_use = ++engine.use_clock;
  for (OpenFile* f : {&s.dat, &s.idx}) {
    if (!f->parked) continue;
    if (openFile(*f, platform::Create::OpenExisting, &s) != FileStatus::Ok) return kCannotOpen;
    f->parked = false;
    // Another process may have changed the index file while it was closed.
    if (s.isIndex(*f)) {
      if (int rc = s.index_file->refresh(true)) return rc;
    }
  }
  return kOk;
}

// ---- headers -------------------------------------------------------------------------------

int readDataHeader(OpenSet& s) {
  std::size_t got = 0;
  s.data_header.resize(kHeaderSize);
  if (s.dat.handle->read(0, s.data_header.data(), kHeaderSize, &got) != FileStatus::Ok)
    return kFileIoFailed;
  return got == kHeaderSize ? kOk : kBadHeader;
}

int freshDataHeader(OpenSet& s) {
  return s.dat.shared || s.data_header.empty() ? readDataHeader(s) : kOk;
}

std::uint32_t logicalEnd(const OpenSet& s) { return getU32(s.data_header.data() + kLogicalEnd); }

namespace {

// The first header of one file of the set, as last read or written.
std::uint8_t* firstHeader(OpenSet& s, OpenFile& f) {
  return s.isIndex(f) ? s.index_file->header(0) : s.data_header.data();
}

// Reads the file's headers again, whatever we hold.
int reloadHeader(OpenSet& s, OpenFile& f) {
  return s.isIndex(f) ? s.index_file->refresh(true) : readDataHeader(s);
}

}  // namespace

int writeHeader(OpenSet& s, OpenFile& f) {
  f.changed = true;
  if (s.isIndex(f)) return s.index_file->writeHeader();
  putU32(s.data_header.data() + kWriteCount, getU32(s.data_header.data() + kWriteCount) + 1);
  return s.dat.handle->write(0, s.data_header.data(), kHeaderSize) == FileStatus::Ok
             ? kOk
             : kFileIoFailed;
}

int flagFile(OpenSet& s, OpenFile& f) {
  if (!engine.mark_updates || f.flagged) return kOk;
  firstHeader(s, f)[kUpdateFlag] = kFlagOpenChanged;
  // On the disk before the first change: a crash from here on leaves a file that asks for
  // its rebuild. Until the flag is known to be there, the next change tries again.
  int rc = writeHeader(s, f);
  if (rc == kOk && f.handle->sync() != FileStatus::Ok) rc = kFileIoFailed;
  if (rc == kOk) f.flagged = true;
  return rc;
}

namespace {

// ---- opening and closing sets --------------------------------------------------------------

// A file that a failed call may have left half changed keeps (or gets) its update flag, so
// that it refuses to open (14) until it is rebuilt. Setting it is worth a try for a writer
// that does not flag its files: the one byte alone, whatever the rest of the header now
// holds. It may fail too; the error is 13 either way.
int leaveFlagged(OpenFile& f) {
  if (!f.flagged) {
    const std::uint8_t flag = kFlagOpenChanged;
    f.handle->write(kUpdateFlag, &flag, 1);
  }
  return kFileIoFailed;
}

// Closes a set's files, writing the close time (and clearing the update flag we set) first.
// `release_def` is false at shut-down, when a caller's definition may be gone already.
int closeSet(OpenSet& s, bool release_def = true) {
  int first_error = kOk;
  auto keep = [&](int rc) {
    if (rc && !first_error) first_error = rc;
  };
  for (std::uint32_t pos : s.locked) {
    if (s.dat.handle &&
        s.dat.handle->unlockByte(lockOffset(pos / s.record_length)) != FileStatus::Ok)
      keep(kCannotUnlock);
  }
  s.locked.clear();
  s.insert_locked.clear();
  keep(ensureOpen(s));
  auto stamp = static_cast<std::uint32_t>(std::time(nullptr));
  const bool suspect = s.suspect();
  for (OpenFile* f : {&s.dat, &s.idx}) {
    if (!f->handle) continue;
    if (suspect) {
      keep(leaveFlagged(*f));
    } else if (f->changed) {
      HeaderLock lock(*f);
      int rc = lock.rc ? lock.rc : reloadHeader(s, *f);
      // Everything written must be on the disk before the flag says the file is sound.
      if (rc == kOk && f->flagged && f->handle->sync() != FileStatus::Ok) rc = kFileIoFailed;
      if (rc == kOk) {
        std::uint8_t* h = firstHeader(s, *f);
        if (f->flagged) h[kUpdateFlag] = 0;
        putU32(h + kCloseTime, stamp);
        rc = writeHeader(s, *f);
      }
      keep(rc);
    }
    engine.closed_failures += f->failedCalls();
  }
  for (auto& slot : engine.table)
    if (slot == &s) slot = nullptr;
  if (s.def && release_def) s.def->assigned_number = -1;
  for (auto it = engine.sets.begin(); it != engine.sets.end(); ++it) {
    if (it->get() == &s) {
      engine.sets.erase(it);
      break;
    }
  }
  return first_error;
}

void describeFile(OpenFile& f, std::string path, std::uint16_t mode) {
  f.path = std::move(path);
  f.shared = mode & kModeShared;
  f.permanent = mode & kModePermanent;
}

// Positions are 32-bit: a file with bytes beyond them was not written in this format (or
// grew past what it can address), and reading it as one would wrap positions.
int checkAddressable(const OpenFile& f) {
  std::uint64_t size = 0;
  if (f.handle->size(&size) != FileStatus::Ok) return kFileIoFailed;
  if (size <= kAddressableBytes) return kOk;
  WriteStatusLog("File larger than its format can address: " + f.path, kLockRegionReached);
  return kLockRegionReached;
}

// The header of a new, empty data file, up to the first record position.
std::vector<std::uint8_t> newDataHeader(const FileSetDefinition& def, std::uint32_t first_record) {
  std::vector<std::uint8_t> head(first_record, 0);
  putU32(head.data() + kPhysicalEnd, first_record - 1);
  putU32(head.data() + kLogicalEnd, first_record - 1);
  putU16(head.data() + kVersionField, kVersion);
  putU16(head.data() + kRecordLength, def.record_length);
  putU16(head.data() + kExtent, def.data_extent);
  putU16(head.data() + kFileMode, def.data_mode);
  putU16(head.data() + kFileType, kFixedData);
  return head;
}

// Opens the files of the set and checks them against the definition. The set is registered
// only once every check passed; on a failure its files are closed again by the set's
// destruction, and files this call created are removed.
int openSet(FileSetDefinition& def, bool create) {
  def.assigned_number = -1;
  if (!engine.started) return setError(kNotStarted);
  int n = def.data_file_number;
  if (def.index_count < 0 || def.index_count > 32) return setError(kTooManyIndexes, n);
  // Callers own numbers 0 to files-1; the few above are the engine's.
  if (n < 0 || n + def.index_count >= engine.files) return setError(kBadFileNumber, n);
  for (int k = 0; k <= def.index_count; ++k)
    if (engine.table[static_cast<std::size_t>(n) + static_cast<std::size_t>(k)])
      return setError(kFileNumberInUse, n + k);
  int rc = CheckDefinition(def);
  if (rc) return setError(rc, n);

  auto s = std::make_unique<OpenSet>();
  s->def = &def;
  s->number = n;
  // Databases copied from Windows may spell their names in any case ("HALVE.DAT"): an
  // existing file is found whatever its case, a new one gets our spelling.
  const std::string dat_name = std::string(def.file_name) + ".dat";
  const std::string idx_name = std::string(def.file_name) + ".idx";
  describeFile(s->dat, create ? dat_name : platform::resolveExistingPath(dat_name), def.data_mode);
  describeFile(s->idx, create ? idx_name : platform::resolveExistingPath(idx_name), def.index_mode);
  s->record_length = def.record_length;
  s->first_record = firstRecordPosition(def.record_length);
  s->last_use = ++engine.use_clock;
  const bool with_index = def.index_count > 0;

  auto create_mode = create ? platform::Create::CreateNew : platform::Create::OpenExisting;
  if (create && (platform::fileExists(platform::resolveExistingPath(dat_name)) ||
                 (with_index && platform::fileExists(platform::resolveExistingPath(idx_name)))))
    return setError(kFileExists, n);
  std::vector<OpenFile*> created;
  auto fail = [&](int code) {
    for (OpenFile* f : created) {
      f->handle.reset();
      platform::removeFile(f->path);
    }
    return setError(code, n);
  };

  FileStatus st = openFile(s->dat, create_mode, s.get());
  if (st != FileStatus::Ok) return setError(fromOpenStatus(st), n);
  if (create) {
    created.push_back(&s->dat);
    std::vector<std::uint8_t> head = newDataHeader(def, s->first_record);
    if (s->dat.handle->write(0, head.data(), head.size()) != FileStatus::Ok)
      return fail(kCannotOpen);
  }
  if ((rc = checkAddressable(s->dat))) return fail(rc);
  if ((rc = readDataHeader(*s))) return fail(rc);
  const std::uint8_t* h = s->data_header.data();
  if (getU16(h + kVersionField) != kVersion) return fail(kBadVersion);
  if (getU16(h + kFileType) != kFixedData || getU16(h + kContainer) != 0)
    return fail(kWrongFileKind);
  if (getU16(h + kRecordLength) != def.record_length) return fail(kBadHeader);
  if (h[kUpdateFlag] != 0) return fail(kNotClosedProperly);
  // The logical end closes the last record ever placed, and that record is in the file (it
  // is written before the header that counts it). A header that says otherwise is damaged
  // or belongs to a file cut short: trusting it would place the next record off the record
  // grid or far beyond the data, and the rebuild would take the gap for records.
  const std::uint64_t logical = getU32(h + kLogicalEnd) + 1ull;
  std::uint64_t size = 0;
  if (s->dat.handle->size(&size) != FileStatus::Ok) return fail(kFileIoFailed);
  if (logical < s->first_record || (logical - s->first_record) % def.record_length != 0 ||
      logical > size)
    return fail(kBadHeader);

  if (with_index) {
    st = openFile(s->idx, create_mode, s.get());
    if (st != FileStatus::Ok) return fail(fromOpenStatus(st));
    if (create) {
      created.push_back(&s->idx);
      rc = IndexFile::writeNewHeaders(*s->idx.handle, def,
                                      static_cast<std::uint16_t>(engine.max_node_size), 0);
      if (rc) return fail(rc);
    }
    if ((rc = checkAddressable(s->idx))) return fail(rc);
    s->index_file = std::make_unique<IndexFile>(s->idx.handle, s->idx.path);
    if ((rc = s->index_file->load(engine.max_node_size))) return fail(rc);
    if (s->index_file->members() != def.index_count) return fail(kIndexCountMismatch);
    for (int k = 0; k < def.index_count; ++k) {
      const IndexDefinition& d = def.indexes[k];
      const std::uint8_t* mh = s->index_file->header(k);
      if (getU16(mh + kKeyLength) != d.key_length || mh[kDuplicates] != d.duplicates)
        return fail(kIndexDefinitionMismatch);
      OpenIndex ix;
      ix.def = d;
      ix.tree = std::make_unique<BTree>(*s->index_file, k, d.key_length, d.duplicates != 0);
      s->indexes.push_back(std::move(ix));
    }
  }
  for (int k = 0; k <= def.index_count; ++k)
    engine.table[static_cast<std::size_t>(n) + static_cast<std::size_t>(k)] = s.get();
  def.assigned_number = static_cast<std::int16_t>(n);
  engine.sets.push_back(std::move(s));
  return clearError();
}

}  // namespace

void AbandonEngineAfterFork() { engine = Engine{}; }

bool EngineStarted() { return engine.started; }
std::uint32_t NodeSizeForNewFiles() {
  return engine.started ? engine.max_node_size : kDefaultNodeSize;
}

void NoteIndexDamage(const IndexDamage& damage) { engine.last_damage = damage; }

}  // namespace detail

// ---- operations ------------------------------------------------------------------------------

using namespace detail;

int InitISAM(int index_buffers, int files, int node_sectors) {
  // The index buffer count sizes another engine's buffer pool; ours caches nodes per file,
  // so the count is accepted and has no effect.
  (void)index_buffers;
  if (engine.started) return setError(kAlreadyStarted);
  if (files < 0) return setError(kBadFileCount);
  if (files > 1024) return setError(kFileCountOverLimit);
  if (files > 1021) return setError(kFileCountOverUsable);
  // The node size (128 x sectors) is a 16-bit header field: 511 sectors at most.
  if (node_sectors <= 0 || node_sectors > kMaxNodeSectors) return setError(kBadNodeSectors);
  engine = Engine{};
  engine.started = true;
  engine.files = files;
  engine.max_node_size = static_cast<std::uint32_t>(node_sectors) * kSectorSize;
  engine.table.assign(static_cast<std::size_t>(files) + 3, nullptr);
  return clearError();
}

int ShutISAM() {
  if (!engine.started) return setError(kNotStarted);
  int first_error = kOk;
  while (!engine.sets.empty()) {
    int rc = closeSet(*engine.sets.back(), false);
    if (rc && !first_error) first_error = rc;
  }
  engine = Engine{};
  return first_error;
}

int OpenFileSet(FileSetDefinition& def) { return openSet(def, false); }

int CreateFileSet(FileSetDefinition& def) { return openSet(def, true); }

int CloseFileSet(FileSetDefinition& def) {
  if (!engine.started) return setError(kNotStarted);
  int n = def.assigned_number >= 0 ? def.assigned_number : def.data_file_number;
  int ixno = -1;
  OpenSet* s = resolve(n, &ixno);
  if (!s || s->def != &def || ixno >= 0) {
    def.assigned_number = -1;
    return clearError();
  }
  int rc = closeSet(*s);
  return rc ? setError(rc, n) : clearError();
}

int LastISAMError() { return engine.isam_error; }
int LastFileError() { return engine.file_error; }
int LastErrorFileNumber() { return engine.error_file; }

IndexDamage LastIndexDamage() { return engine.last_damage; }

unsigned long IoFailures() {
  unsigned long n = engine.closed_failures;
  for (const auto& s : engine.sets) n += s->dat.failedCalls() + s->idx.failedCalls();
  return n;
}

void SetMarkUpdates(bool on) { engine.mark_updates = on; }

}  // namespace halv::store
