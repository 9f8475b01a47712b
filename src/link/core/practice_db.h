// The interface program's access to the practice database: every record it reads or writes
// goes through here. On the practice library (practice/kvrdb.h, practice/kvr.h) it adds one
// program-wide session, a fixed table of slots that map file and key numbers to open files,
// the last result, error and file numbers after every call, automatic retries while a record
// is locked by another user (settings "RETRY" and "PAUSE" of section "KVDATA"), the
// record-locked question when a lock persists, and numbered error messages per file.
//
// Every operation returns the last result number (0 = success) unless said otherwise. Without
// a session an operation returns 12; a record operation on a slot that is not open returns 26
// with the requested number as last file number; both without calling the library. Messages
// are shown only through the practice library; the owner of every message is the program's
// active window (common/ui.h has no owner argument).
//
// Lock modes for DbSetLocking: practice::kLockOn (2) locks every record read from now on,
// kLockOff (0) releases all locks and stops, kLockSuspend (5) / kLockResume (6).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "practice/kvrdb.h"

namespace halv::link {

// ---- the slot table ----------------------------------------------------------------------

// One slot per practice file: the file's number, the key numbers that map to it, and its open
// mode (bit 0 set: opened shared; the table holds modes 1 and 5 only).
struct Slot {
  int number;  // 1 ... 33
  int file;
  int first_key, last_key;
  int mode;
};
std::span<const Slot> SlotTable();

// The slots the interface program uses.
enum : int {
  kSlotAccessMode = 1,  // file 0: the session's access mode, no file behind it
  kSlotProcedureCodes = 2,
  kSlotCoverage = 6,
  kSlotEmployer = 7,
  kSlotPlan = 8,
  kSlotPaymentTable = 19,
  kSlotFees = 27,
};

// The slot of a file or key number; 0 when the number has none.
int SlotOfNumber(int number);

// The layer's own codes, set in the result, error and file numbers without calling the library.
enum : int { kNoSession = 12, kFileNotOpen = 26 };

// ---- message numbers ---------------------------------------------------------------------

enum class DbOperation { Open, Close, Lock, Delete, AddOrRewrite };

// The numbered message for a failed operation on `file` with `error`. 0 for opening file 0,
// which is reported by KVR_DBFindErr instead of a number.
int MessageNumberFor(int file, DbOperation operation, int error);

inline constexpr int kMessageNoMemory = 3040;
inline constexpr int kMessageAlreadyOpen = 9048;
inline constexpr int kMessageNeedsRepair = 9049;

// ---- lock retry --------------------------------------------------------------------------

// Attempts (RETRY) and milliseconds between them (PAUSE) of the automatic lock retry.
struct LockRetry {
  int retry = 10;
  int pause = 0;
};

// Attempts when PAUSE is 0 or less and so does not bound them.
inline constexpr int kLockRetryMaxImmediate = 2000;
// Milliseconds after the first attempt from which no further attempt is made, whatever RETRY
// and PAUSE say: the person is asked then (the record-locked question) rather than left
// waiting on a program that seems to hang.
inline constexpr int kLockRetryMaxMilliseconds = 3000;

// The settings as read, made safe: PAUSE at most 200; when RETRY x PAUSE exceeds 2000 and
// PAUSE is positive, RETRY becomes 2000 / PAUSE, so the wait never exceeds about 2 seconds;
// when PAUSE is 0 or less, RETRY is at most kLockRetryMaxImmediate.
LockRetry LimitLockRetry(int retry, int pause);

// Calls `call` while it returns 42 (locked), at most `settings.retry` times and at least once,
// waiting `settings.pause` milliseconds between calls (none when 0 or less), and no further
// once kLockRetryMaxMilliseconds have passed since the first call. `now_ms` is the clock in
// milliseconds (the steady clock when empty). Returns the last result.
int RetryWhileLocked(const LockRetry& settings, const std::function<int()>& call,
                     const std::function<std::int64_t()>& now_ms = {});

// ---- one import's faults ------------------------------------------------------------------

// The record of one import's failed operations, for as long as it lives (one at a time; a
// second one inside the first is the same record). While it lives:
// - a checked operation that fails (an open that leaves the file unusable or needing repair,
//   a search that ends in anything but 0 or 101, a record lock given up, an add, rewrite or
//   delete that fails) and a search or walk step with an error other than 42, 101 and 160
//   mark the import as faulty;
// - each file's message for one error number is shown once: the next failure of the same
//   cause is not shown again, so a damaged file gives one message, not one per record.
// The imports stop at the first fault and answer 1 or 3 (docs/link.md).
class DbFaultRecord {
 public:
  DbFaultRecord();
  ~DbFaultRecord();
  DbFaultRecord(const DbFaultRecord&) = delete;
  DbFaultRecord& operator=(const DbFaultRecord&) = delete;

