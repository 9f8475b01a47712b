// Small files that several programs rewrite (settings hives, INI files): whole-file reads,
// atomic replacement, and an exclusive lock that serialises read-modify-write cycles. Also
// the two other ways texts are written outside the record files: an entry appended to a log
// that several processes share, and a private temporary file.
//
// A reader never needs the lock: the file is only ever replaced by rename, so a reader sees
// the old or the new contents, never a mix. A writer that changes part of a file must hold
// the lock from its read to its replace, or two writers could each start from the same old
// contents and one change would be lost:
//
//   std::unique_ptr<FileLock> lock;
//   if (FileLock::acquire(path, lock) != FileStatus::Ok) return fail;
//   std::string bytes;
//   FileStatus st = readWholeFile(path, bytes);     // NotFound: start from nothing
//   ... change bytes ...
//   replaceFile(path, bytes);                       // still under the lock
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace halv::platform {

// How long a writer waits for another writer before it gives up (LockConflict). Writers
// hold the lock for one small read and write, so only a stuck process makes this run out.
inline constexpr unsigned kLockWaitMilliseconds = 10000;

// Files read whole are small; anything larger is refused rather than pulled into memory.
inline constexpr std::size_t kMaxWholeFileBytes = 16u * 1024u * 1024u;

// The lock file of `path`: a hidden file beside it, named after the lower-cased file name
// (".kelvora.ini.lock" for "KELVORA.INI"), so every spelling of a case-insensitively
// resolved name shares one lock. Lock files are left in place: removing one while another
// process waits on it would let two writers in at once.
std::string lockPathFor(const std::string& path);

// An exclusive open-file-description lock on the lock file of a path, released when the
// object goes. Holds between processes and between two locks taken inside one process.
class FileLock {
 public:
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits up to `wait_ms` for the lock. The lock file is created with mode 0600 and never
  // through a symlink. LockConflict when the wait ran out; IoError and friends when the lock
  // file cannot be opened.
  static FileStatus acquire(const std::string& path, std::unique_ptr<FileLock>& out,
                            unsigned wait_ms = kLockWaitMilliseconds);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// Reads a regular file whole. NotFound when it is missing; IoError when it is not a regular
// file (a FIFO or device is never opened for blocking reads), unreadable, or larger than
// `max_bytes`.
FileStatus readWholeFile(const std::string& path, std::string& out,
                         std::size_t max_bytes = kMaxWholeFileBytes);

// How a write of a text went: whether the file could be opened (or created), and whether
// every byte went down after that.
struct WriteOutcome {
  FileStatus open = FileStatus::IoError;  // Ok once the file was opened or created
  bool written = false;                   // every byte was written
  int os_error = 0;                       // the system's error number of the failing step
};

// Replaces `path` with `bytes` atomically, as replaceFile does, for a file that is private
// to the user: the new file always has mode 0600, whatever stood there before. Anything at
// `path` that is not a regular file (a symlink, a folder, a pipe) is refused (`open` is not
// Ok, os_error ELOOP for a symlink), so nobody can point the name elsewhere. `open` is Ok once
// the temporary file was made; `written` when every byte went down and the file is in place.
// With Flush::No the file and its folder entry are not flushed to the disk: for a hand-over
// between programs that run now (the interface files), which after a crash of the machine
// nobody waits for, the rename alone keeps readers from ever seeing half a file.
enum class Flush { ToDisk, No };
WriteOutcome replacePrivateFile(const std::string& path, std::string_view bytes,
                                Flush flush = Flush::ToDisk);

// Replaces `path` with `bytes` atomically: a temporary file in the same folder is written,
// flushed to disk and renamed over `path`. A file that existed keeps its permission bits; a
// new one gets `new_file_mode`. On any failure `path` is left as it was. A symlink standing
// at `path` is replaced, never written through.
FileStatus replaceFile(const std::string& path, std::string_view bytes,
                       unsigned new_file_mode = 0600);

// Appends `bytes` to `path` with a single write in append mode, so that entries of several
// processes never interleave (no lock needed). Creates the file when missing (mode 0666 less
// the umask) and never writes through a symlink standing at `path`.
WriteOutcome appendToFile(const std::string& path, std::string_view bytes);

// Creates a new file in the temporary folder ($TMPDIR, else /tmp) named `prefix` followed by
// six random characters, readable by this user only (mode 0600) and made so that nobody can
// plant the name in between (mkstemp), and writes `bytes` to it. `path` gets the file's
// name once it exists, even when the write then fails.
WriteOutcome writePrivateTempFile(std::string_view prefix, std::string_view bytes,
                                  std::string* path);

}  // namespace halv::platform
