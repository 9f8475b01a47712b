// Small shared files on Windows: whole reads with every sharing mode allowed (a writer may
// replace the file meanwhile), replacement by MoveFileExW with write-through, the writers'
// lock as a LockFileEx range over the lock file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/win32_text.h"

namespace halv::platform {
namespace {

using win32::handleOf;
using win32::widePath;

struct PathParts {
  std::string folder;  // "." for a bare name
  std::string name;
};

PathParts splitPath(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash == 0 || path[slash - 1] == ':' ? slash + 1 : slash),
          path.substr(slash + 1)};
}

FileStatus statusOf(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileStatus::NotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileStatus::TooManyFiles;
    default:
      return FileStatus::IoError;
  }
}

bool writeAll(HANDLE h, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!::WriteFile(h, bytes.data() + done, want, &n, nullptr)) return false;
    done += n;
  }
  return true;
}

std::string randomSuffix() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 6; ++i) s += kChars[random() % 36];
  return s;
}

// A new file at `prefix` + six random characters that did not exist before (CREATE_NEW).
HANDLE createFresh(const std::string& prefix, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = prefix + randomSuffix();
    HANDLE h = ::CreateFileW(widePath(*path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// A link or a folder standing at the name is never written through.
bool notRegular(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

}  // namespace

std::string lockPathFor(const std::string& path) {
  PathParts p = splitPath(path);
  std::string lower = p.name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return joinPath(p.folder, "." + lower + ".lock");
}

FileLock::~FileLock() {
  if (fd_ != -1) ::CloseHandle(handleOf(fd_));  // closing the handle releases its lock
}

FileStatus FileLock::acquire(const std::string& path, std::unique_ptr<FileLock>& out,
                             unsigned wait_ms) {
  out.reset();
  const std::string lock_path = lockPathFor(path);
  if (notRegular(win32::attributesOf(lock_path))) return FileStatus::IoError;
  HANDLE h = ::CreateFileW(widePath(lock_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return statusOf(::GetLastError());
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  unsigned pause_ms = 1;
  for (;;) {
    OVERLAPPED o{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                     &o))
      break;
    const DWORD e = ::GetLastError();
    if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) {
      ::CloseHandle(h);
      return FileStatus::IoError;
    }
    if (Clock::now() >= deadline) {
      ::CloseHandle(h);
      return FileStatus::LockConflict;
    }
    sleepMilliseconds(pause_ms);
    pause_ms = std::min(pause_ms * 2, 20u);
  }
  out.reset(new FileLock(win32::descriptorOf(h)));
  return FileStatus::Ok;
}

FileStatus readWholeFile(const std::string& path, std::string& out, std::size_t max_bytes) {
  out.clear();
  HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    // A folder under the name: no file to read, but something is there.
    return e == ERROR_ACCESS_DENIED ? FileStatus::IoError : statusOf(e);
  }
  LARGE_INTEGER size{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size) ||
      static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    ::CloseHandle(h);
    return FileStatus::IoError;
  }
  out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      ::CloseHandle(h);
      out.clear();
      return FileStatus::IoError;
    }
    if (n == 0) break;
    if (out.size() + n > max_bytes) {
      ::CloseHandle(h);
      out.clear();
      return FileStatus::IoError;
    }
    out.append(buf, n);
  }
  ::CloseHandle(h);
  return FileStatus::Ok;
}

namespace {

// A temporary file beside `path`, written and flushed, then moved over `path` with
// write-through, so the new name is on the disk when the call returns. A reader that holds
// the old file open for a moment makes the move fail; it is tried again for a while.
WriteOutcome replaceWith(const std::string& path, std::string_view bytes, bool flush = true) {
  WriteOutcome out;
  PathParts p = splitPath(path);
  if (p.name.empty()) {
    out.os_error = EISDIR;
    return out;
  }
  std::string temp;
  HANDLE h = createFresh(joinPath(p.folder, "." + p.name + "."), &temp);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    out.os_error = win32::errnoOf(e);
    out.open = statusOf(e);
    return out;
  }
  out.open = FileStatus::Ok;
  bool ok = writeAll(h, bytes) && (!flush || ::FlushFileBuffers(h));
  if (!ok) out.os_error = win32::errnoOf(::GetLastError());
  ok = ::CloseHandle(h) && ok;
  if (ok) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (::MoveFileExW(widePath(temp).c_str(), widePath(path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0))) {
        out.written = true;
        return out;
      }
      const DWORD e = ::GetLastError();
      if (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) break;
      sleepMilliseconds(10);
    }
    out.os_error = win32::errnoOf(::GetLastError());
  }
  ::DeleteFileW(widePath(temp).c_str());
  return out;
}

}  // namespace

// Windows has no mode bits: a file's access follows its folder's access list, and
// `new_file_mode` has nothing to set.
FileStatus replaceFile(const std::string& path, std::string_view bytes, unsigned) {
  WriteOutcome out = replaceWith(path, bytes);
  if (out.open != FileStatus::Ok) return out.open;
  return out.written ? FileStatus::Ok : FileStatus::IoError;
}

WriteOutcome replacePrivateFile(const std::string& path, std::string_view bytes, Flush flush) {
  const DWORD a = win32::attributesOf(path);
  if (notRegular(a)) {
    WriteOutcome refused;
    refused.os_error = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? ELOOP : EISDIR;
    return refused;
  }
  return replaceWith(path, bytes, flush == Flush::ToDisk);
}

namespace {

WriteOutcome writeAndClose(HANDLE h, std::string_view bytes) {
  WriteOutcome out;
  out.open = FileStatus::Ok;
  out.written = writeAll(h, bytes);
  if (!out.written) out.os_error = win32::errnoOf(::GetLastError());
  ::CloseHandle(h);
  return out;
}

WriteOutcome openFailed(DWORD e) {
  WriteOutcome out;
  out.os_error = win32::errnoOf(e);
  out.open = statusOf(e);
  return out;
}

}  // namespace

WriteOutcome appendToFile(const std::string& path, std::string_view bytes) {
  if (notRegular(win32::attributesOf(path))) return openFailed(ERROR_ACCESS_DENIED);
  // FILE_APPEND_DATA alone: every write goes to the end, as one piece.
  HANDLE h = ::CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return openFailed(::GetLastError());
  return writeAndClose(h, bytes);
}

WriteOutcome writePrivateTempFile(std::string_view prefix, std::string_view bytes,
                                  std::string* path) {
  std::string folder;
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) {
    folder = tmpdir;
  } else {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return openFailed(ERROR_PATH_NOT_FOUND);
    folder = win32::narrowPath({buffer, n});
  }
  std::string name;
  HANDLE h = createFresh(joinPath(folder, std::string(prefix)), &name);
  if (h == INVALID_HANDLE_VALUE) return openFailed(::GetLastError());
  if (path) *path = name;
  return writeAndClose(h, bytes);
}

}  // namespace halv::platform
