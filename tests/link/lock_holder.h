// `halvdb practice lock ...` in a second process: the link tests' way to have another user
// hold a practice record.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace halv::test {

// `halvdb practice lock ...` running in the background; ready() once it holds the lock.
class LockHolder {
 public:
  LockHolder(const std::string& db, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> all{HALVDB_PATH, "practice", "lock"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--practice", db});
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~LockHolder() {
    stop();
    if (out_ >= 0) ::close(out_);
  }
  // Waits for the line that says the lock is held; false when the program ended instead.
  bool ready() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1) {
      if (c == '\n') return line.rfind("locked:", 0) == 0;
      line += c;
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace halv::test
