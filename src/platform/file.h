// Files with Windows-style sharing modes and one-byte range locks, mapped onto Linux
// open-file-description (OFD) locks so that they hold between processes, between
// workstations on a lock-aware network file system, and between two opens in one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halv::platform {

enum class Share {
  Shared,     // read/write with read and write sharing
  Exclusive,  // read/write with no sharing
};

enum class Create {
  OpenExisting,  // fail with NotFound when missing
  CreateNew,     // fail with Exists when present
};

enum class FileStatus {
  Ok,
  NotFound,
  Exists,
  SharingViolation,  // another open holds the file in a conflicting mode
  TooManyFiles,      // the process or the system is out of file handles
  LockConflict,      // a byte-range lock is held by another open
  IoError,
};

// The byte whose lock carries the sharing mode: above every record lock and the header lock.
inline constexpr std::uint64_t kShareLockOffset = 0xFFFFFFFFull;

class File {
 public:
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens (or creates) `path` read-write with `share`. A create never follows a symlink.
  static FileStatus open(const std::string& path, Create create, Share share,
                         std::unique_ptr<File>& out, int* os_error = nullptr);

  // Positional I/O. `read` reports how many bytes were there (short at end of file).
  // Where a mapping of the file was made (local file systems only, see `FileAccess`), reads
  // and writes inside the file as last seen go through it: the page cache is one for
  // mappings and system calls, so another process sees a change at once, and a read costs
  // no system call. A page that cannot be had (another process cut the file, a full disk
  // has no room for it, the disk failed) raises SIGBUS inside the copy; it is caught and the
  // call made again as a positional read or write, which reports the short file or the
  // error. Growth, and every call on other file systems, is a positional read or write.
  FileStatus read(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                  int* os_error = nullptr) const;
  FileStatus write(std::uint64_t offset, const void* buf, std::size_t n, int* os_error = nullptr);
  // A read of a record found through an index, which may lie anywhere in a large file: the
  // same bytes as `read`, but a page's first two reads are positional reads and only its
  // third goes through the mapping. A page's first touch through a mapping costs a page fault (on
  // a virtual machine with shadow page tables about three times a system call) that only
  // pays when the page is read again before the file is closed: a search that reads 2,000
  // records scattered over 7,000 pages reads nearly each page once, a small file's pages
  // and a run of neighbouring records are met again at once. Index nodes entering a node
  // cache are read this way too; walks in file order and headers keep to `read`.
  FileStatus readScattered(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                           int* os_error = nullptr) const;

  FileStatus size(std::uint64_t* out) const;
  FileStatus resize(std::uint64_t new_size);
  // Flushes the file's data to the disk (fdatasync).
  FileStatus sync();

  // Calls that the system refused (read, write, sync, resize) since the file was opened:
  // a writer that met one cannot know what the file holds.
  unsigned failedCalls() const { return failed_calls_; }
  // Whether a write or a truncate was asked for since the file was opened.
  bool wrote() const { return wrote_; }
  // Whether calls inside the file go through a mapping of it.
  bool mapped() const { return map_ != nullptr; }

  // One-byte OFD write lock; never waits. LockConflict when another open holds it.
  FileStatus lockByte(std::uint64_t offset);
  FileStatus unlockByte(std::uint64_t offset);

  Share share() const { return share_; }
  const std::string& path() const { return path_; }

 private:
  File(int fd, Share share, std::string path) : fd_(fd), share_(share), path_(std::move(path)) {}
  void mapWhole();
  FileStatus failed(int error, int* os_error) const;
  FileStatus readPositional(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                            int* os_error) const;
  // `read` without the fault seam.
  FileStatus readInside(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                        int* os_error) const;
  int fd_;
  mutable unsigned failed_calls_ = 0;
  bool wrote_ = false;
  unsigned char* map_ = nullptr;
  std::size_t map_length_ = 0;
  mutable std::uint64_t known_size_ = 0;
  mutable std::vector<std::uint8_t>
      read_pages_;  // readScattered: reads of each page, two bits each
  Share share_;
  std::string path_;
};

// How record files are read and written in place. `Mapped`: through a shared mapping where
// the file lies on a local file system we know (ext2/3/4, XFS, Btrfs, F2FS, ZFS, bcachefs,
// tmpfs, overlayfs), positional calls elsewhere: NFS, SMB/CIFS, FUSE and every file system
// we do not know keep caches of their own, which a mapping cannot be trusted to share with
// other workstations. `Positional` everywhere: for tests, which so run the engine as it runs
// on a network drive. Applies to files opened from then on.
enum class FileAccess { Mapped, Positional };
void setFileAccess(FileAccess access);

// A change guard sees every write and every resize of a `File` before it reaches the file,
// on every platform: the practice library's undo journal saves the old bytes there. It is
// called after the fault seam (a call that fails on purpose changes nothing and is not seen)
// and may read the file; a guard that returns false refuses the call, which then fails as an
// I/O error (the old bytes could not be kept, so the new ones must not be written). One guard
// at a time, one thread (the engine's); none by default.
class ChangeGuard {
 public:
  virtual ~ChangeGuard() = default;
  // Bytes [offset, offset + length) of `file` are about to be written.
  virtual bool beforeWrite(File& file, std::uint64_t offset, std::uint64_t length) = 0;
  // `file` is about to be cut or grown to `new_size` bytes.
  virtual bool beforeResize(File& file, std::uint64_t new_size) = 0;
};
// Sets the guard (nullptr: none); returns the one set before. `changeGuard` is what each
// platform's `File::write` and `File::resize` ask (change_guard.cpp, one for every platform).
ChangeGuard* setChangeGuard(ChangeGuard* guard);
ChangeGuard* changeGuard();

// Flushes a folder's entries (a file made, renamed or removed in it) to the disk, so that
// the name's presence or absence survives a power cut. True on systems without such a call.
bool syncFolder(const std::string& folder);

// Small file-system helpers used by the engine and the programs.
bool fileExists(const std::string& path);
bool removeFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);

// Sleeps the calling thread.
void sleepMilliseconds(unsigned ms);

}  // namespace halv::platform
