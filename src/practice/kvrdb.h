// The practice system's record API: sessions, files, record locks and records of the
// practice database, built on our keyed record store (store/isam.h). One thread uses it; any
// number of sessions may be open at once in one process (the interface program opens a
// second, short one for its fee schedule names), and any number of processes on any number
// of workstations share the database.
//
// Numbers. Files and keys are named by the practice database's numbers (files.h). Record
// buffers are practice records (records.h), at least the file's record length.
//
// Results. Every call leaves a result number, an error number and a file number in its
// session, read with KDB_GetLastResultNum / KDB_GetLastErrorNum / KDB_GetLastFileNum; calls
// that return an int return the result number too. The result and the error number are the
// same code: 0 success, or one of the codes below (the record store's codes pass through:
// docs/practice.md). The file number is the file or key number the call was given.
//
// Record locks. A session's lock mode (KDB_LKISAM): 0 off, 2 on: every record a read returns
// is locked for the session until the session unlocks it (KDB_UnlockCurRecord), turns locking
// off (mode 0), closes the file or ends; 5 suspends locking (reads lock nothing, locks held
// stay), 6 resumes it. A read under locking of a record another session holds gives 42, in
// this process or any other; so do a rewrite or delete of such a record, whatever the mode.
// Locks are the record store's one-byte locks at the record's lock position in the data
// file, taken through an open of the session's own (docs/practice.md says why the engine's
// own lock mode cannot serve).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halv::practice {

using SessionHandle = std::uint16_t;  // 0 = none
using FileHandle = std::uint32_t;     // 0 = none
using SetHandle = std::uint32_t;      // 0 = none

// Result and error numbers the callers meet.
enum : int {
  kKdbOk = 0,
  kKdbDuplicateKey = 2,        // the key is already on file (add, rewrite)
  kKdbCannotOpen = 12,         // missing file, file in exclusive use, or no such session
  kKdbIoFailed = 13,           // ours: a read, write or flush of a practice file failed
  kKdbNotClosedProperly = 14,  // the file needs repair before it can be opened
  kKdbNotOpen = 26,            // the handle is no open file (or record set) of a session
  kKdbLocked = 42,             // the record is locked by another session
  kKdbAlreadyOpen = 46,        // warning: the session had the file open; a second handle is given
  kKdbInvalidRequest = 48,     // a mode, option or length out of range
  kKdbBadKeyNumber = 80,       // not a key of the file
  kKdbNoCurrentRecord = 100,   // rewrite, delete or unlock with no record read
  kKdbNotFound = 101,          // no such key, or the end of a key or record set
  kKdbChanged = 160,           // the record changed at another workstation while it was read
  kKdbNotInitialised = 464,    // KDB_InitDataBase has not succeeded
};

// KDB_InitDataBase results.
enum : int { kInitReady = 1, kInitNotFound = 2, kInitFailed = 3 };

// Lock modes of KDB_LKISAM; KDB_GetLockMode returns 0, 2 or 5.
enum : int { kLockOff = 0, kLockOn = 2, kLockSuspend = 5, kLockResume = 6 };

// Access modes of KDB_SetAccessMode: 1 the session shares the database (KDB_OpenFile opens
// files shared), 2 it works alone (KDB_OpenFile opens them exclusively). New sessions share.
enum : int { kAccessShared = 1, kAccessExclusive = 2 };

// The longest database location (with its final "/") KDB_InitDataBase takes: the folder and
// a file name ("kv0268.dat") must fit the record store's 260-byte file names.
inline constexpr std::size_t kLongestDatabaseLocation = 240;

// Makes the database in folder `location` the one every session works on. kInitReady;
// kInitNotFound when the folder does not exist or holds none of the practice files;
// kInitFailed when the record store cannot be started, the location is too long for a file
// name, or sessions are open on another location. Starts the record store when this process
// has not started it yet.
int KDB_InitDataBase(const char* location);
// Ours: ends every session and, when KDB_InitDataBase started the record store, shuts it.
void KDB_CloseDataBase();

