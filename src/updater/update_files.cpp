#include "updater/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/paths.h"
#include "updater/progress.h"

namespace halv::updater {

UpdateFile::~UpdateFile() { close(); }

bool UpdateFile::open(const std::string& path) {
  close();
  // O_NONBLOCK keeps a pipe planted under an update file's name from blocking the open;
  // it is refused right after as not being a regular file.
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

void UpdateFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  begin_ = end_ = 0;
}

std::size_t UpdateFile::read(void* buffer, std::size_t n) {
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

std::string UpdateFolder(std::string_view folder) { return platform::withFinalSlash(folder); }

std::string FamilyFileName(const std::string& folder, std::string_view base, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, ".%03d", number);
  std::string name = folder;
  name.append(base);
  name.append(digits);
  return name;
}

bool UpdateFileSize(const std::string& path, std::uint64_t* size) {
  UpdateFile f;
  if (!f.open(path)) return false;
  *size = f.size();
  return true;
}

FileRun ForEachUpdateRecord(const std::string& path, std::size_t record_size, bool skip_repeats,
                            const std::function<void(const char* record)>& apply) {
  UpdateFile file;
  if (!file.open(path)) return FileRun::NotOpened;
  std::vector<char> record(record_size), previous(record_size, '\0');
  for (;;) {
    if (UpdateCheckpoint()) return FileRun::Stopped;
    // A short read ends the file before any comparison: at the end of the file the buffer
    // may still hold the previous record, and taking it for a repeat would read for ever.
    if (file.read(record.data(), record_size) < record_size) return FileRun::Finished;
    if (skip_repeats) {
      if (std::memcmp(record.data(), previous.data(), record_size) == 0) continue;
      previous = record;
    }
    apply(record.data());
  }
}

bool ForEachFamilyRecord(const std::string& folder, std::string_view base,
                         std::size_t record_size, bool skip_repeats,
                         const std::function<void(const char* record)>& apply) {
  for (int n = 1; n <= kLastFamilyNumber; ++n) {
    FileRun run = ForEachUpdateRecord(FamilyFileName(folder, base, n), record_size, skip_repeats,
                                      apply);
    if (run == FileRun::NotOpened) break;
    if (run == FileRun::Stopped) return false;
  }
  return true;
}

}  // namespace halv::updater
