// Record reads and writes: insert, rewrite and delete with their keys, and counts. A change
// writes the data file first (the record, then the header that counts it), then the keys.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/isam_internal.h"

namespace halv::store {
using namespace fmt;
using platform::FileStatus;

namespace detail {

// Reads the record at `pos`; kRecordChanged when it is not all there.
int readRecord(OpenSet& s, std::uint32_t pos, std::uint8_t* out, RecordRead how) {
  std::size_t got = 0;
  platform::File& f = *s.dat.handle;
  FileStatus st = how == RecordRead::Scattered ? f.readScattered(pos, out, s.record_length, &got)
                                               : f.read(pos, out, s.record_length, &got);
  if (st != FileStatus::Ok) return kFileIoFailed;
  return got == s.record_length ? kOk : kRecordChanged;
}

bool isLive(const OpenSet& s, const std::uint8_t* record) {
  return isLiveRecord(record, s.record_length);
}

void setCurrent(OpenSet& s, std::uint32_t pos, const std::uint8_t* rec) {
  s.current = pos;
  for (auto& ix : s.indexes) {
    ix.current_key.assign(ix.def.key_length, 0);
    BuildRecordKey(ix.def, rec, pos, ix.current_key.data());
  }
}

namespace {

// ---- placing and releasing records -------------------------------------------------------

// Takes a position for a new record under the header lock and writes the record there.
int placeRecord(OpenSet& s, const std::uint8_t* record, std::uint32_t* pos_out) {
  HeaderLock lock(s.dat);
  if (lock.rc) return lock.rc;
  int rc = freshDataHeader(s);
  if (rc) return rc;
  if ((rc = flagFile(s, s.dat))) return rc;
  std::uint32_t head = getU32(s.data_header.data() + kDeletedHead);
  std::uint32_t pos;
  std::uint32_t new_head = head;
  std::uint32_t new_end = logicalEnd(s);
  if (head != 0) {
    std::uint8_t prefix[kDeletedPrefixSize];
    std::size_t got = 0;
    // The head must be a whole record before the logical end: a position from the file is
    // never trusted to say where a record may be written.
    if (head < s.first_record || (head - s.first_record) % s.record_length != 0 ||
        static_cast<std::uint64_t>(head) + s.record_length - 1 > new_end)
      return kChainDamaged;
    if (s.dat.handle->read(head, prefix, sizeof prefix, &got) != FileStatus::Ok)
      return kFileIoFailed;
    if (got != sizeof prefix || !isDeletedRecord(prefix)) return kChainDamaged;
    new_head = getU32(prefix + kDeletedLink);
    pos = head;
  } else {
    std::uint64_t p = static_cast<std::uint64_t>(new_end) + 1;
    std::uint64_t last = p + s.record_length - 1;
    if (last >= lockOffset(static_cast<std::uint32_t>(p / s.record_length)))
      return kLockRegionReached;
    pos = static_cast<std::uint32_t>(p);
    new_end = static_cast<std::uint32_t>(last);
  }
  // The record's bytes go down before the header that counts them and before any key.
  if (s.dat.handle->write(pos, record, s.record_length) != FileStatus::Ok) return kFileIoFailed;
  putU32(s.data_header.data() + kDeletedHead, new_head);
  putU32(s.data_header.data() + kLogicalEnd, new_end);
  if (getU32(s.data_header.data() + kPhysicalEnd) < new_end)
    putU32(s.data_header.data() + kPhysicalEnd, new_end);
  putU32(s.data_header.data() + kActiveCount, getU32(s.data_header.data() + kActiveCount) + 1);
  if ((rc = writeHeader(s, s.dat))) return rc;
  *pos_out = pos;
  return kOk;
}

// Marks a record deleted and puts it at the head of the chain.
int releaseRecord(OpenSet& s, std::uint32_t pos) {
  HeaderLock lock(s.dat);
  if (lock.rc) return lock.rc;
  int rc = freshDataHeader(s);
  if (rc) return rc;
  if ((rc = flagFile(s, s.dat))) return rc;
  std::uint8_t prefix[kDeletedPrefixSize];
  prefix[0] = kDeletedMark;
  putU32(prefix + kDeletedLink, getU32(s.data_header.data() + kDeletedHead));
  if (s.dat.handle->write(pos, prefix, sizeof prefix) != FileStatus::Ok) return kFileIoFailed;
  putU32(s.data_header.data() + kDeletedHead, pos);
  std::uint32_t count = getU32(s.data_header.data() + kActiveCount);
  putU32(s.data_header.data() + kActiveCount, count > 0 ? count - 1 : 0);
  return writeHeader(s, s.dat);
}

// The start of a change to the record at `pos`, under the index header lock the caller holds:
// fresh headers, then the record as it is now, which must still be live (else 160).
int readForChange(OpenSet& s, std::uint32_t pos, std::vector<std::uint8_t>& out) {
  int rc = s.index_file ? s.index_file->refresh(false) : kOk;
  if (rc || (rc = freshDataHeader(s))) return rc;
  out.resize(s.record_length);
  if ((rc = readRecord(s, pos, out.data()))) return rc;
  return isLive(s, out.data()) ? kOk : kRecordChanged;
}

}  // namespace
}  // namespace detail

// ---- operations ------------------------------------------------------------------------------

using namespace detail;

int InsertRecord(int data_file_number, const void* record) {
  int rc = kOk;
  OpenSet* s = dataSet(data_file_number, &rc);
  if (!s) return setError(rc, data_file_number);
  const auto* rec = static_cast<const std::uint8_t*>(record);
  if (!isLive(*s, rec)) return setError(kInvalidRecord, data_file_number);

  HeaderLock ilock(s->idx);
  if (ilock.rc) return setError(ilock.rc, data_file_number);
  std::vector<std::vector<std::uint8_t>> keys(s->indexes.size());
  if (s->index_file) {
    if ((rc = s->index_file->refresh(false))) return setError(rc, data_file_number);
    // Refuse before anything is written: under the index header lock nobody can add the
    // same key between this check and our insert.
    for (std::size_t k = 0; k < s->indexes.size(); ++k) {
      OpenIndex& ix = s->indexes[k];
      keys[k].assign(ix.def.key_length, 0);
      if (!BuildRecordKey(ix.def, rec, 0, keys[k].data())) {
        keys[k].clear();
        continue;
      }
      if (ix.def.duplicates) continue;
      Hit hit;
      rc = ix.tree->seek(keys[k].data(), Seek::GreaterOrEqual, &hit);
      if (rc == kOk && std::memcmp(hit.key.data(), keys[k].data(), ix.def.key_length) == 0)
        return setError(kDuplicateKey, data_file_number + 1 + static_cast<int>(k));
      if (rc != kOk && rc != kNoRecord)
        return setError(rc, data_file_number + 1 + static_cast<int>(k));
    }
  }
  std::uint32_t pos = 0;
  if ((rc = placeRecord(*s, rec, &pos))) return setError(rc, data_file_number);
  if (s->index_file) {
    rc = flagFile(*s, s->idx);
    std::size_t done = 0;
    for (; rc == kOk && done < s->indexes.size(); ++done) {
      OpenIndex& ix = s->indexes[done];
      if (keys[done].empty()) continue;
      if (ix.def.duplicates) putU32BE(keys[done].data() + ix.def.key_length - kPositionSize, pos);
      rc = ix.tree->insert(keys[done].data(), pos);
      if (rc) break;
    }
    if (rc) {
      // Take back what went in, then give the position back to the chain.
      bool undo_ok = true;
      for (std::size_t k = 0; k < done; ++k)
        if (!keys[k].empty() && s->indexes[k].tree->remove(keys[k].data(), pos) != kOk)
          undo_ok = false;
      if (writeHeader(*s, s->idx) != kOk) undo_ok = false;
      if (releaseRecord(*s, pos) != kOk) undo_ok = false;
      return setError(undo_ok ? rc : kUndoFailed, data_file_number);
    }
    if ((rc = writeHeader(*s, s->idx))) return setError(rc, data_file_number);
  }
  setCurrent(*s, pos, rec);
  if (engine.lock_mode == 2) s->insert_locked.insert(pos);
  return clearError();
}

int RewriteCurrent(int data_file_number, const void* record) {
  int rc = kOk;
  OpenSet* s = dataSet(data_file_number, &rc);
  if (!s) return setError(rc, data_file_number);
  if (s->current == 0) return setError(kNoCurrentRecord, data_file_number);
  const auto* rec = static_cast<const std::uint8_t*>(record);
  if (!isLive(*s, rec)) return setError(kInvalidRecord, data_file_number);
  const std::uint32_t pos = s->current;

  HeaderLock ilock(s->idx);
  if (ilock.rc) return setError(ilock.rc, data_file_number);
  std::vector<std::uint8_t> old;
  if ((rc = readForChange(*s, pos, old))) return setError(rc, data_file_number);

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
    c.old_null = !BuildRecordKey(ix.def, old.data(), pos, c.old_key.data());
    c.new_null = !BuildRecordKey(ix.def, rec, pos, c.new_key.data());
    c.changed = c.old_null != c.new_null || c.old_key != c.new_key;
    if (c.changed && !c.new_null && !ix.def.duplicates) {
      Hit hit;
      rc = ix.tree->seek(c.new_key.data(), Seek::GreaterOrEqual, &hit);
      if (rc == kOk && hit.key == c.new_key && hit.recpos != pos)
        return setError(kDuplicateKey, data_file_number + 1 + static_cast<int>(k));
      if (rc != kOk && rc != kNoRecord) return setError(rc, data_file_number);
    }
  }
  {
    // In place: the header does not change, so only a writer that marks its updates flags it.
    HeaderLock dlock(s->dat, engine.mark_updates && !s->dat.flagged);
    if (dlock.rc) return setError(dlock.rc, data_file_number);
    if (engine.mark_updates && !s->dat.flagged) {
      if ((rc = freshDataHeader(*s)) || (rc = flagFile(*s, s->dat)))
        return setError(rc, data_file_number);
    }
    if (s->dat.handle->write(pos, rec, s->record_length) != FileStatus::Ok)
      return setError(kFileIoFailed, data_file_number);
  }
  bool any = std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.changed; });
  if (any) {
    if ((rc = flagFile(*s, s->idx))) return setError(rc, data_file_number);
    std::size_t k = 0;
    for (; k < changes.size(); ++k) {
      Change& c = changes[k];
      if (!c.changed) continue;
      BTree& t = *s->indexes[k].tree;
      if (!c.new_null && (rc = t.insert(c.new_key.data(), pos))) break;
      if (!c.old_null && (rc = t.remove(c.old_key.data(), pos)) && rc != kNoRecord) break;
      rc = kOk;
    }
    if (rc) {
      bool undo_ok = s->dat.handle->write(pos, old.data(), s->record_length) == FileStatus::Ok;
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
      writeHeader(*s, s->idx);
      return setError(undo_ok ? rc : kUndoFailed, data_file_number);
    }
    if ((rc = writeHeader(*s, s->idx))) return setError(rc, data_file_number);
  }
  setCurrent(*s, pos, rec);
  return clearError();
}

