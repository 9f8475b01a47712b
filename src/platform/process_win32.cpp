// Starting programs on Windows: CreateProcessW with the program's absolute path as the
// application name (never a search of PATH or the current folder) and a command line built
// from the argument list with the quoting rules the C runtime undoes, so every argument
// reaches the program as one, unchanged. No shell is involved.
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win32_text.h"

// After windows.h (win32_text.h).
#include <tlhelp32.h>

namespace halv::platform {
namespace {

// The processes we started, by id: their handles keep the id from being reused while we
// may still wait for it.
std::mutex g_children_mutex;
std::map<int, HANDLE> g_children;

HANDLE childHandle(int pid) {
  std::lock_guard<std::mutex> lock(g_children_mutex);
  auto it = g_children.find(pid);
  return it == g_children.end() ? nullptr : it->second;
}

void forgetChild(int pid) {
  std::lock_guard<std::mutex> lock(g_children_mutex);
  auto it = g_children.find(pid);
  if (it == g_children.end()) return;
  ::CloseHandle(it->second);
  g_children.erase(it);
}

// One argument as the C runtime's parser reads it back: in quotes when it holds a blank, a
// tab or a quote (or is empty); backslashes doubled only where a quote follows them.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
      line += L'"';
    } else {
      line.append(backslashes, L'\\');
      line += argument[i];
    }
  }
  line += L'"';
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line;
  appendQuoted(line, win32::widePath(program));
  for (const std::string& a : arguments) {
    line += L' ';
    appendQuoted(line, win32::widePath(a));
  }
  return line;
}

// Starts `program`; stdin from NUL, stdout and stderr inherited, a process group of its own
// (a Ctrl-C at the console reaches only the starting program). 0 and the process, or the
// C runtime's error number.
int Spawn(const std::string& program, const std::vector<std::string>& arguments,
          const std::string* working_folder, PROCESS_INFORMATION* info) {
  if (!isAbsolutePath(program)) return ENOENT;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = commandLine(program, arguments);
  const std::wstring application = win32::widePath(program);
  const std::wstring folder = working_folder ? win32::widePath(*working_folder) : std::wstring();
  const BOOL started =
      ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                       working_folder ? folder.c_str() : nullptr, &startup, info);
  const DWORD error = ::GetLastError();
  if (null_in != INVALID_HANDLE_VALUE) ::CloseHandle(null_in);
  if (!started) return win32::errnoOf(error);
  return 0;
}

int exitCodeOf(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return -1;
  return static_cast<int>(code);
}

}  // namespace

std::string ownProgramFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string path = win32::narrowPath(buffer);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash > 0 && path[slash - 1] == ':' ? slash + 1 : slash);
}

// Programs are .exe files here: a name without an extension gets ".exe".
std::string siblingProgram(const std::string& name) {
  const std::string folder = ownProgramFolder();
  if (folder.empty()) return {};
  std::string file = name;
  if (file.find('.') == std::string::npos) file += ".exe";
  return joinPath(folder, file);
}

int startProgram(const std::string& program, const std::vector<std::string>& arguments) {
  PROCESS_INFORMATION info{};
  if (Spawn(program, arguments, nullptr, &info) != 0) return -1;
  ::CloseHandle(info.hThread);
  const int pid = static_cast<int>(info.dwProcessId);
  std::lock_guard<std::mutex> lock(g_children_mutex);
  g_children[pid] = info.hProcess;
  return pid;
}

int waitForProgram(int pid) {
  HANDLE process = childHandle(pid);
  if (!process) return -1;
  ::WaitForSingleObject(process, INFINITE);
  const int code = exitCodeOf(process);
  forgetChild(pid);
  return code;
}

// Windows keeps a process's parent id after the parent has ended (and may give it to a new
// process): the id is read once, and a caller that watches its starter looks at whether that
// process still runs (processRunning).
int parentProcess() {
  static const int parent = [] {
    int found = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == self) {
        found = static_cast<int>(entry.th32ParentProcessID);
        break;
      }
    }
    ::CloseHandle(snapshot);
    return found;
  }();
  return parent;
}

// A process handle is no descriptor an event loop of ours can watch: callers look now and
// then instead.
int processEndDescriptor(int /*pid*/) { return -1; }

bool processRunning(int pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 static_cast<DWORD>(pid));
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to ask
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

// There are no signals to ask with: the program is ended, with exit code 128 + 15 (what a
// SIGTERM gives on Linux).
void endProgram(int pid) {
  if (HANDLE process = childHandle(pid)) ::TerminateProcess(process, 128 + 15);
}

bool programEnded(int pid) {
  HANDLE process = childHandle(pid);
  if (!process) return true;
  if (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
  forgetChild(pid);
  return true;
}

// The watched program runs in a job object of its own: at the time-out the job ends, and
// with it whatever the program started.
WatchedRun runWatchedProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& working_folder, unsigned long timeout_ms,
                             unsigned tick_ms, const std::function<bool()>& tick) {
  using Clock = std::chrono::steady_clock;
  WatchedRun run;
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  PROCESS_INFORMATION info{};
  if (int rc = Spawn(program, arguments, &working_folder, &info); rc != 0) {
    run.start_error = rc;
    if (job) ::CloseHandle(job);
    return run;
  }
  if (job) ::AssignProcessToJobObject(job, info.hProcess);
  run.started = true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto next_tick = Clock::now() + std::chrono::milliseconds(tick_ms);
  auto end_job = [&] {
    if (job) ::TerminateJobObject(job, 128 + 15);
    ::TerminateProcess(info.hProcess, 128 + 15);
    ::WaitForSingleObject(info.hProcess, 10000);
  };
  while (::WaitForSingleObject(info.hProcess, 20) == WAIT_TIMEOUT) {
    const auto now = Clock::now();
    if (now >= deadline) {
      run.timed_out = true;
      end_job();
      break;
    }
    if (now >= next_tick) {
      if (tick && tick()) {  // the user stopped the wait
        run.stopped = true;
        end_job();
        break;
      }
      next_tick = Clock::now() + std::chrono::milliseconds(tick_ms);
    }
  }
  run.exit_status = exitCodeOf(info.hProcess);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  if (job) ::CloseHandle(job);
  return run;
}

}  // namespace halv::platform
