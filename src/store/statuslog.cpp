#include "store/statuslog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "common/ui.h"

namespace halv::store {

void WriteStatusLog(const std::string& message, int code) {
  std::time_t now = std::time(nullptr);
  char stamp[64] = {};
  struct tm tmv {};
  if (localtime_r(&now, &tmv)) asctime_r(&tmv, stamp);  // "Www Mmm dd hh:mm:ss yyyy\n"
  std::string entry = stamp;
  entry += '\t';
  entry += message;
  if (code != 0) entry += ": " + std::to_string(code);
  entry += '\n';
  // One write with O_APPEND keeps entries of several processes whole.
  int fd = ::open(kStatusLogName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    int e = errno;
    char text[512];
    std::snprintf(text, sizeof text, "\nRecord manager status log failure: %s (%d)\n",
                  kStatusLogName, e);
    userInterface().message(" ", text, Icon::Error, Buttons::Ok);
    std::exit(10);
  }
  ssize_t w = ::write(fd, entry.data(), entry.size());
  (void)w;
  ::close(fd);
}

void FatalEngineError(int number, int code) {
  char text[128];
  std::snprintf(text, sizeof text, "Unexpected internal record manager error #%d (code=%d)", number,
                code);
  WriteStatusLog(text, 0);
  userInterface().message(" ", text, Icon::Error, Buttons::Ok);
  std::exit(number);
}

}  // namespace halv::store
