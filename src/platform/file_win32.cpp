// Record files on Windows: the sharing modes are Windows' own (a shared open lets others
// read and write, an exclusive open lets nobody in), and the one-byte locks are LockFileEx
// ranges, which a second handle of the same process cannot take either. Reads and writes
// are positional (ReadFile/WriteFile at an offset): no mapping, since a mapping would have
// to be made again whenever the file grows and cannot be trusted on a network drive, where
// offices keep their databases.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "platform/win32_text.h"

namespace halv::platform {
namespace {

using win32::handleOf;

FileStatus fromError(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileStatus::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileStatus::Exists;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileStatus::TooManyFiles;
    case ERROR_SHARING_VIOLATION:
      return FileStatus::SharingViolation;
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return FileStatus::LockConflict;
    default:
      return FileStatus::IoError;
  }
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

FileAccess g_file_access = FileAccess::Mapped;

// One call moves at most this much, so that the byte count fits a DWORD.
constexpr std::size_t kMaxCall = 1u << 30;

}  // namespace

// Windows reads and writes positionally either way; the choice is kept for parity.
void setFileAccess(FileAccess access) { g_file_access = access; }

File::~File() {
  if (fd_ != -1) ::CloseHandle(handleOf(fd_));  // closing the handle drops its locks
}

void File::mapWhole() {}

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
  const DWORD sharing = share == Share::Shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  // CREATE_NEW never opens what stands at the name, a link included.
  const DWORD disposition = create == Create::CreateNew ? CREATE_NEW : OPEN_EXISTING;
  HANDLE h = ::CreateFileW(win32::widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, sharing,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (os_error) *os_error = win32::errnoOf(e);
    // A folder under the name opens as "access denied": it is no record file.
    if (e == ERROR_ACCESS_DENIED && win32::attributesOf(path) != INVALID_FILE_ATTRIBUTES &&
        (win32::attributesOf(path) & FILE_ATTRIBUTE_DIRECTORY))
      return FileStatus::IoError;
    return fromError(e);
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    if (os_error) *os_error = EISDIR;
    return FileStatus::IoError;
  }
  out.reset(new File(win32::descriptorOf(h), share, path));
  return FileStatus::Ok;
}

FileStatus File::read(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                      int* os_error) const {
  if (got) *got = 0;
  if (int e = faults::Intercept(faults::FileCall::Read, path_)) return failed(e, os_error);
  return readPositional(offset, buf, n, got, os_error);
}

FileStatus File::readInside(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                            int* os_error) const {
  return readPositional(offset, buf, n, got, os_error);
}

FileStatus File::readScattered(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                               int* os_error) const {
  return read(offset, buf, n, got, os_error);
}

FileStatus File::readPositional(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got,
                                int* os_error) const {
  std::size_t done = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (done < n) {
    OVERLAPPED o = at(offset + done);
    DWORD r = 0;
    const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxCall));
    if (!::ReadFile(handleOf(fd_), p + done, want, &r, &o)) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_HANDLE_EOF) break;
      if (got) *got = done;
      return failed(win32::errnoOf(e), os_error);
    }
    if (r == 0) break;
    done += r;
  }
  if (got) *got = done;
  return FileStatus::Ok;
}

FileStatus File::write(std::uint64_t offset, const void* buf, std::size_t n, int* os_error) {
  wrote_ = true;
  if (int e = faults::Intercept(faults::FileCall::Write, path_)) return failed(e, os_error);
  if (ChangeGuard* guard = changeGuard(); guard && !guard->beforeWrite(*this, offset, n))
    return failed(EIO, os_error);
  std::size_t done = 0;
  const auto* p = static_cast<const unsigned char*>(buf);
  while (done < n) {
    OVERLAPPED o = at(offset + done);
    DWORD w = 0;
    const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxCall));
    if (!::WriteFile(handleOf(fd_), p + done, want, &w, &o))
      return failed(win32::errnoOf(::GetLastError()), os_error);
    done += w;
  }
  if (offset + n > known_size_) known_size_ = offset + n;
  return FileStatus::Ok;
}

FileStatus File::size(std::uint64_t* out) const {
  LARGE_INTEGER s{};
  if (!::GetFileSizeEx(handleOf(fd_), &s)) return FileStatus::IoError;
  *out = static_cast<std::uint64_t>(s.QuadPart);
  known_size_ = *out;
  return FileStatus::Ok;
}

FileStatus File::resize(std::uint64_t new_size) {
  wrote_ = true;
  if (int e = faults::Intercept(faults::FileCall::Truncate, path_)) return failed(e, nullptr);
  if (ChangeGuard* guard = changeGuard(); guard && !guard->beforeResize(*this, new_size))
    return failed(EIO, nullptr);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(new_size);
  if (!::SetFileInformationByHandle(handleOf(fd_), FileEndOfFileInfo, &end, sizeof end))
    return failed(win32::errnoOf(::GetLastError()), nullptr);
  known_size_ = new_size;
  return FileStatus::Ok;
}

FileStatus File::sync() {
  if (int e = faults::Intercept(faults::FileCall::Sync, path_)) return failed(e, nullptr);
  if (!faults::RealSyncs()) return FileStatus::Ok;
  return ::FlushFileBuffers(handleOf(fd_)) ? FileStatus::Ok
                                           : failed(win32::errnoOf(::GetLastError()), nullptr);
}

FileStatus File::lockByte(std::uint64_t offset) {
  OVERLAPPED o = at(offset);
  if (::LockFileEx(handleOf(fd_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o))
    return FileStatus::Ok;
  return fromError(::GetLastError());
}

FileStatus File::unlockByte(std::uint64_t offset) {
  OVERLAPPED o = at(offset);
  if (::UnlockFileEx(handleOf(fd_), 0, 1, 0, &o)) return FileStatus::Ok;
  const DWORD e = ::GetLastError();
  // As with POSIX locks, unlocking what this open does not hold (nobody does, or another
  // open does) changes nothing.
  return e == ERROR_NOT_LOCKED || e == ERROR_LOCK_VIOLATION ? FileStatus::Ok : fromError(e);
}

// A folder's entries reach the disk with the calls that change them: renames are
// MoveFileExW with MOVEFILE_WRITE_THROUGH, and Windows has no flush of a folder that a user
// without backup rights may call. The fault seam still counts the call.
bool syncFolder(const std::string& folder) {
  return faults::Intercept(faults::FileCall::Sync, folder) == 0;
}

bool fileExists(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(win32::widePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool removeFile(const std::string& path) {
  return ::DeleteFileW(win32::widePath(path).c_str()) != 0;
}

bool renameFile(const std::string& from, const std::string& to) {
  if (int e = faults::Intercept(faults::FileCall::Rename, from)) {
    errno = e;
    return false;
  }
  if (::MoveFileExW(win32::widePath(from).c_str(), win32::widePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = win32::errnoOf(::GetLastError());
  return false;
}

void sleepMilliseconds(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace halv::platform
