// Files with Windows-style sharing modes and one-byte range locks, mapped onto Linux
// open-file-description (OFD) locks so that they hold between processes, between
// workstations on a lock-aware network file system, and between two opens in one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
  // Both go through a shared mapping of the file when one could be made: the page cache is
  // one for mappings and system calls, so another process sees a change at once, as with
  // pwrite, and a crash of this process loses nothing that was written. Only bytes below the
  // file size last seen go through the mapping (a page past the end would fault); a read
  // beyond it looks the size up again, a write beyond it (growth) is a real write.
  FileStatus read(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                  int* os_error = nullptr) const;
  FileStatus write(std::uint64_t offset, const void* buf, std::size_t n, int* os_error = nullptr);

  FileStatus size(std::uint64_t* out) const;
  FileStatus resize(std::uint64_t new_size);
  FileStatus sync();

  // One-byte OFD write lock; never waits. LockConflict when another open holds it.
  FileStatus lockByte(std::uint64_t offset);
  FileStatus unlockByte(std::uint64_t offset);

  Share share() const { return share_; }
  const std::string& path() const { return path_; }

 private:
  File(int fd, Share share, std::string path) : fd_(fd), share_(share), path_(std::move(path)) {}
  void mapWhole();
  int fd_;
  unsigned char* map_ = nullptr;
  std::size_t map_length_ = 0;
  mutable std::uint64_t known_size_ = 0;
  Share share_;
  std::string path_;
};

// Small file-system helpers used by the engine and the programs.
bool fileExists(const std::string& path);
bool removeFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);

// Sleeps the calling thread.
void sleepMilliseconds(unsigned ms);

}  // namespace halv::platform
