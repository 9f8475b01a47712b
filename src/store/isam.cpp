// The record operations. One engine per process (module state below), one thread.
#include "store/isam.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/file.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/statuslog.h"

namespace halv::store {
using namespace fmt;
using detail::OpenIndex;
using detail::OpenSet;
using platform::File;
using platform::FileStatus;
using platform::Share;

namespace {

// Resume state of one prefix walk: the leading bytes that must match and the full key returned
// last. Since last_key includes any position suffix, the next step can search strictly after it,
// whatever other reads have done to the set's current record in between.
struct PrefixContext {
  std::vector<std::uint8_t> prefix;
  int key_number = -1;  // none until FirstInPrefixSet binds it
  std::vector<std::uint8_t> last_key;
};

// All state of the engine, held in one value so that start-up, shut-down and the forked child can
// reset everything by assigning a fresh Engine. Settings such as mark_updates and lock_mode are
// lost in that reset and have to be given again after InitISAM.
struct Engine {
  bool started = false;
  int files = 0;
  std::uint32_t max_node_size = 0;
  // Borrowed pointers; the sets vector below owns the objects. One set fills index_count + 1
  // consecutive slots: data number 5 with two indexes takes 5, 6 and 7. Its slots must be nulled
  // before it is erased from sets, or resolve would hand out a dangling pointer.
  std::vector<OpenSet*> table;  // file number -> set (data and index numbers)
  std::vector<std::unique_ptr<OpenSet>> sets;
  int lock_mode = 0;
  bool mark_updates = false;
  // A counter and not a time: ensureOpen and openSet raise it and stamp the set, so the smallest
  // last_use marks the set that has been idle longest.
  std::uint64_t use_clock = 0;
  // Error state.
  int file_error = 0, os_error = 0, isam_error = 0, error_file = 0;
  // Prefix sets: the current context and the saved ones.
  PrefixContext ctx;
  // Needed beside the number because 0 is a possible set number and could not also mean that
  // nothing was selected.
  bool have_selected = false;
  int selected = 0;
  std::map<int, PrefixContext> saved;
};

Engine g;

// Returns the code so that callers can write return setError(...). os_error is left alone:
// openWithRetry has stored it just before, and clearing it here would lose the system's reason for
// a failed open.
int setError(int code, int file_number = 0) {
  g.isam_error = code;
  g.file_error = code;
  g.error_file = file_number;
  return code;
}

int clearError() {
  g.isam_error = g.file_error = g.os_error = g.error_file = 0;
  return kOk;
}

// Only an already existing file keeps a code of its own; the other failures become kCannotOpen,
// and the detail is left in os_error.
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

// Resolves a file number to its set; `index` gets -1 for the data file.
OpenSet* resolve(int number, int* index) {
  // Before start-up the table is empty, so any number gives nullptr here. Callers that skip the
  // check of g.started, such as CurrentRecordPosition, rely on that.
  if (number < 0 || number >= static_cast<int>(g.table.size())) return nullptr;
  OpenSet* s = g.table[static_cast<std::size_t>(number)];
  // With data number 5, number 5 gives -1, 6 gives 0 and 7 gives 1. When the slot is empty, index
  // is left untouched, so callers must look at the returned pointer first.
  if (s && index) *index = number - s->number - 1;
  return s;
}

// Closes the least recently used file that may be closed behind the caller's back.
bool parkOne(const OpenSet* busy) {
  OpenSet* best = nullptr;
  bool best_idx = false;
  for (auto& up : g.sets) {
    OpenSet* s = up.get();
    // A set with record locks must keep its handles, because the locks belong to the open file and
    // would go with it. The busy set is passed over so that reopening one of its files cannot
    // close the other.
    if (s == busy || !s->locked.empty()) continue;
    bool dat_ok = s->dat && !s->dat_permanent && !s->dat_parked;
    bool idx_ok = s->idx && s->idx->hasFile() && !s->idx_permanent && !s->idx_parked;
    if ((dat_ok || idx_ok) && (!best || s->last_use < best->last_use)) {
      best = s;
      // The data file of the chosen set goes first. Its index file is taken only when the data
      // file is permanent or already parked, so one call frees one handle and a later call can
      // free the second.
      best_idx = !dat_ok;
    }
  }
  if (!best) return false;
  if (best_idx) {
    best->idx->releaseFile();
    best->idx_parked = true;
  } else {
    best->dat.reset();
    best->dat_parked = true;
  }
  return true;
}

FileStatus openWithRetry(const std::string& path, platform::Create create, Share share,
                         std::unique_ptr<File>& out, const OpenSet* busy) {
  int os = 0;
  FileStatus st = File::open(path, create, share, out, &os);
  // One file is parked and the open is tried once more. If nothing can be parked, the first status
  // stands; os then still holds the error of that first attempt.
  if (st == FileStatus::TooManyFiles && parkOne(busy)) st = File::open(path, create, share, out, &os);
  if (st != FileStatus::Ok) g.os_error = os;
  return st;
}

// Reopens files parked for want of handles.
int ensureOpen(OpenSet& s) {
  // The stamp comes first, so the set counts as recently used even if a reopen fails. Every
  // operation that touches a file of an open set must pass through here, since either file may
  // have been parked since the last call.
  s.last_use = ++g.use_clock;
  if (s.dat_parked) {
    if (openWithRetry(s.dat_path, platform::Create::OpenExisting,
                      s.dat_shared ? Share::Shared : Share::Exclusive, s.dat, &s) != FileStatus::Ok)
      return kCannotOpen;
    s.dat_parked = false;
  }
  if (s.idx_parked) {
    std::unique_ptr<File> f;
    if (openWithRetry(s.idx_path, platform::Create::OpenExisting,
                      s.idx_shared ? Share::Shared : Share::Exclusive, f, &s) != FileStatus::Ok)
      return kCannotOpen;
    // The new handle goes into the existing IndexFile object, because the set's trees were built
    // on a reference to it. Replacing the object itself would leave them dangling.
    s.idx->replaceFile(std::move(f));
    s.idx_parked = false;
    return s.idx->refresh(true);
  }
  return kOk;
}

// ---- data file header ----------------------------------------------------------------------

int readDataHeader(OpenSet& s) {
  std::size_t got = 0;
  s.dhdr.resize(kHeaderSize);
  // A short read counts as a bad header too, so the field accessors can rely on 128 bytes being
  // there.
  if (s.dat->read(0, s.dhdr.data(), kHeaderSize, &got) != FileStatus::Ok || got != kHeaderSize)
    return kBadHeader;
  return kOk;
}

// Shared files may have been changed by another process since we last looked.
int freshDataHeader(OpenSet& s) { return s.dat_shared || s.dhdr.empty() ? readDataHeader(s) : kOk; }

// Writes the whole cached header, not single fields. On a shared file the caller must hold the
// header lock and have read the header under it, or the counts and chain head of another process
// would be overwritten. dat_changed makes closeSet stamp the close time.
int writeDataHeader(OpenSet& s) {
  putU32(s.dhdr.data() + kWriteCount, getU32(s.dhdr.data() + kWriteCount) + 1);
  if (s.dat->write(0, s.dhdr.data(), kHeaderSize) != FileStatus::Ok) return kBadHeader;
  s.dat_changed = true;
  return kOk;
}

// Sets the update flag before the first change, when the writer asked for it.
int flagData(OpenSet& s) {
  // Goes to disk once per open set, before the change it announces, so a process that dies in
  // between leaves the mark behind and the next openSet answers kNotClosedProperly. The cached
  // header must be fresh, since all of it is written back.
  if (!g.mark_updates || s.dat_flagged) return kOk;
  s.dhdr[kUpdateFlag] = kFlagOpenChanged;
  s.dat_flagged = true;
  return writeDataHeader(s);
}

int flagIndex(OpenSet& s) {
  // The counterpart for the index file; the flag sits in the first member's header. Callers hold
  // the index header lock and have refreshed the index before they come here.
  if (!g.mark_updates || s.idx_flagged) return kOk;
  s.idx->header(0)[kUpdateFlag] = kFlagOpenChanged;
  s.idx_flagged = true;
  s.idx_changed = true;
  return s.idx->writeHeader();
}

std::uint32_t logicalEnd(const OpenSet& s) { return getU32(s.dhdr.data() + kLogicalEnd); }

// ---- header locks --------------------------------------------------------------------------

struct HeaderLock {
  File* f = nullptr;
  int rc = kOk;
  // Takes the lock only for a shared file that exists, so callers can construct it without
  // conditions and then test rc. f is set only after success, which keeps the destructor from
  // releasing a byte that was not obtained.
  explicit HeaderLock(File* file, bool shared) {
    if (file && shared) {
      rc = detail::LockHeader(*file);
      if (rc == kOk) f = file;
    }
  }
  ~HeaderLock() {
    if (f) detail::UnlockHeader(*f);
  }
  HeaderLock(const HeaderLock&) = delete;
  HeaderLock& operator=(const HeaderLock&) = delete;
};

// ---- records -------------------------------------------------------------------------------

// Reads the record at `pos`; kRecordChanged when it is not all there.
int readRecord(OpenSet& s, std::uint32_t pos, std::uint8_t* out) {
  std::size_t got = 0;
  if (s.dat->read(pos, out, s.record_length, &got) != FileStatus::Ok) return kBadHeader;
  // Fewer bytes than a whole record means that the file ends inside it. Keyed reads answer this by
  // searching again, and physical reads take it as the end of the file.
  return got == s.record_length ? kOk : kRecordChanged;
}

bool isLive(const std::uint8_t* rec) {
  return rec[0] != kDeletedMark && !(rec[0] == kInternalMark && rec[1] == kInternalMark);
}

int lockRecord(OpenSet& s, std::uint32_t pos) {
  // Nothing to do outside lock mode 2, on an exclusive file, or for a position this process
  // already holds. A position it inserted itself under lock mode 2 also counts as held, without a
  // lock byte being taken.
  if (g.lock_mode != 2 || !s.dat_shared || s.locked.count(pos) || s.insert_locked.count(pos))
    return kOk;
  // Locks go by record number, counted down from the header lock byte. The first record lies at or
  // beyond one record length, so the number is at least 1 and cannot fall on the header's own
  // byte. With length 100 the first record is at 200, which is number 2.
  std::uint32_t r = pos / s.record_length;
  if (int rc = freshDataHeader(s)) return rc;
  // Lock bytes share the file's address range with the data. Once the data reaches the byte for
  // this record the lock is refused, as the byte would lie within stored records.
  if (static_cast<std::uint64_t>(logicalEnd(s)) >= lockOffset(r)) return kLockRegionReached;
  FileStatus st = s.dat->lockByte(lockOffset(r));
  if (st == FileStatus::LockConflict) return kLocked;
  if (st != FileStatus::Ok) return kLocked;
  s.locked.insert(pos);
  return kOk;
}

// Moves the current record for all indexes of the set at once, so a caller can find a record by
// one index and go on along another. BuildRecordKey fills the key bytes even for a null key, so
// that index still has a place to continue from.
void setCurrent(OpenSet& s, std::uint32_t pos, const std::uint8_t* rec) {
  s.current = pos;
  for (auto& ix : s.indexes) {
    ix.current_key.assign(ix.def.key_length, 0);
    detail::BuildRecordKey(ix.def, rec, pos, ix.current_key.data());
  }
}

// Reads the record a key points to and checks that it still carries that key; under lock
// mode 2 it is locked first and read again, so the caller gets what it holds.
int readVerified(OpenSet& s, OpenIndex& ix, const Hit& hit, std::uint8_t* out) {
  std::vector<std::uint8_t> key(ix.def.key_length);
  // Between the index search and the data read another process may delete, reuse or rewrite the
  // record. Building the key again from the bytes just read shows all three: not live, null key,
  // or a key that differs.
  auto verify = [&]() -> int {
    int rc = readRecord(s, hit.recpos, out);
    if (rc) return rc;
    if (!isLive(out)) return kRecordChanged;
    if (!detail::BuildRecordKey(ix.def, out, hit.recpos, key.data())) return kRecordChanged;
    return std::memcmp(key.data(), hit.key.data(), key.size()) == 0 ? kOk : kRecordChanged;
  };
  int rc = verify();
  if (rc) return rc;
  if (g.lock_mode == 2 && s.dat_shared) {
    if ((rc = lockRecord(s, hit.recpos))) return rc;
    // The first check ran without the lock, so the record may have changed before the lock was
    // granted. This second read gives the caller the contents as they are under the lock.
    return verify();
  }
  return kOk;
}

// ---- keyed reads ---------------------------------------------------------------------------

enum class KeyedOp { Equal, First, Last, Next, Previous, PrefixFirst, PrefixNext };

int keyedRead(int key_number, KeyedOp op, const std::uint8_t* target, std::size_t prefix_len,
              void* record) {
  if (!g.started) return setError(kNotStarted);
  int ixno = -1;
  OpenSet* s = resolve(key_number, &ixno);
  if (!s || ixno < 0 || ixno >= static_cast<int>(s->indexes.size()))
    return setError(kBadKeyNumber, key_number);
  int rc = ensureOpen(*s);
  if (rc) return setError(rc, key_number);
  OpenIndex& ix = s->indexes[static_cast<std::size_t>(ixno)];
  // Position 0 stands for no current record; it lies in the file header, so no record can have it.
  // The prefix operations do not need a current record, as they continue from the prefix context.
  if ((op == KeyedOp::Next || op == KeyedOp::Previous) && s->current == 0)
    return setError(kNoCurrentRecord, key_number);
  std::vector<std::uint8_t> search(ix.def.key_length, 0);
  auto* out = static_cast<std::uint8_t*>(record);
  // Each round refreshes the index and searches anew, so a record that changed between index and
  // data is looked up under its present keys. After ten such rounds in a row the caller gets
  // kRecordChanged. A failed read leaves the current record as it was, though the caller's buffer
  // may have been overwritten.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if ((rc = s->idx->refresh(false))) return setError(rc, key_number);
    Hit hit;
    switch (op) {
      case KeyedOp::Equal:
        rc = ix.tree->seek(target, Seek::GreaterOrEqual, &hit);
        // The search lands on the first key not below the target, so a hit may still be a
        // different key. All key_length bytes are compared, including the position suffix of a
        // duplicates index.
        if (rc == kOk && std::memcmp(hit.key.data(), target, ix.def.key_length) != 0) rc = kNoRecord;
        break;
      case KeyedOp::First:
        rc = ix.tree->first(&hit);
        break;
      case KeyedOp::Last:
        rc = ix.tree->last(&hit);
        break;
      case KeyedOp::Next:
        // Searches from the key kept by setCurrent and not from a place in a node, so it still
        // works after nodes were split or the current record was deleted. With duplicates the
        // position suffix makes equal values distinct, and the walk visits them one by one.
        rc = ix.tree->seek(ix.current_key.data(), Seek::Greater, &hit);
        break;
      case KeyedOp::Previous:
        rc = ix.tree->seek(ix.current_key.data(), Seek::Less, &hit);
        break;
      case KeyedOp::PrefixFirst:
      case KeyedOp::PrefixNext: {
        const PrefixContext& c = g.ctx;
        if (op == KeyedOp::PrefixFirst) {
          // Padding with zero bytes gives the lowest key that can begin with the prefix. For the
          // prefix "AB" and a key length of 5 the search key is 41 42 00 00 00, and the first key
          // at or after it is the first member, if there is one.
          std::fill(search.begin(), search.end(), 0);
          std::memcpy(search.data(), target, prefix_len);
          rc = ix.tree->seek(search.data(), Seek::GreaterOrEqual, &hit);
        } else {
          rc = ix.tree->seek(c.last_key.data(), Seek::Greater, &hit);
        }
        const std::uint8_t* want = op == KeyedOp::PrefixFirst ? target : c.prefix.data();
        std::size_t len = op == KeyedOp::PrefixFirst ? prefix_len : c.prefix.size();
        // Keys with the same prefix lie together, so the first one that differs ends the set. A
        // length of 0 skips the comparison and makes the whole index the set.
        if (rc == kOk && len > 0 && std::memcmp(hit.key.data(), want, len) != 0) rc = kNoRecord;
        break;
      }
    }
    if (rc) return setError(rc, key_number);
    rc = readVerified(*s, ix, hit, out);
    if (rc == kRecordChanged) continue;
    if (rc) return setError(rc, key_number);
    setCurrent(*s, hit.recpos, out);
    // The context is bound only after a record was delivered, so a failed first read leaves the
    // earlier walk intact. last_key moves on with every successful step of the walk.
    if (op == KeyedOp::PrefixFirst) {
      g.ctx.prefix.assign(target, target + prefix_len);
      g.ctx.key_number = key_number;
    }
    if (op == KeyedOp::PrefixFirst || op == KeyedOp::PrefixNext) g.ctx.last_key = hit.key;
    return clearError();
  }
  return setError(kRecordChanged, key_number);
}

// ---- physical reads ------------------------------------------------------------------------

enum class PhysOp { First, Last, Next, Previous };

int physicalRead(OpenSet& s, PhysOp op, void* record) {
  int rc = freshDataHeader(s);
  if (rc) return setError(rc, s.number);
  if ((op == PhysOp::Next || op == PhysOp::Previous) && s.current == 0)
    return setError(kNoCurrentRecord, s.number);
  const std::uint32_t len = s.record_length;
  // Widened before adding 1, so that an end of 0xFFFFFFFF becomes 4 GiB and does not wrap to 0.
  const std::uint64_t end = static_cast<std::uint64_t>(logicalEnd(s)) + 1;  // one past the last byte
  auto* out = static_cast<std::uint8_t*>(record);
  std::int64_t pos;
  int step;
  switch (op) {
    case PhysOp::First: pos = s.first_record; step = 1; break;
    case PhysOp::Next: pos = static_cast<std::int64_t>(s.current) + len; step = 1; break;
    case PhysOp::Last:
      // Position of the last whole record. With length 100, first record 200 and logical end 499,
      // end is 500: (500 - 200) / 100 - 1 = 2, so pos = 200 + 2 * 100 = 400. A file without
      // records gives -1, which the loop condition turns away.
      pos = end >= s.first_record + len
                ? s.first_record + static_cast<std::int64_t>((end - s.first_record) / len - 1) * len
                : -1;
      step = -1;
      break;
    default: pos = static_cast<std::int64_t>(s.current) - len; step = -1; break;
  }
  // pos is signed and 64 bits wide, so stepping back from the first record simply falls below
  // first_record: 200 - 100 = 100 ends the loop. The upper test demands that the whole record lies
  // within the logical end.
  while (pos >= static_cast<std::int64_t>(s.first_record) &&
         static_cast<std::uint64_t>(pos) + len <= end) {
    auto p = static_cast<std::uint32_t>(pos);
    rc = readRecord(s, p, out);
    if (rc == kRecordChanged) break;  // a partly written last record ends the file
    if (rc) return setError(rc, s.number);
    if (out[0] == kInternalMark && out[1] == kInternalMark && step > 0) {
      // An engine-internal record: skipped by the length in its next 4 bytes.
      std::uint32_t skip = std::max<std::uint32_t>(getU32(out + 2), len);
      pos += (skip + len - 1) / len * len;
      continue;
    }
    if (isLive(out)) {
      if (g.lock_mode == 2 && s.dat_shared) {
        if ((rc = lockRecord(s, p))) return setError(rc, s.number);
        // Read again under the lock, for the same reason as in readVerified: the record may have
        // been deleted while the lock was being obtained, and then the scan moves on past it.
        if ((rc = readRecord(s, p, out))) return setError(rc, s.number);
        if (!isLive(out)) {
          pos += step * static_cast<std::int64_t>(len);
          continue;
        }
      }
      setCurrent(s, p, out);
      return clearError();
    }
    pos += step * static_cast<std::int64_t>(len);
  }
  return setError(kNoRecord, s.number);
}

int navigate(int number, PhysOp phys, KeyedOp keyed, void* record) {
  if (!g.started) return setError(kNotStarted);
  int ixno = -1;
  OpenSet* s = resolve(number, &ixno);
  if (!s) return setError(kBadFileNumber, number);
  // The same public call serves both kinds of number: an index number walks in key order, the data
  // number in physical order. No target is passed, because these operations start from an end of
  // the index or from the current key.
  if (ixno >= 0) return keyedRead(number, keyed, nullptr, 0, record);
  int rc = ensureOpen(*s);
  if (rc) return setError(rc, number);
  return physicalRead(*s, phys, record);
}

// ---- changes -------------------------------------------------------------------------------

// Takes a position for a new record under the header lock and writes the record there.
int placeRecord(OpenSet& s, const std::uint8_t* record, std::uint32_t* pos_out) {
  // Held until the function returns, so that choosing the position, writing the record and
  // updating the header are one step for other processes. Two writers could otherwise take the
  // same chain head or the same end of file.
  HeaderLock lock(s.dat.get(), s.dat_shared);
  if (lock.rc) return lock.rc;
  int rc = freshDataHeader(s);
  if (rc) return rc;
  if ((rc = flagData(s))) return rc;
  std::uint32_t head = getU32(s.dhdr.data() + kDeletedHead);
  std::uint32_t pos;
  std::uint32_t new_head = head;
  std::uint32_t new_end = logicalEnd(s);
  if (head != 0) {
    std::uint8_t five[5];
    std::size_t got = 0;
    // A chain head is accepted only on a record boundary and with the deleted mark in place, since
    // the record found there is about to be overwritten. With first record 200 and length 100, a
    // head of 350 is refused because 150 % 100 is not 0.
    if (head < s.first_record || (head - s.first_record) % s.record_length != 0 ||
        s.dat->read(head, five, 5, &got) != FileStatus::Ok || got != 5 || five[0] != kDeletedMark)
      return kChainDamaged;
    new_head = getU32(five + 1);
    pos = head;
  } else {
    // Appends after the logical end, computed in 64 bits so that a file near 4 GiB cannot wrap.
    // With length 100 and end 499 the record takes bytes 500 to 599, and its number is 5. Its last
    // byte must stay below its own lock byte.
    std::uint64_t p = static_cast<std::uint64_t>(new_end) + 1;
    std::uint64_t last = p + s.record_length - 1;
    if (last >= lockOffset(static_cast<std::uint32_t>(p / s.record_length))) return kLockRegionReached;
    pos = static_cast<std::uint32_t>(p);
    new_end = static_cast<std::uint32_t>(last);
  }
  // The record's bytes go down before the header that counts them and before any key.
  if (s.dat->write(pos, record, s.record_length) != FileStatus::Ok) return kBadHeader;
  putU32(s.dhdr.data() + kDeletedHead, new_head);
  putU32(s.dhdr.data() + kLogicalEnd, new_end);
  // The physical end is only ever raised here. When a deleted position is reused, new_end equals
  // the old logical end, and the record count is what changes besides the chain head.
  if (getU32(s.dhdr.data() + kPhysicalEnd) < new_end) putU32(s.dhdr.data() + kPhysicalEnd, new_end);
  putU32(s.dhdr.data() + kActiveCount, getU32(s.dhdr.data() + kActiveCount) + 1);
  if ((rc = writeDataHeader(s))) return rc;
  *pos_out = pos;
  return kOk;
}

// Marks a record deleted and puts it at the head of the chain.
int releaseRecord(OpenSet& s, std::uint32_t pos) {
  HeaderLock lock(s.dat.get(), s.dat_shared);
  if (lock.rc) return lock.rc;
  int rc = freshDataHeader(s);
  if (rc) return rc;
  if ((rc = flagData(s))) return rc;
  std::uint8_t five[5];
  five[0] = kDeletedMark;
  // The old head is stored in the record itself, so the chain works as a stack. Releasing 200
  // while the head is 400 writes FF 90 01 00 00 at 200 and makes 200 the head; the next insert
  // takes 200 and puts 400 back.
  putU32(five + 1, getU32(s.dhdr.data() + kDeletedHead));
  if (s.dat->write(pos, five, 5) != FileStatus::Ok) return kBadHeader;
  putU32(s.dhdr.data() + kDeletedHead, pos);
  std::uint32_t count = getU32(s.dhdr.data() + kActiveCount);
  // Stops at 0, because a count that was already too low would otherwise wrap to about four
  // billion.
  putU32(s.dhdr.data() + kActiveCount, count > 0 ? count - 1 : 0);
  return writeDataHeader(s);
}

// Common entry of the operations that need a data file number. On failure it returns nullptr with
// the reason in rc and records no error, which is left to the caller. On success both files of the
// set are open.
OpenSet* dataSet(int number, int* rc) {
  if (!g.started) {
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

// Must follow every group of tree changes, while the index header lock is still held. Setting
// idx_changed also tells closeSet to stamp the index file.
int finishIndexChange(OpenSet& s) {
  s.idx_changed = true;
  return s.idx->writeHeader();
}

// Closes a set's files, writing the close time (and clearing the update flag we set) first.
// `release_def` is false at shut-down, when a caller's definition may be gone already.
int closeSet(OpenSet& s, bool release_def = true) {
  int first_error = kOk;
  // Closing goes on after an error, so that the remaining files and locks are still dealt with;
  // the first error is the one reported.
  auto keep = [&](int rc) {
    if (rc && !first_error) first_error = rc;
  };
  for (std::uint32_t pos : s.locked) {
    if (s.dat && s.dat->unlockByte(lockOffset(pos / s.record_length)) != FileStatus::Ok)
      keep(kCannotUnlock);
  }
  s.locked.clear();
  s.insert_locked.clear();
  // Parked files are reopened because their headers may still need the stamp. Releasing the locks
  // before this is in order, as a set with locked records is not parked.
  keep(ensureOpen(s));
  auto stamp = static_cast<std::uint32_t>(std::time(nullptr));
  if (s.dat && s.dat_changed) {
    HeaderLock lock(s.dat.get(), s.dat_shared);
    // The header is read again under the lock, as another process may have added records since.
    // Stamping the cached copy would put back an old count and chain head.
    if (lock.rc == kOk && readDataHeader(s) == kOk) {
      if (s.dat_flagged) s.dhdr[kUpdateFlag] = 0;
      putU32(s.dhdr.data() + kCloseTime, stamp);
      keep(writeDataHeader(s));
    } else {
      keep(lock.rc ? lock.rc : kBadHeader);
    }
  }
  if (s.idx && s.idx->hasFile() && s.idx_changed) {
    HeaderLock lock(&s.idx->file(), s.idx_shared);
    if (lock.rc == kOk && s.idx->refresh(true) == kOk) {
      if (s.idx_flagged) s.idx->header(0)[kUpdateFlag] = 0;
      putU32(s.idx->header(0) + kCloseTime, stamp);
      keep(s.idx->writeHeader());
    } else {
      keep(lock.rc ? lock.rc : kBadHeader);
    }
  }
  for (auto& slot : g.table)
    if (slot == &s) slot = nullptr;
  if (s.def && release_def) s.def->assigned_number = -1;
  // Erasing destroys the set, so s is a dangling reference from here on. This has to stay the last
  // use of it, after the header locks above have gone out of scope and the table slots are
  // cleared.
  for (auto it = g.sets.begin(); it != g.sets.end(); ++it) {
    if (it->get() == &s) {
      g.sets.erase(it);
      break;
    }
  }
  return first_error;
}

int openSet(FileSetDefinition& def, bool create) {
  def.assigned_number = -1;
  if (!g.started) return setError(kNotStarted);
  int n = def.data_file_number;
  if (def.index_count < 0 || def.index_count > 32) return setError(kTooManyIndexes, n);
  // Callers own numbers 0 to files-1; the few above are the engine's.
  if (n < 0 || n + def.index_count >= g.files)
    return setError(kBadFileNumber, n);
  // Every number of the set must be free, not just the data file's, because the slots are filled
  // together at the end. The error names the number that is taken.
  for (int k = 0; k <= def.index_count; ++k)
    if (g.table[static_cast<std::size_t>(n + k)]) return setError(kFileNumberInUse, n + k);
  int rc = detail::CheckDefinition(def);
  if (rc) return setError(rc, n);

  auto s = std::make_unique<OpenSet>();
  // The set keeps the caller's address, so the definition must stay in place until CloseFileSet.
  // That function also compares this address to recognise its owner.
  s->def = &def;
  s->number = n;
  s->dat_path = std::string(def.file_name) + ".dat";
  s->idx_path = std::string(def.file_name) + ".idx";
  s->dat_shared = def.data_mode & kModeShared;
  s->dat_permanent = def.data_mode & kModePermanent;
  s->idx_shared = def.index_mode & kModeShared;
  s->idx_permanent = def.index_mode & kModePermanent;
  s->record_length = def.record_length;
  s->first_record = firstRecordPosition(def.record_length);
  s->last_use = ++g.use_clock;

  auto create_mode = create ? platform::Create::CreateNew : platform::Create::OpenExisting;
  // Both names are checked before either file is created. Otherwise an existing index file would
  // be noticed only after a new data file had been made beside it.
  if (create && (platform::fileExists(s->dat_path) ||
                 (def.index_count > 0 && platform::fileExists(s->idx_path))))
    return setError(kFileExists, n);
  FileStatus st = openWithRetry(s->dat_path, create_mode, s->dat_shared ? Share::Shared : Share::Exclusive,
                                s->dat, s.get());
  if (st != FileStatus::Ok) return setError(fromOpenStatus(st), n);

  if (create) {
    // The header block is padded up to the first record. Length 100 gives 200 bytes and an end of
    // 199; length 300 gives 300 bytes and an end of 299. The first insert then lands at end + 1,
    // exactly on first_record.
    std::vector<std::uint8_t> head(s->first_record, 0);
    putU32(head.data() + kPhysicalEnd, s->first_record - 1);
    putU32(head.data() + kLogicalEnd, s->first_record - 1);
    putU16(head.data() + kVersionField, kVersion);
    putU16(head.data() + kRecordLength, def.record_length);
    putU16(head.data() + kExtent, def.data_extent);
    putU16(head.data() + kFileMode, def.data_mode);
    putU16(head.data() + kFileType, kFixedData);
    if (s->dat->write(0, head.data(), head.size()) != FileStatus::Ok) {
      s->dat.reset();
      platform::removeFile(s->dat_path);
      return setError(kCannotOpen, n);
    }
  }
  // A newly created file passes through the same read and checks as an existing one, which also
  // fills the cached header that later calls use.
  if ((rc = readDataHeader(*s))) return setError(rc, n);
  const std::uint8_t* h = s->dhdr.data();
  if (getU16(h + kVersionField) != kVersion) return setError(kBadVersion, n);
  if (getU16(h + kFileType) != kFixedData || getU16(h + kContainer) != 0) return setError(kWrongFileKind, n);
  if (getU16(h + kRecordLength) != def.record_length) return setError(kBadHeader, n);
  if (h[kUpdateFlag] != 0) return setError(kNotClosedProperly, n);
  // An empty file has an end of first_record - 1 and just passes. An end of 0xFFFFFFFF wraps to 0
  // in this sum and is refused as well.
  if (getU32(h + kLogicalEnd) + 1 < s->first_record) return setError(kBadHeader, n);

  if (def.index_count > 0) {
    std::unique_ptr<File> f;
    st = openWithRetry(s->idx_path, create_mode, s->idx_shared ? Share::Shared : Share::Exclusive, f, s.get());
    if (st != FileStatus::Ok) {
      // The data file was made a moment ago and is still empty; without its index file it would
      // block the next attempt with kFileExists.
      if (create) {
        s->dat.reset();
        platform::removeFile(s->dat_path);
      }
      return setError(fromOpenStatus(st), n);
    }
    if (create) {
      std::vector<IndexFile::MemberSpec> members;
      for (int k = 0; k < def.index_count; ++k) {
        const IndexDefinition& d = def.indexes[k];
        members.push_back({d.key_length, d.key_type, d.duplicates, d.empty_char});
      }
      rc = IndexFile::writeNewHeaders(*f, members, static_cast<std::uint16_t>(g.max_node_size),
                                      def.index_extent, def.index_mode);
      if (rc) return setError(rc, n);
    }
    s->idx = std::make_unique<IndexFile>(std::move(f), s->idx_path);
    if ((rc = s->idx->load(g.max_node_size))) return setError(rc, n);
    if (s->idx->members() != def.index_count) return setError(kIndexCountMismatch, n);
    for (int k = 0; k < def.index_count; ++k) {
      const IndexDefinition& d = def.indexes[k];
      const std::uint8_t* mh = s->idx->header(k);
      // Length and duplicates setting decide the slot layout, so they must agree with the file.
      // The segments and the null key rule are not compared here, and come from the caller's
      // definition.
      if (getU16(mh + kKeyLength) != d.key_length || mh[kDuplicates] != d.duplicates)
        return setError(kIndexDefinitionMismatch, n);
      OpenIndex ix;
      ix.def = d;
      // The tree refers to the IndexFile, which the set owns through a pointer. Moving the
      // OpenIndex or the set's pointer therefore does not move the object the tree uses.
      ix.tree = std::make_unique<BTree>(*s->idx, k, d.key_length, d.duplicates != 0);
      s->indexes.push_back(std::move(ix));
    }
  }
  // Registration comes after the last check that can fail. On every earlier return s goes out of
  // scope and its files close with it, with no slot pointing to them.
  for (int k = 0; k <= def.index_count; ++k) g.table[static_cast<std::size_t>(n + k)] = s.get();
  def.assigned_number = static_cast<std::int16_t>(n);
  g.sets.push_back(std::move(s));
  return clearError();
}

}  // namespace

// ---- helpers shared with the rebuild and the check ---------------------------------------------

namespace detail {

bool ConvertKey(const IndexDefinition& def, std::uint8_t* key) {
  std::size_t at = 0;
  for (int i = 0; i < def.segment_count; ++i) {
    const KeySegment& seg = def.segments[i];
    if (seg.mode == 2) {
      for (std::size_t j = 0; j < seg.length; ++j) {
        // Converts ASCII letters alone, whatever the locale: 'q' (0x71) becomes 'Q' (0x51), and
        // bytes outside a to z stay as they are. Stored keys and search keys both pass through
        // here, which is what makes them comparable.
        std::uint8_t c = key[at + j];
        if (c >= 'a' && c <= 'z') key[at + j] = static_cast<std::uint8_t>(c - 'a' + 'A');
      }
    } else if (seg.mode != 0) {
      return false;
    }
    at += seg.length;
  }
  return true;
}

bool BuildRecordKey(const IndexDefinition& def, const std::uint8_t* record, std::uint32_t recpos,
                    std::uint8_t* out) {
  std::size_t at = 0;
  bool empty = true;
  for (int i = 0; i < def.segment_count; ++i) {
    const KeySegment& seg = def.segments[i];
    // Tests the raw record bytes, before conversion. One byte other than empty_char in any segment
    // is enough to make the key count as not empty.
    for (std::size_t j = 0; j < seg.length; ++j)
      if (record[seg.offset + j] != def.empty_char) empty = false;
    std::memcpy(out + at, record + seg.offset, seg.length);
    at += seg.length;
  }
  ConvertKey(def, out);
  // at now equals the length of the value part. Position 1200 (0x4B0) is appended as 00 00 04 B0,
  // so that byte order is also numeric order among equal values.
  if (def.duplicates) putU32BE(out + at, recpos);
  // The null result needs both the index's null_key setting and an all-empty key. Without the
  // setting, a key of nothing but empty characters is entered like any other.
  return !(def.null_key && empty);
}

int CheckDefinition(const FileSetDefinition& def) {
  if (def.index_count > 32) return kTooManyIndexes;
  if (def.record_length == 0) return kBadHeader;
  for (int k = 0; k < def.index_count; ++k) {
    const IndexDefinition& d = def.indexes[k];
    if (d.segment_count < 1 || d.segment_count > 12) return kBadKeyLength;
    unsigned sum = 0;
    for (int i = 0; i < d.segment_count; ++i) {
      const KeySegment& seg = d.segments[i];
      if (seg.mode != 0 && seg.mode != 2) return kUnknownSegmentMode;
      if (seg.offset + seg.length > def.record_length) return kBadKeyLength;
      sum += seg.length;
    }
    // The position suffix counts toward the key length: segments of 10 and 4 bytes with duplicates
    // need a key_length of 18. A stated length that differs is refused, because the other
    // functions size their buffers by it.
    if (d.duplicates) sum += 4;
    if (sum != d.key_length || d.key_length == 0 || d.key_length >= 256) return kBadKeyLength;
  }
  return kOk;
}

int LockHeader(platform::File& f) {
  // Waits for another process for up to 3000 * 50 ms, about 150 seconds, and blocks the caller
  // meanwhile. Only a conflict is worth waiting for; another status ends the attempt at once.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    FileStatus st = f.lockByte(kHeaderLockOffset);
    if (st == FileStatus::Ok) return kOk;
    if (st != FileStatus::LockConflict) return kLocked;
    platform::sleepMilliseconds(50);
  }
  return kLocked;
}

void UnlockHeader(platform::File& f) { f.unlockByte(kHeaderLockOffset); }

// Destroys the sets directly instead of going through closeSet, which would unlock bytes and write
// headers.
void AbandonEngineAfterFork() { g = Engine{}; }

std::uint32_t MaxNodeSize() { return g.max_node_size; }
bool EngineStarted() { return g.started; }

}  // namespace detail

// ---- operations ------------------------------------------------------------------------------

int InitISAM(int index_buffers, int files, int node_sectors) {
  (void)index_buffers;
  if (g.started) return setError(kAlreadyStarted);
  if (files < 0) return setError(kBadFileCount);
  // The larger limit is tested first, so more than 1024 files gives one code and 1022 to 1024
  // gives the other. At 1021 files the table with its 3 extra slots has 1024 entries.
  if (files > 1024) return setError(kTooManyFiles104);
  if (files > 1021) return setError(kTooManyFiles182);
  if (node_sectors <= 0 || node_sectors > 512) return setError(kOutOfMemory83);
  g = Engine{};
  g.started = true;
  g.files = files;
  g.max_node_size = static_cast<std::uint32_t>(node_sectors) * 128;
  g.table.assign(static_cast<std::size_t>(files) + 3, nullptr);
  return clearError();
}

int ShutISAM() {
  if (!g.started) return setError(kNotStarted);
  int first_error = kOk;
  // closeSet removes the set from g.sets even when it reports an error, so the loop comes to an
  // end. The first error is returned to the caller but not kept, as the reset below clears the
  // error state.
  while (!g.sets.empty()) {
    int rc = closeSet(*g.sets.back(), false);
    if (rc && !first_error) first_error = rc;
  }
  g = Engine{};
  return first_error;
}

// A failed open leaves nothing open: the set is registered only once every check passed.
int OpenFileSet(FileSetDefinition& def) { return openSet(def, false); }

int CreateFileSet(FileSetDefinition& def) { return openSet(def, true); }

int CloseFileSet(FileSetDefinition& def) {
  if (!g.started) return setError(kNotStarted);
  int n = def.assigned_number >= 0 ? def.assigned_number : def.data_file_number;
  int ixno = -1;
  OpenSet* s = resolve(n, &ixno);
  // Closing a definition that is not open succeeds. The address comparison keeps this call from
  // closing another set that meanwhile uses the same number.
  if (!s || s->def != &def || ixno >= 0) {
    def.assigned_number = -1;
    return clearError();
  }
  int rc = closeSet(*s);
  return rc ? setError(rc, n) : clearError();
}

int BuildSearchKey(int key_number, void* target) {
  if (!g.started) return setError(kNotStarted);
  int ixno = -1;
  OpenSet* s = resolve(key_number, &ixno);
  if (!s || ixno < 0 || ixno >= static_cast<int>(s->indexes.size()))
    return setError(kBadKeyNumber, key_number);
  const IndexDefinition& d = s->indexes[static_cast<std::size_t>(ixno)].def;
  auto* t = static_cast<std::uint8_t*>(target);
  if (!detail::ConvertKey(d, t)) return setError(kUnknownSegmentMode, key_number);
  // A zero suffix sorts before every stored position, so a search for the first key at or after
  // the target begins at the first record with this value. The caller's buffer must have room for
  // the full key length, suffix included.
  if (d.duplicates) std::memset(t + detail::ValueLength(d), 0, 4);
  return clearError();
}

int FindEqual(int key_number, const void* target, void* record) {
  return keyedRead(key_number, KeyedOp::Equal, static_cast<const std::uint8_t*>(target), 0, record);
}
int FindFirst(int number, void* record) { return navigate(number, PhysOp::First, KeyedOp::First, record); }
int FindLast(int number, void* record) { return navigate(number, PhysOp::Last, KeyedOp::Last, record); }
int FindNext(int number, void* record) { return navigate(number, PhysOp::Next, KeyedOp::Next, record); }
int FindPrevious(int number, void* record) {
  return navigate(number, PhysOp::Previous, KeyedOp::Previous, record);
}

int SelectPrefixSet(int set_number) {
  if (!g.started) return setError(kNotStarted);
  if (g.have_selected && g.selected == set_number) return clearError();
  // Contexts are copied in and out by number, so several prefix walks can be interleaved, each
  // keeping its place. A context used before the first selection has no number to be saved under
  // and is replaced.
  if (g.have_selected) g.saved[g.selected] = g.ctx;
  auto it = g.saved.find(set_number);
  g.ctx = it != g.saved.end() ? it->second : PrefixContext{};
  g.have_selected = true;
  g.selected = set_number;
  return clearError();
}

int FirstInPrefixSet(int key_number, const void* target, void* record, int significant_length) {
  if (!g.started) return setError(kNotStarted);
  int ixno = -1;
  OpenSet* s = resolve(key_number, &ixno);
  if (!s || ixno < 0 || ixno >= static_cast<int>(s->indexes.size()))
    return setError(kBadKeyNumber, key_number);
  int key_length = s->indexes[static_cast<std::size_t>(ixno)].def.key_length;
  // Limits the length to what the key holds: with a key length of 12, a length of 40 becomes 12
  // and -1 becomes 0, which selects the whole index.
  std::size_t len = static_cast<std::size_t>(std::clamp(significant_length, 0, key_length));
  return keyedRead(key_number, KeyedOp::PrefixFirst, static_cast<const std::uint8_t*>(target), len,
                   record);
}

int NextInPrefixSet(int key_number, void* record) {
  if (!g.started) return setError(kNotStarted);
  // The context's saved key has the length and layout of the index that started the walk, so it
  // cannot be used with another one. A fresh context carries -1 and is refused here too.
  if (g.ctx.key_number != key_number) return setError(kWrongPrefixKey, key_number);
  return keyedRead(key_number, KeyedOp::PrefixNext, nullptr, 0, record);
}

int SetLockMode(int mode) {
  if (!g.started) return setError(kNotStarted);
  if (mode == 2) {
    // Mode 2 can be entered only while no record lock is held. Any other value releases all locks
    // in all sets and turns locking off, even if a release fails.
    for (auto& s : g.sets)
      if (!s->locked.empty()) return setError(kLockModeBusy);
    g.lock_mode = 2;
    return clearError();
  }
  int rc = kOk;
  for (auto& s : g.sets) {
    for (std::uint32_t pos : s->locked)
      if (!s->dat || s->dat->unlockByte(lockOffset(pos / s->record_length)) != FileStatus::Ok)
        rc = kCannotUnlock;
    s->locked.clear();
    s->insert_locked.clear();
  }
  g.lock_mode = 0;
  return rc ? setError(rc) : clearError();
}

int InsertRecord(int data_file_number, const void* record) {
  int rc = kOk;
  OpenSet* s = dataSet(data_file_number, &rc);
  if (!s) return setError(rc, data_file_number);
  const auto* rec = static_cast<const std::uint8_t*>(record);
  if (!isLive(rec)) return setError(kInvalidRecord, data_file_number);

  // Index header first, data header second: insert, rewrite and delete keep this order, so two
  // processes cannot each hold one lock and wait for the other's. It is held to the end of the
  // call.
  HeaderLock ilock(s->idx ? &s->idx->file() : nullptr, s->idx_shared);
  if (ilock.rc) return setError(ilock.rc, data_file_number);
  std::vector<std::vector<std::uint8_t>> keys(s->indexes.size());
  if (s->idx) {
    if ((rc = s->idx->refresh(false))) return setError(rc, data_file_number);
    // Refuse before anything is written: under the index header lock nobody can add the
    // same key between this check and our insert.
    for (std::size_t k = 0; k < s->indexes.size(); ++k) {
      OpenIndex& ix = s->indexes[k];
      keys[k].assign(ix.def.key_length, 0);
      // The position is not known yet, so 0 stands in for it; the suffix is filled in after
      // placeRecord. An emptied vector marks a null key for the insert and undo loops below.
      if (!detail::BuildRecordKey(ix.def, rec, 0, keys[k].data())) {
        keys[k].clear();
        continue;
      }
      // With duplicates the position suffix makes each key unique, so there is nothing to collide
      // with.
      if (ix.def.duplicates) continue;
      Hit hit;
      rc = ix.tree->seek(keys[k].data(), Seek::GreaterOrEqual, &hit);
      if (rc == kOk && std::memcmp(hit.key.data(), keys[k].data(), ix.def.key_length) == 0)
        return setError(kDuplicateKey, data_file_number + 1 + static_cast<int>(k));
      if (rc != kOk && rc != kNoRecord) return setError(rc, data_file_number + 1 + static_cast<int>(k));
    }
  }
  std::uint32_t pos = 0;
  if ((rc = placeRecord(*s, rec, &pos))) return setError(rc, data_file_number);
  if (s->idx) {
    // The record is on disk before its first key, so a reader that follows a key finds the record
    // there. A failure to set the flag leaves done at 0 and takes the same undo path with no keys
    // to remove.
    rc = flagIndex(*s);
    std::size_t done = 0;
    for (; rc == kOk && done < s->indexes.size(); ++done) {
      OpenIndex& ix = s->indexes[done];
      if (keys[done].empty()) continue;
      if (ix.def.duplicates) putU32BE(keys[done].data() + ix.def.key_length - 4, pos);
      rc = ix.tree->insert(keys[done].data(), pos);
      if (rc) break;
    }
    if (rc) {
      // Take back what went in, then give the position back to the chain.
      bool undo_ok = true;
      // done is the index whose insert failed, so only those before it are taken out again. The
      // keys go before the position returns to the chain, or a later record could be placed under
      // them.
      for (std::size_t k = 0; k < done; ++k)
        if (!keys[k].empty() && s->indexes[k].tree->remove(keys[k].data(), pos) != kOk) undo_ok = false;
      if (finishIndexChange(*s) != kOk) undo_ok = false;
      if (releaseRecord(*s, pos) != kOk) undo_ok = false;
      return setError(undo_ok ? rc : kUndoFailed, data_file_number);
    }
    if ((rc = finishIndexChange(*s))) return setError(rc, data_file_number);
  }
  setCurrent(*s, pos, rec);
  if (g.lock_mode == 2) s->insert_locked.insert(pos);
  return clearError();
}

int RewriteCurrent(int data_file_number, const void* record) {
  int rc = kOk;
  OpenSet* s = dataSet(data_file_number, &rc);
  if (!s) return setError(rc, data_file_number);
  if (s->current == 0) return setError(kNoCurrentRecord, data_file_number);
  const auto* rec = static_cast<const std::uint8_t*>(record);
  if (!isLive(rec)) return setError(kInvalidRecord, data_file_number);
  const std::uint32_t pos = s->current;

  HeaderLock ilock(s->idx ? &s->idx->file() : nullptr, s->idx_shared);
  if (ilock.rc) return setError(ilock.rc, data_file_number);
  if (s->idx && (rc = s->idx->refresh(false))) return setError(rc, data_file_number);
  if ((rc = freshDataHeader(*s))) return setError(rc, data_file_number);
  std::vector<std::uint8_t> old(s->record_length);
  if ((rc = readRecord(*s, pos, old.data()))) return setError(rc, data_file_number);
  if (!isLive(old.data())) return setError(kRecordChanged, data_file_number);

  struct Change {
    std::vector<std::uint8_t> old_key, new_key;
    bool old_null, new_null, changed;
  };
  std::vector<Change> changes(s->indexes.size());
  for (std::size_t k = 0; k < s->indexes.size(); ++k) {
    OpenIndex& ix = s->indexes[k];
    Change& c = changes[k];
    c.old_key.assign(ix.def.key_length, 0);
    c.new_key.assign(ix.def.key_length, 0);
    // Both keys are built with the same position, so on a duplicates index they differ only if the
    // value does. The old key comes from the record as read now, not from what the caller last
    // saw.
    c.old_null = !detail::BuildRecordKey(ix.def, old.data(), pos, c.old_key.data());
    c.new_null = !detail::BuildRecordKey(ix.def, rec, pos, c.new_key.data());
    c.changed = c.old_null != c.new_null || c.old_key != c.new_key;
    if (c.changed && !c.new_null && !ix.def.duplicates) {
      Hit hit;
      rc = ix.tree->seek(c.new_key.data(), Seek::GreaterOrEqual, &hit);
      // An equal key that belongs to this very record is no clash; the position tells the two
      // cases apart. All indexes are checked before anything is written.
      if (rc == kOk && hit.key == c.new_key && hit.recpos != pos)
        return setError(kDuplicateKey, data_file_number + 1 + static_cast<int>(k));
      if (rc != kOk && rc != kNoRecord) return setError(rc, data_file_number);
    }
  }
  {
    // In place: the header does not change, so only a writer that marks its updates flags it.
    HeaderLock dlock(s->dat.get(), s->dat_shared && g.mark_updates && !s->dat_flagged);
    if (dlock.rc) return setError(dlock.rc, data_file_number);
    if (g.mark_updates && !s->dat_flagged) {
      if ((rc = freshDataHeader(*s)) || (rc = flagData(*s))) return setError(rc, data_file_number);
    }
    if (s->dat->write(pos, rec, s->record_length) != FileStatus::Ok) return setError(kBadHeader, data_file_number);
  }
  bool any = std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.changed; });
  if (any) {
    if ((rc = flagIndex(*s))) return setError(rc, data_file_number);
    std::size_t k = 0;
    for (; k < changes.size(); ++k) {
      Change& c = changes[k];
      if (!c.changed) continue;
      BTree& t = *s->indexes[k].tree;
      // The new key goes in before the old one comes out, so a failed insert leaves this index
      // with its old entry. An old key that is already missing is tolerated, as the wanted state
      // is reached.
      if (!c.new_null && (rc = t.insert(c.new_key.data(), pos))) break;
      if (!c.old_null && (rc = t.remove(c.old_key.data(), pos)) && rc != kNoRecord) break;
      rc = kOk;
    }
    if (rc) {
      bool undo_ok = s->dat->write(pos, old.data(), s->record_length) == FileStatus::Ok;
      // Includes index k itself, which may have its new key but still its old one, or neither
      // change. The results of removing new keys are therefore ignored, and a duplicate on putting
      // an old key back means that it had never left.
      for (std::size_t j = 0; j <= k && j < changes.size(); ++j) {
        Change& c = changes[j];
        if (!c.changed) continue;
        BTree& t = *s->indexes[j].tree;
        if (!c.new_null) t.remove(c.new_key.data(), pos);
        if (!c.old_null) {
          int r = t.insert(c.old_key.data(), pos);
          if (r != kOk && r != kDuplicateKey) undo_ok = false;
        }
      }
      finishIndexChange(*s);
      return setError(undo_ok ? rc : kUndoFailed, data_file_number);
    }
    if ((rc = finishIndexChange(*s))) return setError(rc, data_file_number);
  }
  // Refreshes the keys held for every index, so FindNext continues from the record's new place in
  // key order.
  setCurrent(*s, pos, rec);
  return clearError();
}

