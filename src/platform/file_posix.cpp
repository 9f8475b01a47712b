#include "platform/file.h"

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

}  // namespace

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
  if (sizeof(void*) < 8) return;  // no room for the reservation: plain reads
  void* p = ::mmap(nullptr, kMapLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) return;  // file systems without shared mappings read with pread
  map_ = static_cast<unsigned char*>(p);
  map_length_ = kMapLength;
}

FileStatus File::open(const std::string& path, Create create, Share share,
                      std::unique_ptr<File>& out, int* os_error) {
  out.reset();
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
  if (map_ && offset + n <= map_length_) {
    if (offset + n > known_size_) {
      struct stat st {};
      if (::fstat(fd_, &st) == 0) known_size_ = static_cast<std::uint64_t>(st.st_size);
    }
    std::size_t there = offset >= known_size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, known_size_ - offset));
    if (there > 0) std::memcpy(buf, map_ + offset, there);
    if (got) *got = there;
    return FileStatus::Ok;
  }
  std::size_t done = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (os_error) *os_error = errno;
      if (got) *got = done;
      return FileStatus::IoError;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  if (got) *got = done;
  return FileStatus::Ok;
}

FileStatus File::write(std::uint64_t offset, const void* buf, std::size_t n, int* os_error) {
  // Inside the file: straight into the shared pages. Growing the file takes a real write.
  if (map_ && offset + n <= known_size_) {
    std::memcpy(map_ + offset, buf, n);
    return FileStatus::Ok;
  }
  std::size_t done = 0;
  const auto* p = static_cast<const unsigned char*>(buf);
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (os_error) *os_error = errno;
      return FileStatus::IoError;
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
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(new_size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return FileStatus::IoError;
  known_size_ = new_size;
  return FileStatus::Ok;
}

FileStatus File::sync() { return ::fdatasync(fd_) == 0 ? FileStatus::Ok : FileStatus::IoError; }

FileStatus File::lockByte(std::uint64_t offset) {
  int e = setOfdLock(fd_, F_WRLCK, offset);
  return e == 0 ? FileStatus::Ok : fromErrno(e);
}

FileStatus File::unlockByte(std::uint64_t offset) {
  int e = setOfdLock(fd_, F_UNLCK, offset);
  return e == 0 ? FileStatus::Ok : fromErrno(e);
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void sleepMilliseconds(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace halv::platform