int DeleteCurrent(int data_file_number) {
  int rc = kOk;
  OpenSet* s = dataSet(data_file_number, &rc);
  if (!s) return setError(rc, data_file_number);
  if (s->current == 0) return setError(kNoCurrentRecord, data_file_number);
  const std::uint32_t pos = s->current;
  HeaderLock ilock(s->idx);
  if (ilock.rc) return setError(ilock.rc, data_file_number);
  std::vector<std::uint8_t> rec;
  if ((rc = readForChange(*s, pos, rec))) return setError(rc, data_file_number);
  if (s->index_file) {
    if ((rc = flagFile(*s, s->idx))) return setError(rc, data_file_number);
    std::vector<std::uint8_t> key;
    for (auto& ix : s->indexes) {
      key.assign(ix.def.key_length, 0);
      if (!BuildRecordKey(ix.def, rec.data(), pos, key.data())) continue;
      rc = ix.tree->remove(key.data(), pos);
      // A key already missing is the index's damage, not a reason to keep the record.
      if (rc && rc != kNoRecord) {
        writeHeader(*s, s->idx);
        return setError(rc, data_file_number);
      }
    }
    if ((rc = writeHeader(*s, s->idx))) return setError(rc, data_file_number);
  }
  if ((rc = releaseRecord(*s, pos))) return setError(rc, data_file_number);
  return clearError();
}

long ActiveRecordCount(int data_file_number) {
  int rc = kOk;
  OpenSet* s = dataSet(data_file_number, &rc);
  if (!s) {
    setError(rc, data_file_number);
    return 0;
  }
  if ((rc = freshDataHeader(*s))) {
    setError(rc, data_file_number);
    return 0;
  }
  clearError();
  return static_cast<long>(getU32(s->data_header.data() + kActiveCount));
}

std::uint32_t CurrentRecordPosition(int data_file_number) {
  int ixno = -1;
  OpenSet* s = resolve(data_file_number, &ixno);
  return s ? s->current : 0;
}

}  // namespace halv::store
