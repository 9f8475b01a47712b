// Locks: the header lock around every change of a shared file's header, record locks under
// lock mode 2, and the lock mode itself. All are one-byte OFD locks far beyond the data
// (format.h gives the offsets); they are taken only on files opened with the shared bit.
#include "platform/file.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/isam_internal.h"

namespace halv::store {
using namespace fmt;
using platform::FileStatus;

namespace detail {

int LockHeader(platform::File& f) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    FileStatus st = f.lockByte(kHeaderLockOffset);
    if (st == FileStatus::Ok) return kOk;
    if (st != FileStatus::LockConflict) return kLocked;
    platform::sleepMilliseconds(50);
  }
  return kLocked;
}

void UnlockHeader(platform::File& f) { f.unlockByte(kHeaderLockOffset); }

HeaderLock::HeaderLock(OpenFile& file, bool wanted) {
  if (wanted && file.handle && file.shared) {
    rc = LockHeader(*file.handle);
    if (rc == kOk) f = file.handle.get();
  }
}

HeaderLock::~HeaderLock() {
  if (f) UnlockHeader(*f);
}

int lockRecord(OpenSet& s, std::uint32_t pos) {
  if (engine.lock_mode != 2 || !s.dat.shared || s.locked.count(pos) || s.insert_locked.count(pos))
    return kOk;
  std::uint32_t r = pos / s.record_length;
  if (int rc = freshDataHeader(s)) return rc;
  if (static_cast<std::uint64_t>(logicalEnd(s)) >= lockOffset(r)) return kLockRegionReached;
  if (s.dat.handle->lockByte(lockOffset(r)) != FileStatus::Ok) return kLocked;
  s.locked.insert(pos);
  return kOk;
}

}  // namespace detail

// ---- operations ------------------------------------------------------------------------------

using namespace detail;

int SetLockMode(int mode) {
  if (!engine.started) return setError(kNotStarted);
  if (mode == 2) {
    for (auto& s : engine.sets)
      if (!s->locked.empty()) return setError(kLockModeBusy);
    engine.lock_mode = 2;
    return clearError();
  }
  int rc = kOk;
  for (auto& s : engine.sets) {
    for (std::uint32_t pos : s->locked)
      if (!s->dat.handle ||
          s->dat.handle->unlockByte(lockOffset(pos / s->record_length)) != FileStatus::Ok)
        rc = kCannotUnlock;
    s->locked.clear();
    s->insert_locked.clear();
  }
  engine.lock_mode = 0;
  return rc ? setError(rc) : clearError();
}

}  // namespace halv::store
