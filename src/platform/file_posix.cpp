#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/fault_injection.h"

namespace halv::platform {
namespace {

FileStatus fromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return FileStatus::NotFound;
    case EEXIST:
      return FileStatus::Exists;
    case EMFILE:
    case ENFILE:
      return FileStatus::TooManyFiles;
    case EAGAIN:
    case EACCES:
      return FileStatus::LockConflict;
    default:
      return FileStatus::IoError;
  }
}

int setOfdLock(int fd, short type, std::uint64_t offset) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  fl.l_pid = 0;  // required for OFD locks
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// ---- mapped calls --------------------------------------------------------------------------

FileAccess g_file_access = FileAccess::Mapped;

// Local file systems whose page cache a mapping shares with every other reader and writer.
bool localFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0xF2F52010UL:  // F2FS
    case 0x2FC12FC1UL:  // ZFS
    case 0xCA451A4EUL:  // bcachefs
    case 0x01021994UL:  // tmpfs
    case 0x794C7630UL:  // overlayfs
      return true;
    default:
      return false;  // NFS, SMB/CIFS, FUSE and whatever we do not know
  }
}

// A copy to or from a mapping that meets a page the file system cannot give (the file was
// cut by another process, a full disk has no room for it, the disk failed) raises SIGBUS in
// the copying thread. The handler jumps
// back to the copy, which then reports the failure. Any other SIGBUS goes to whatever
// handled it before.
thread_local sigjmp_buf* t_copy_jump = nullptr;
struct sigaction g_previous_bus {};

void onBus(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = t_copy_jump) {
    t_copy_jump = nullptr;
    siglongjmp(*jump, 1);
  }
  if ((g_previous_bus.sa_flags & SA_SIGINFO) && g_previous_bus.sa_sigaction) {
    g_previous_bus.sa_sigaction(sig, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    g_previous_bus.sa_handler(sig);
  } else {
    // The default: the process ends with SIGBUS, as it would have without us.
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
  }
}

void installBusHandler() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_sigaction = onBus;
    // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked for the next copy.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, &g_previous_bus) == 0;
  }();
  (void)installed;
}

std::size_t pageSize() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// Copies to or from a mapping; false when the copy met a page that could not be had. With
// `fault_in_first`, every page of the destination is made writable (one byte of it written
// with the value it holds) before the first byte changes: a process killed in a write is
// nearly always killed on a page fault, and so it dies before the bytes change rather than
// with a record cut at a page boundary, half old, half new.
bool guardedCopy(void* to, const void* from, std::size_t n, bool fault_in_first = false) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;  // the handler has cleared t_copy_jump
  t_copy_jump = &jump;
  if (fault_in_first && n > 0) {
    const std::uintptr_t page = pageSize();
    auto* first = static_cast<volatile unsigned char*>(to);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(to);
    const std::uintptr_t last = start + n - 1;
    // Bytes of our own destination only: nobody else writes them under the change's locks.
    for (std::uintptr_t at = start; at <= last; at = (at / page + 1) * page) {
      volatile unsigned char* b = first + (at - start);
      *b = *b;
    }
  }
  std::memcpy(to, from, n);
  t_copy_jump = nullptr;
  return true;
}

}  // namespace

void setFileAccess(FileAccess access) { g_file_access = access; }

// Positions in these files are 32-bit: one mapping of 4 GiB of address space covers any of
// them. The address space is only reserved; pages come from the page cache when touched.
constexpr std::size_t kMapLength = std::size_t{1} << 32;

File::~File() {
  if (map_) ::munmap(map_, map_length_);
  if (fd_ >= 0) ::close(fd_);  // closing the description drops its OFD locks
}

void File::mapWhole() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return;
  known_size_ = static_cast<std::uint64_t>(st.st_size);
  if (sizeof(void*) < 8) return;  // no room for the reservation: positional reads
  if (g_file_access != FileAccess::Mapped || !localFileSystem(fd_)) return;
  installBusHandler();
  void* p = ::mmap(nullptr, kMapLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) return;  // positional reads
  map_ = static_cast<unsigned char*>(p);
  map_length_ = kMapLength;
}

FileStatus File::failed(int error, int* os_error) const {
  ++failed_calls_;
  if (os_error) *os_error = error;
  return FileStatus::IoError;
}

FileStatus File::open(const std::string& path, Create create, Share share,
                      std::unique_ptr<File>& out, int* os_error) {
  out.reset();
  if (int e = faults::Intercept(faults::FileCall::Open, path)) {
    if (os_error) *os_error = e;
    return FileStatus::IoError;
  }
  int flags = O_RDWR | O_CLOEXEC;
  if (create == Create::CreateNew) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (os_error) *os_error = errno;
    return fromErrno(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (os_error) *os_error = EISDIR;
    ::close(fd);
    return FileStatus::IoError;
  }
  // Shared opens take a read lock, exclusive opens a write lock, on the sharing byte:
  // readers coexist, anything meets an exclusive holder as a conflict.
  int e = setOfdLock(fd, share == Share::Shared ? F_RDLCK : F_WRLCK, kShareLockOffset);
  if (e != 0) {
    ::close(fd);
    if (create == Create::CreateNew) ::unlink(path.c_str());
    if (os_error) *os_error = e;
    return (e == EAGAIN || e == EACCES) ? FileStatus::SharingViolation : FileStatus::IoError;
  }
  out.reset(new File(fd, share, path));
  out->mapWhole();
  return FileStatus::Ok;
}

