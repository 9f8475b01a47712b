// Shared test helpers: temporary folders, a recording user interface, child processes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ui.h"

namespace halv::test {

// A fresh folder under the system temp dir, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Changes the current directory for its lifetime (the engine's status log goes there).
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();

 private:
  std::string old_;
};

// Records every message and answers questions from a script (then with the first button).
class RecordingUi : public UserInterface {
 public:
  struct Message {
    std::string caption, text;
    Icon icon;
    Buttons buttons;
  };
  RecordingUi();
  ~RecordingUi() override;
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override;
  void progress(int line, std::string_view text) override;
  std::vector<Message> messages;
  std::vector<std::pair<int, std::string>> progress_lines;
  std::vector<Answer> answers;  // consumed front to back

 private:
  UserInterface* previous_;
};

#ifndef _WIN32
// (Linux only: Windows has no fork; its tests start programs instead.)
// Runs `body` in a forked child; returns its exit status (or 128+signal).
// The child talks to the parent through files or pipes set up by the caller.
int runInChild(const std::function<int()>& body);

// A forked child that runs `body` in the background until it ends or is killed.
class Child {
 public:
  explicit Child(const std::function<int()>& body);
  ~Child();
  int wait();  // exit status, or 128+signal
  void kill(int sig);
  int pid() const { return pid_; }

 private:
  int pid_;
};
#endif

// A program run to its end: exit code (128 + signal when killed, -1 when it could not be
// waited for), stdout and stderr in full.
struct ProgramResult {
  int exit_code = -1;
  std::string out, err;
};

// Runs `program` with `args` in folder `cwd`, stdin closed, stdout and stderr captured. The
// environment is the test's own. A non-zero `file_size_limit` caps every file the program
// writes at that many bytes (a full disk, in effect).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, unsigned long long file_size_limit = 0);

#ifdef _WIN32
// Removes a key below HKEY_CURRENT_USER with everything in it.
void RemoveRegistryKey(const std::string& key);
#endif

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);

}  // namespace halv::test