int DeleteCurrent(int data_file_number) {
  int rc = kOk;
  OpenSet* s = dataSet(data_file_number, &rc);
  if (!s) return setError(rc, data_file_number);
  if (s->current == 0) return setError(kNoCurrentRecord, data_file_number);
  const std::uint32_t pos = s->current;
  HeaderLock ilock(s->idx ? &s->idx->file() : nullptr, s->idx_shared);
  if (ilock.rc) return setError(ilock.rc, data_file_number);
  if (s->idx && (rc = s->idx->refresh(false))) return setError(rc, data_file_number);
  if ((rc = freshDataHeader(*s))) return setError(rc, data_file_number);
  std::vector<std::uint8_t> rec(s->record_length);
  if ((rc = readRecord(*s, pos, rec.data()))) return setError(rc, data_file_number);
  // Catches a second delete of the same record, since the current position is kept after a delete.
  if (!isLive(rec.data())) return setError(kRecordChanged, data_file_number);
  if (s->idx) {
    if ((rc = flagIndex(*s))) return setError(rc, data_file_number);
    std::vector<std::uint8_t> key;
    // Keys are removed before the position is released. In the other order an insert could reuse
    // the position while old keys still pointed to it. They are built from the record on disk,
    // whatever the caller's buffer holds.
    for (auto& ix : s->indexes) {
      key.assign(ix.def.key_length, 0);
      if (!detail::BuildRecordKey(ix.def, rec.data(), pos, key.data())) continue;
      rc = ix.tree->remove(key.data(), pos);
      // A key already missing is the index's damage, not a reason to keep the record.
      if (rc && rc != kNoRecord) {
        finishIndexChange(*s);
        return setError(rc, data_file_number);
      }
    }
    if ((rc = finishIndexChange(*s))) return setError(rc, data_file_number);
  }
  if ((rc = releaseRecord(*s, pos))) return setError(rc, data_file_number);
  // The current position and its keys stay as they are, so FindNext and FindPrevious go on from
  // where the deleted record was.
  return clearError();
}

