#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace halv::platform {

std::string ownProgramFolder() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string siblingProgram(const std::string& name) {
  const std::string folder = ownProgramFolder();
  if (folder.empty()) return {};
  return folder == "/" ? "/" + name : folder + "/" + name;
}

namespace {

// posix_spawn of `program` with `arguments`, stdin from /dev/null, in a process group of its
// own; with a `watched_folder` also that working folder and default signals. 0 and the
// child's id in `pid`, or the system's error number.
int Spawn(const std::string& program, const std::vector<std::string>& arguments,
          const std::string* watched_folder, pid_t* pid) {
  if (program.empty() || program.front() != '/') return ENOENT;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return rc;
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // A process group of its own: a Ctrl-C meant for the starting program (which stops its run
  // and then asks the child to close) must not kill the child in the middle of its work; a
  // watched program's group is what its time-out ends.
  posix_spawnattr_t attributes;
  if (int rc = ::posix_spawnattr_init(&attributes); rc != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  short flags = POSIX_SPAWN_SETPGROUP;
  ::posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults, none;
  if (watched_folder) {
    ::posix_spawn_file_actions_addchdir_np(&actions, watched_folder->c_str());
    // Default signal handling and nothing blocked, whatever the updater's own are.
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  }
  ::posix_spawnattr_setflags(&attributes, flags);
  const int rc = ::posix_spawn(pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace

int startProgram(const std::string& program, const std::vector<std::string>& arguments) {
  pid_t pid = -1;
  return Spawn(program, arguments, nullptr, &pid) == 0 ? static_cast<int>(pid) : -1;
}

namespace {
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

int waitForProgram(int pid) {
  if (pid <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r == pid ? exitCodeOf(status) : -1;
}

void endProgram(int pid) {
  if (pid > 0) ::kill(pid, SIGTERM);
}

bool programEnded(int pid) {
  if (pid <= 0) return true;
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  return r != 0;
}

int parentProcess() { return static_cast<int>(::getppid()); }

int processEndDescriptor(int pid) {
#ifdef SYS_pidfd_open
  if (pid <= 0) return -1;
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

bool processRunning(int pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // A zombie still answers kill(); its state in /proc tells.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* stat = std::fopen(path, "re");
  if (stat == nullptr) return errno != ENOENT;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  if (!read) return true;
  const char* close = std::strrchr(line, ')');
  return close == nullptr || close[1] != ' ' || close[2] != 'Z';
}

namespace {

using Clock = std::chrono::steady_clock;

// Reaps `pid` without waiting; true with its exit code when it has ended (or is no child of
// ours any more).
bool Reaped(pid_t pid, int* exit_status) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) *exit_status = exitCodeOf(status);
  return r != 0;
}

// Waits up to `ms` for `pid` to end, looking every 20 ms.
bool ReapedWithin(pid_t pid, unsigned ms, int* exit_status) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!Reaped(pid, exit_status)) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

WatchedRun runWatchedProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& working_folder, unsigned long timeout_ms,
                             unsigned tick_ms, const std::function<bool()>& tick) {
  WatchedRun run;
  pid_t pid = -1;
  if (int rc = Spawn(program, arguments, &working_folder, &pid); rc != 0) {
    run.start_error = rc;
    return run;
  }
  run.started = true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto next_tick = Clock::now() + std::chrono::milliseconds(tick_ms);
  auto end_group = [&] {
    ::kill(-pid, SIGTERM);
    if (!ReapedWithin(pid, 2000, &run.exit_status)) {
      ::kill(-pid, SIGKILL);
      ReapedWithin(pid, 10000, &run.exit_status);
    }
  };
  while (!Reaped(pid, &run.exit_status)) {
    const auto now = Clock::now();
    if (now >= deadline) {
      run.timed_out = true;
      end_group();
      break;
    }
    if (now >= next_tick) {
      if (tick && tick()) {
        run.stopped = true;
        end_group();
        break;
      }
      next_tick = Clock::now() + std::chrono::milliseconds(tick_ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return run;
}

}  // namespace halv::platform
