#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace halv::platform {

InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path) {
  close();
  // O_NONBLOCK keeps a pipe planted under the name from blocking the open; it is refused
  // right after as not being a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  begin_ = end_ = 0;
  failed_ = false;
  return true;
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  begin_ = end_ = 0;
}

std::size_t InputFile::read(void* buffer, std::size_t n) {
  auto* out = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < n && fd_ >= 0) {
    if (begin_ == end_) {
      if (failed_) break;
      ssize_t r = ::read(fd_, buffer_, sizeof buffer_);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        failed_ = true;  // end of file or a read error: both end the file
        break;
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(r);
    }
    std::size_t take = std::min(n - got, end_ - begin_);
    std::memcpy(out + got, buffer_ + begin_, take);
    begin_ += take;
    got += take;
  }
  return got;
}

}  // namespace halv::platform