long ActiveRecordCount(int data_file_number) {
  int rc = kOk;
  OpenSet* s = dataSet(data_file_number, &rc);
  if (!s) {
    setError(rc, data_file_number);
    return 0;
  }
  // Reads the count kept in the header and does not scan the file. A result of 0 can also mean
  // failure; LastISAMError tells the two apart.
  if ((rc = freshDataHeader(*s))) {
    setError(rc, data_file_number);
    return 0;
  }
  clearError();
  return static_cast<long>(getU32(s->dhdr.data() + kActiveCount));
}

int LastISAMError() { return g.isam_error; }
int LastFileError() { return g.file_error; }
int LastOsError() { return g.os_error; }
int LastErrorFileNumber() { return g.error_file; }

std::uint32_t CurrentRecordPosition(int data_file_number) {
  int ixno = -1;
  OpenSet* s = resolve(data_file_number, &ixno);
  // An index number of the set works as well, as all its slots lead to the same set. The result is
  // 0 when nothing is open there or no record is current, and the error state is not touched.
  return s ? s->current : 0;
}

// Takes effect at the next change of each set. InitISAM and ShutISAM reset it, so it must be
// called after start-up; a flag already written is still cleared at close when this is turned off.
void SetMarkUpdates(bool on) { g.mark_updates = on; }

}  // namespace halv::store
