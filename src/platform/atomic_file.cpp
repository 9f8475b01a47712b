/*
 * Reads, locks and writes small files directly through POSIX calls. For a partial change the
 * caller acquires the lock, reads, edits and replaces; the read and replace functions do not take
 * the lock themselves. Both replacing functions share one routine that fills a temporary file and
 * renames it over the target, while appending and private temporary files write straight to their
 * descriptor. Errno is turned into a coarse FileStatus, and the WriteOutcome functions also hand
 * back the raw number.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace halv::platform {
namespace {

struct PathParts {
  std::string folder;  // "." for a bare name
  std::string name;
};

// Cuts at the last slash: "/a/b.ini" gives "/a" and "b.ini", "/b.ini" keeps "/" as its folder, and
// "a/" gives an empty name, which replaceWith refuses.
PathParts splitPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

FileStatus statusOf(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return FileStatus::NotFound;
    case EMFILE:
    case ENFILE:
      return FileStatus::TooManyFiles;
    default:
      return FileStatus::IoError;
  }
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One write may accept only part of the bytes, so the loop goes on from `done`. After false, errno
// still belongs to the failed write, and the callers read it.
bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string lockPathFor(const std::string& path) {
  PathParts p = splitPath(path);
  std::string lower = p.name;
  // Lowers ASCII letters only, independent of the locale, so processes with different locales
  // arrive at the same lock name.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return joinPath(p.folder, "." + lower + ".lock");
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the description releases its OFD lock
}

FileStatus FileLock::acquire(const std::string& path, std::unique_ptr<FileLock>& out,
                             unsigned wait_ms) {
  out.reset();
  std::string lock_path = lockPathFor(path);
  // O_CLOEXEC matters for the lock: it belongs to the open description, so a descriptor inherited
  // by a started program would keep it held after this one is closed.
  int fd = openRetrying(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return statusOf(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileStatus::IoError;
  }
  // Non-blocking tries with a growing pause, so that a stuck holder costs a bounded wait
  // instead of hanging the program.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  unsigned pause_ms = 1;
  for (;;) {
    // Zeroed because the OFD lock commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) break;
    int e = errno;
    if (e != EAGAIN && e != EACCES && e != EINTR) {
      ::close(fd);
      return FileStatus::IoError;
    }
    // Tested after a try, so a wait_ms of 0 still makes one attempt. The pauses run 1, 2, 4, 8, 16
    // and then 20 ms.
    if (Clock::now() >= deadline) {
      ::close(fd);
      return FileStatus::LockConflict;
    }
    sleepMilliseconds(pause_ms);
    pause_ms = std::min(pause_ms * 2, 20u);
  }
  out.reset(new FileLock(fd));
  return FileStatus::Ok;
}

FileStatus readWholeFile(const std::string& path, std::string& out, std::size_t max_bytes) {
  out.clear();
  // O_NONBLOCK: opening a FIFO planted under the name must not wait for a writer.
  int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return statusOf(errno);
  struct stat st {};
  // Checked on the open descriptor, so the file examined is the one read. A size of exactly
  // max_bytes passes.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return FileStatus::IoError;
  }
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.clear();
      return FileStatus::IoError;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {  // grew while we read
      ::close(fd);
      out.clear();
      return FileStatus::IoError;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return FileStatus::Ok;
}

namespace {

// The replacement shared by replaceFile and replacePrivateFile. `mode` is the new file's
// mode; with `keep_mode` a regular file that stands at `path` keeps its own bits instead.
// `out.open` tells whether the temporary file could be made, `out.written` whether every
// byte reached the disk and the rename put it in place.
WriteOutcome replaceWith(const std::string& path, std::string_view bytes, mode_t mode,
                         bool keep_mode, bool flush = true) {
  WriteOutcome out;
  PathParts p = splitPath(path);
  if (p.name.empty()) {
    out.os_error = EISDIR;
    return out;
  }
  // Made in the target's folder because rename cannot cross file systems. For "a/x.ini" the
  // pattern is "a/.x.ini.XXXXXX", and mkostemp fills in the last six characters in place.
  std::string temp = joinPath(p.folder, "." + p.name + ".XXXXXX");
  // mkostemp creates with O_EXCL: it never opens anything planted under the temporary name.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    out.os_error = errno;
    out.open = statusOf(errno);
    return out;
  }
  out.open = FileStatus::Ok;

  struct stat st {};
  // lstat keeps a symlink at `path` from lending its target's bits; the new file then gets `mode`.
  if (keep_mode && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;

  // The flush must come before the rename, or a crash could leave the name pointing at a file
  // whose contents never reached the disk.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && (!flush || ::fsync(fd) == 0);
  if (!ok) out.os_error = errno;
  // The close stands left of && so that it runs after a failed write too.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
    if (!flush) {
      out.written = true;
      return out;
    }
    // The rename itself reaches the disk with the folder's entry.
    int dir = openRetrying(p.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened does not make the outcome a failure, since the new file is
    // already in place.
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    out.written = true;
    return out;
  }
  // Still 0 when the close or the rename failed; errno is taken before unlink can change it.
  if (out.os_error == 0) out.os_error = errno;
  ::unlink(temp.c_str());
  return out;
}

}  // namespace

FileStatus replaceFile(const std::string& path, std::string_view bytes, unsigned new_file_mode) {
  WriteOutcome out = replaceWith(path, bytes, static_cast<mode_t>(new_file_mode), true);
  if (out.open != FileStatus::Ok) return out.open;
  return out.written ? FileStatus::Ok : FileStatus::IoError;
}

WriteOutcome replacePrivateFile(const std::string& path, std::string_view bytes, Flush flush) {
  struct stat st {};
  // A missing path passes, since lstat fails for it. A refusal leaves `open` at its default,
  // IoError.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    WriteOutcome refused;
    refused.os_error = S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
    return refused;
  }
  return replaceWith(path, bytes, 0600, false, flush == Flush::ToDisk);
}

namespace {

// Takes over `fd` and closes it whether or not the write succeeds, saving errno first because
// close may overwrite it.
WriteOutcome writeAndClose(int fd, std::string_view bytes) {
  WriteOutcome out;
  out.open = FileStatus::Ok;
  out.written = writeAll(fd, bytes);
  if (!out.written) out.os_error = errno;
  ::close(fd);
  return out;
}

WriteOutcome openFailed(int e) {
  WriteOutcome out;
  out.os_error = e;
  out.open = statusOf(e);
  return out;
}

}  // namespace

WriteOutcome appendToFile(const std::string& path, std::string_view bytes) {
  int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return openFailed(errno);
  return writeAndClose(fd, bytes);
}

WriteOutcome writePrivateTempFile(std::string_view prefix, std::string_view bytes,
                                  std::string* path) {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/";
  pattern.append(prefix);
  pattern += "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return openFailed(errno);
  if (path) *path = name.data();
  return writeAndClose(fd, bytes);
}

}  // namespace halv::platform
