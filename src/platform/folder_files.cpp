/*
 * Lists, copies and empties folders, keeping nothing between calls but the random generator behind
 * temporary names. A copy runs as a chain: the source is opened and checked, createBeside makes a
 * temporary file, writeAll fills it chunk by chunk, and a rename puts it in place. Both helpers
 * report failure through errno, which the copy saves before closing anything, since a close may
 * change it.
 */
#include "platform/folder_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

namespace halv::platform {

std::optional<std::vector<std::string>> listRegularFiles(const std::string& folder) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  const int dfd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    struct stat st {};
    // Looked up relative to the open folder, so renaming the folder meanwhile does not matter; an
    // entry gone since readdir is skipped.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Writes all of `n` bytes; false with errno set on failure.
bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take less than offered: with 40000 of 65536 bytes taken, the next round offers the
    // remaining 25536.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A fresh file beside `to` that nobody else can have planted (O_EXCL).
int createBeside(const std::string& to, unsigned mode, std::string* temp) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = to + ".copy" + std::to_string(random() % 1000000000u);
    int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    // Only a taken name is worth another try; any other error, such as a missing folder, goes back
    // at once with errno intact.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int copyRegularFile(const std::string& from, const std::string& to, unsigned mode) {
  // O_NONBLOCK: a pipe standing under the name is never waited on (it is refused below).
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    int error = errno;
    ::close(in);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return EINVAL;
  }
  std::string temp;
  // The same folder means the same file system, which rename needs.
  int out = createBeside(to, mode, &temp);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t r = ::read(in, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = errno;
      break;
    }
    if (r == 0) break;
    if (!writeAll(out, buffer, static_cast<std::size_t>(r))) {
      error = errno;
      break;
    }
  }
  ::close(in);
  // The umask may have cleared bits of `mode` at the open; they are set before the file appears
  // under its final name.
  if (error == 0 && ::fchmod(out, mode) != 0) error = errno;
  // A close can report a late write error, but it must not replace an earlier one.
  if (::close(out) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

bool isRealFolder(const std::string& path) {
  // Without its final "/": with one, lstat would follow a link standing there.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeFolderContents(const std::string& folder) {
  std::error_code ec;
  // Gathered before removing, since it is unspecified whether a directory iterator notices entries
  // removed during its walk.
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) return false;
  bool ok = true;
  for (const auto& entry : entries) {
    std::error_code rc;
    // remove_all removes a link itself and never what it points to.
    std::filesystem::remove_all(entry, rc);
    if (rc) ok = false;
  }
  return ok;
}

}  // namespace halv::platform