  // Whether an operation failed since the record began.
  bool seen() const;

 private:
  bool outer_;
};

// Whether the live fault record has seen a failure; false without one.
bool DbFaultSeen();

// ---- the session -------------------------------------------------------------------------

struct LastNumbers {
  int result = 0, error = 0, file = 0;
};
// The library's numbers after the last call (or the layer's own codes).
LastNumbers DbLastNumbers();
// The session's handle (0 = none) and its lock retry settings.
practice::SessionHandle DbSession();
LockRetry DbLockRetry();

// Starts the program-wide session (the library must be initialised, KDB_InitDataBase) and
// reads RETRY and PAUSE. A session already running is ended first.
int DbStartSession();
// Ends the session; every slot is closed with it. 12 without a session.
int DbEndSession();

// Opens a slot: for slot 1 (file 0) sets the session's access mode (shared when bit 0 of the
// slot's mode is set, else exclusive); for the others opens the file shared (bit 0 set) or
// exclusively. A slot that is open already is given the new handle and its old one closed.
int DbOpenFile(int slot);
// Closes a slot; a closed slot gives 0 without a call.
int DbCloseFile(int slot);

int DbSetLocking(int mode);
// The session's lock mode (0, 2 or 5); also refreshes the last numbers.
int DbGetLockMode();

// ---- transactions ------------------------------------------------------------------------
// An import is one transaction of the program's session (practice::KDB_BeginTransaction):
// it holds the practice-wide lock from its look-up to its last write, and a kill or a failed
// call at any point leaves the database in its old form. Each returns the library's result
// (0 = success); 12 without a session. A failed commit has rolled the changes back.
int DbBeginTransaction();
int DbCommitTransaction();
int DbRollbackTransaction();
// The import's messages (caption "HVLINK.EXE"): its transaction could not begin (`error`:
// 42 another workstation's import holds the database); or it was rolled back, because a
// change failed on the way (shown already) or, with `commit_error` not 0, the commit failed.
void ShowImportNotStarted(int error);
void ShowImportRolledBack(int commit_error);

// ---- records -----------------------------------------------------------------------------
// Key and file numbers find their slot through the table. Searches retry while locked.

int DbFind(int key, const void* key_value, void* record);
int DbFirst(int key, void* record);
int DbNext(int key, void* record);
// Starts the record set of the first `prefix_length` bytes of `prefix` on key `key` and reads
// its first record; the set is kept in the slot for DbNextInSet.
int DbStartSet(int key, const void* prefix, void* record, int prefix_length);
// 26 when no set was started on the slot, or its start found nothing.
int DbNextInSet(int key, void* record);
// Adds a record; plan and employer records get their new unique number at offset 2.
int DbAdd(int file, void* record);
// Rewrites the current (last read) record.
int DbRewrite(int file, const void* record);
int DbDeleteCurrent(int file);
int DbUnlockCurrent(int file);

// ---- checked operations (what the imports call) ------------------------------------------

// Opens a slot; true when the file is usable. Error 46: message 9048, usable. Errors 14 and
// 15: the file's open message, then 9049, usable. Other errors: the file's open message
// (KVR_DBFindErr for slot 1), not usable.
bool DbOpenChecked(int slot);
// Closes a slot; on failure the file's close message. Always true.
bool DbCloseChecked(int slot);
// Searches key `key` for the first `key_length` bytes of `key_value`, padded with zero bytes
// to the key's length. While the record stays locked after the automatic retries, asks the
// record-locked question and searches again on "retry"; on "give up" ends with 42. 101 ends
// silently; other errors show the database error. No memory for the search key: message 3040
// and result 1.
int DbFindChecked(int key, const void* key_value, int key_length, void* record);
// The plain operation; on failure the file's add-or-rewrite (delete) message. The result is
// the error number.
int DbAddChecked(int file, void* record);
int DbRewriteChecked(int file, const void* record);
int DbDeleteChecked(int file);
// Opens the key's slot (DbOpenChecked), turns locking on first when `lock_first`, searches
// as DbFindChecked does and closes the slot again. When the slot cannot be opened, returns
// the error and sets `*file_number` to the file that failed; otherwise `*file_number` is the
// slot's file.
int DbFindOnce(bool lock_first, int key, const void* key_value, int key_length, void* record,
               int* file_number);

}  // namespace halv::link
