// `halvdb practice lock ...` in a second process: the link tests' way to have another user
// hold a practice record.
#pragma once

#ifdef _WIN32
#include <windows.h>
// The settings store's own names, not the Windows profile macros.
#undef WriteProfileString
#undef GetProfileString
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace halv::test {

#ifdef _WIN32
// `halvdb practice lock ...` running in the background; ready() once it holds the lock. Its
// stdout comes through a pipe; stop() ends it (the lock goes with the process).
class LockHolder {
 public:
  LockHolder(const std::string& db, const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&out_, &write_end, &inherit, 0)) return;
    ::SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    std::string line = std::string("\"") + HALVDB_PATH + "\" practice lock";
    for (const std::string& a : args) line += " \"" + a + "\"";
    line += " --practice \"" + db + "\"";
    std::wstring wide(line.begin(), line.end());
    std::string program = HALVDB_PATH;
    std::wstring application(program.begin(), program.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    if (::CreateProcessW(application.c_str(), wide.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         nullptr, &startup, &info_))
      ::CloseHandle(info_.hThread);
    else
      info_.hProcess = nullptr;
    ::CloseHandle(write_end);
  }
  ~LockHolder() {
    stop();
    if (out_) ::CloseHandle(out_);
  }
  bool ready() {
    std::string line;
    char c;
    DWORD n = 0;
    while (out_ && ::ReadFile(out_, &c, 1, &n, nullptr) && n == 1) {
      if (c == '\n' || c == '\r') {
        if (!line.empty()) return line.rfind("locked:", 0) == 0;
        continue;
      }
      line += c;
    }
    return false;
  }
  void stop() {
    if (!info_.hProcess) return;
    ::TerminateProcess(info_.hProcess, 143);
    ::WaitForSingleObject(info_.hProcess, INFINITE);
    ::CloseHandle(info_.hProcess);
    info_.hProcess = nullptr;
  }

 private:
  PROCESS_INFORMATION info_{};
  HANDLE out_ = nullptr;
};
#else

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
#endif

}  // namespace halv::test
