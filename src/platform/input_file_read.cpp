// The buffered reading of InputFile, the same on every system; input_file.cpp and
// input_file_win32.cpp give the system's read (`readSome`).
#include <algorithm>
#include <cstring>

#include "platform/fault_injection.h"
#include "platform/input_file.h"

namespace halv::platform {

std::size_t InputFile::read(void* buffer, std::size_t n) {
  auto* out = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < n && fd_ != -1) {  // -1: not open (a Windows handle may read as any other value)
    if (begin_ == end_) {
      if (ended_) break;
      if (int e = faults::Intercept(faults::FileCall::Read, path_)) {
        error_ = e;
        ended_ = true;
        break;
      }
      const long r = readSome();
      if (r <= 0) {
        ended_ = true;  // the end of the file, or a read error: no more bytes either way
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