// ---- transactions (ours) ---------------------------------------------------------------------
// Changes all or nothing (practice/journal.h). Before any work, KDB_InitDataBase takes the
// practice-wide lock for a moment when nobody holds it and repairs the database: a journal
// left by a writer that ended without its commit is rolled back, and a file set flagged as
// not closed properly is rebuilt (KDB_RepairDataBase).
//
// One transaction at a time per process, on behalf of `session` (its result numbers). It
// holds the practice-wide lock from KDB_BeginTransaction to its end; while it runs, every
// change of every session of this process is part of it. Changes outside a transaction are
// made as before, one record at a time.
//   KDB_BeginTransaction: 0; 42 when another workstation's transaction holds the lock longer
//   than kPracticeLockWaitMs; 12 or 13 when the lock or the journal cannot be had (nothing
//   changed); 48 when one is running already.
//   KDB_CommitTransaction: 0 when every change is on the disk; otherwise (a call of the
//   transaction failed, or a flush or the commit itself failed) the changes are rolled back
//   and the result is 13. A session's files may stay open across it.
//   KDB_RollbackTransaction: 0 when the database is back in its form of the start; 13 when the
//   rollback could not finish (the journal stays: the next session rolls back).
// Open files of every session survive a rollback; their current records and record sets do
// not (the files are opened again under them).
int KDB_BeginTransaction(SessionHandle session);
int KDB_CommitTransaction(SessionHandle session);
int KDB_RollbackTransaction(SessionHandle session);
bool KDB_InTransaction();

// Ours: the repair of KDB_InitDataBase, for the administrator's tool: under the practice-wide
// lock (waiting for it up to `wait_ms`), rolls back a journal and rebuilds every set flagged
// as not closed properly; with `rebuild_all`, every set. Nobody may have the files open.
// Returns 0, 42 when the lock stays held, or the first error; `log` gets one line per action.
int KDB_RepairDataBase(const char* location, bool rebuild_all, unsigned wait_ms, std::string* log);

// A new session (kind 1, the only kind); 0 when no database is initialised or the kind is
// not 1.
SessionHandle KDB_StartSession(int kind);
// Releases the session's locks, closes its files and forgets it.
int KDB_EndSession(SessionHandle session);
int KDB_SetAccessMode(SessionHandle session, int mode);

// Opens practice file `number` (a file's or one of its keys' number: 107 opens 106) for the
// session, shared or exclusively; 0 on failure. A file the session already has open gives a
// second handle with result 46.
FileHandle KDB_OpenFile(SessionHandle session, int number);
FileHandle KDB_OpenFileExclusive(SessionHandle session, int number);
// Closes the handle; the session's locks on the file go with its last handle.
int KDB_CloseFile(FileHandle file);

int KDB_LKISAM(SessionHandle session, int mode);
int KDB_GetLockMode(SessionHandle session);

// Exact search by key `key_number`; `key_value` holds the key's whole value length, laid out
// as the record holds it (little-endian integers).
int KDB_FindRec(FileHandle file, int key_number, const void* key_value, void* record);
// Key order: the first record, and the one after the last record read through the handle.
int KDB_FirstRec(FileHandle file, int key_number, void* record);
int KDB_NextRec(FileHandle file, int key_number, void* record);

// A record set: the records whose key begins with the first `prefix_length` bytes of
// `prefix` (an integer key part counts only when the prefix holds all of it). Reads the first
// record of the set; returns the set handle, 0 when the set is empty or the read failed
// (result in the session). `options` must be 0. A new set on the same handle and key ends
// the earlier one.
SetHandle KDB_StartSet(FileHandle file, int key_number, int options, const void* prefix,
                       void* record, int prefix_length);
int KDB_NextRecInSet(SetHandle set, void* record);

// Adds the record. A plan or employer record gets a new unique number at offset 2, written
// back into `record`; such numbers are never given twice, deletes included. In other files
// offset 2 is what the caller wrote. The new record becomes the current one (locked for the
// session when locking is on).
int KDB_AddRec(FileHandle file, void* record);
// Rewrites the current (last read or added) record of the handle.
int KDB_WriteRec(FileHandle file, const void* record);
int KDB_DeleteCurRec(FileHandle file);
// Releases the session's lock on the handle's current record (0 also when it held none).
int KDB_UnlockCurRecord(FileHandle file);

int KDB_GetLastResultNum(SessionHandle session);
int KDB_GetLastErrorNum(SessionHandle session);
int KDB_GetLastFileNum(SessionHandle session);

}  // namespace halv::practice
