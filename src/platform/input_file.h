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

  // Opens `path` for reading; a file from Windows is found whatever the case of its name
  // ("EMPLR.001" for "emplr.001"). When it does not open, `missing()` tells why. `follow`
  // says whether a symlink at the name itself is followed (files in shared places the
  // programs write themselves are read with NoSymlink: a link there was not put by them).
  enum class Follow { Symlink, NoSymlink };
  bool open(const std::string& path, Follow follow = Follow::Symlink);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // After an open that failed: true when no file stands under the name (nothing there, or
  // no regular file: a folder, a pipe or a device counts as none), false when the system
  // refused to open one (an I/O error, no permission): a file that is there but cannot be
  // read.
  bool missing() const { return missing_; }
  // The file's size in bytes when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `n` bytes; fewer only at the end of the file or on a read error, after which
  // every read gives 0. `failed()` tells the two apart.
  std::size_t read(void* buffer, std::size_t n);
  // Whether a read failed (the system refused it) rather than reaching the end of the file.
  bool failed() const { return error_ != 0; }

 private:
  // One read of the system into buffer_, the only part that differs by system: the bytes
  // read, 0 at the end of the file, below 0 when the system refused (error_ set).
  long readSome();

  int fd_ = -1;
  std::uint64_t size_ = 0;
  char buffer_[64 * 1024];
  std::size_t begin_ = 0, end_ = 0;
  std::string path_;
  bool ended_ = false;  // the end of the file or a read error was met
  bool missing_ = false;
  int error_ = 0;
};

}  // namespace halv::platform
