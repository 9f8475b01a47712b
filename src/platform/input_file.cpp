#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fault_injection.h"
#include "platform/paths.h"

namespace halv::platform {

InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path, Follow follow) {
  close();
  missing_ = false;
  path_ = path;
  if (int e = faults::Intercept(faults::FileCall::Open, path)) {
    error_ = e;
    return false;
  }
  // O_NONBLOCK keeps a pipe planted under the name from blocking the open; it is refused
  // right after as not being a regular file.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (follow == Follow::NoSymlink) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(resolveExistingPath(path).c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A symlink refused under NoSymlink (ELOOP) is a file that cannot be read, not a missing one.
    missing_ = errno == ENOENT || errno == ENOTDIR || errno == ENXIO;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    missing_ = true;
    ::close(fd);
    return false;
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  begin_ = end_ = 0;
  ended_ = false;
  error_ = 0;
}

long InputFile::readSome() {
  for (;;) {
    const ssize_t r = ::read(fd_, buffer_, sizeof buffer_);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error_ = errno;
    return static_cast<long>(r);
  }
}

}  // namespace halv::platform
