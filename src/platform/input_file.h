// A regular file read from start to end through a buffer: the update sets and the old data
// files of the previous-format conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halv::platform {

// Only regular files open: a folder, a pipe or a device under the name counts as a file that
// cannot be opened, and the open never blocks on one (a pipe would hold its reader for ever).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The file's size in bytes when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `n` bytes; fewer only at the end of the file or on a read error, after which
  // every read gives 0.
  std::size_t read(void* buffer, std::size_t n);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  char buffer_[64 * 1024];
  std::size_t begin_ = 0, end_ = 0;
  bool failed_ = false;
};

}  // namespace halv::platform