FileStatus File::read(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                      int* os_error) const {
  if (got) *got = 0;
  if (int e = faults::Intercept(faults::FileCall::Read, path_)) return failed(e, os_error);
  return readInside(offset, buf, n, got, os_error);
}

FileStatus File::readInside(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                            int* os_error) const {
  if (map_ && offset + n <= map_length_) {
    if (offset + n > known_size_) {
      struct stat st {};
      if (::fstat(fd_, &st) == 0) known_size_ = static_cast<std::uint64_t>(st.st_size);
    }
    std::size_t there =
        offset >= known_size_
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(n, known_size_ - offset));
    if (there == 0 || guardedCopy(buf, map_ + offset, there)) {
      if (got) *got = there;
      return FileStatus::Ok;
    }
    // A page that could not be had: the file is shorter than we last saw, or the disk
    // refused. A positional read tells which.
    known_size_ = 0;
  }
  return readPositional(offset, buf, n, got, os_error);
}

// Positional reads of a page before readScattered maps it in: a first touch through the
// mapping costs about what three positional reads cost on this kind of machine.
constexpr unsigned kPreadsBeforeMapping = 2;

FileStatus File::readScattered(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                               int* os_error) const {
  if (got) *got = 0;
  if (int e = faults::Intercept(faults::FileCall::Read, path_)) return failed(e, os_error);
  if (!map_ || n == 0 || offset + n > map_length_)
    return readPositional(offset, buf, n, got, os_error);
  // Two bits per page: how often (up to three) it was read since the file was opened. A
  // page met the third time is read through the mapping, and from then on costs nothing.
  const std::uint64_t page = pageSize();
  const std::uint64_t first = offset / page, last = (offset + n - 1) / page;
  if (read_pages_.size() <= last / 4) read_pages_.resize(last / 4 + 1, 0);
  bool all_seen = true;
  for (std::uint64_t p = first; p <= last; ++p) {
    std::uint8_t& counts = read_pages_[p / 4];
    const unsigned shift = static_cast<unsigned>(p % 4) * 2;
    const unsigned count = (counts >> shift) & 3u;
    if (count < kPreadsBeforeMapping) {
      all_seen = false;
      counts = static_cast<std::uint8_t>(counts + (1u << shift));
    }
  }
  return all_seen ? readInside(offset, buf, n, got, os_error)
                  : readPositional(offset, buf, n, got, os_error);
}

FileStatus File::readPositional(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                                int* os_error) const {
  std::size_t done = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (got) *got = done;
      return failed(errno, os_error);
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  if (got) *got = done;
  return FileStatus::Ok;
}

FileStatus File::write(std::uint64_t offset, const void* buf, std::size_t n, int* os_error) {
  wrote_ = true;
  if (int e = faults::Intercept(faults::FileCall::Write, path_)) return failed(e, os_error);
  if (ChangeGuard* guard = changeGuard(); guard && !guard->beforeWrite(*this, offset, n))
    return failed(EIO, os_error);
  // Inside the file: straight into the shared pages. A page the file system cannot give
  // (no room for it on a full disk, a drive that failed, a file another process cut) is
  // written again by a positional write, which grows the file or reports the error.
  if (map_ && offset + n <= known_size_ && guardedCopy(map_ + offset, buf, n, true))
    return FileStatus::Ok;
  std::size_t done = 0;
  const auto* p = static_cast<const unsigned char*>(buf);
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return failed(errno, os_error);
    }
    done += static_cast<std::size_t>(r);
  }
  if (offset + n > known_size_) known_size_ = offset + n;
  return FileStatus::Ok;
}

FileStatus File::size(std::uint64_t* out) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return FileStatus::IoError;
  *out = static_cast<std::uint64_t>(st.st_size);
  known_size_ = *out;
  return FileStatus::Ok;
}

FileStatus File::resize(std::uint64_t new_size) {
  wrote_ = true;
  if (int e = faults::Intercept(faults::FileCall::Truncate, path_)) return failed(e, nullptr);
  if (ChangeGuard* guard = changeGuard(); guard && !guard->beforeResize(*this, new_size))
    return failed(EIO, nullptr);
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(new_size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failed(errno, nullptr);
  known_size_ = new_size;
  return FileStatus::Ok;
}

FileStatus File::sync() {
  if (int e = faults::Intercept(faults::FileCall::Sync, path_)) return failed(e, nullptr);
  if (!faults::RealSyncs()) return FileStatus::Ok;
  int rc;
  do {
    rc = ::fdatasync(fd_);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? FileStatus::Ok : failed(errno, nullptr);
}

FileStatus File::lockByte(std::uint64_t offset) {
  int e = setOfdLock(fd_, F_WRLCK, offset);
  return e == 0 ? FileStatus::Ok : fromErrno(e);
}

FileStatus File::unlockByte(std::uint64_t offset) {
  int e = setOfdLock(fd_, F_UNLCK, offset);
  return e == 0 ? FileStatus::Ok : fromErrno(e);
}

bool syncFolder(const std::string& folder) {
  if (faults::Intercept(faults::FileCall::Sync, folder)) return false;
  if (!faults::RealSyncs()) return true;
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renameFile(const std::string& from, const std::string& to) {
  if (int e = faults::Intercept(faults::FileCall::Rename, from)) {
    errno = e;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void sleepMilliseconds(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace halv::platform
