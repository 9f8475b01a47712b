/*
 * Gives tests what they need around the code under test: a throwaway folder, a switched current
 * directory, a scripted user interface, child processes and whole-file reads and writes. The
 * folder, directory and user-interface helpers work in pairs: the constructor makes the change and
 * the destructor undoes it, so the undoing also happens when a test leaves early. RunProgram has
 * two forms, one per platform; both send the program's output to two files in its working folder,
 * wait for its end, then load the files through readFile and remove them.
 */
#include "testsupport.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halv::test {

#ifdef _WIN32
// A new folder under the temporary folder, with "/" as the separator as the platform gives
// paths back.
TempDir::TempDir() {
  // One generator serves all folders of the process. Mixing in the process id gives test programs
  // running side by side different sequences even if the random device repeats itself.
  static std::mt19937_64 random{std::random_device{}() ^ ::GetCurrentProcessId()};
  std::string base = std::filesystem::temp_directory_path().string();
  // "C:\Temp\" becomes "C:/Temp", so the join below puts exactly one separator before the name.
  for (char& c : base)
    if (c == '\\') c = '/';
  while (!base.empty() && base.back() == '/') base.pop_back();
  // create_directory returns false for a name already taken, which simply leads to another draw.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base + "/halvtest-" + std::to_string(random() % 100000000u);
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}
#else
TempDir::TempDir() {
  // mkdtemp writes the chosen letters over the six X's and creates the folder in the same step, so
  // it needs the string's own writable buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "halvtest-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
#endif

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The old directory is read before the body changes it. If the change throws, no destructor runs,
// and none is needed.
ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

// The replaced interface is kept and put back on destruction, so nested recorders must end in
// reverse order.
RecordingUi::RecordingUi() : previous_(setUserInterface(this)) {}
RecordingUi::~RecordingUi() { setUserInterface(previous_); }

Answer RecordingUi::message(std::string_view caption, std::string_view text, Icon icon,
                            Buttons buttons) {
  messages.push_back({std::string(caption), std::string(text), icon, buttons});
  // With answers {No}, the first question gets No and the second the first button of its set.
  if (!answers.empty()) {
    Answer a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  return firstButton(buttons);
}

void RecordingUi::progress(int line, std::string_view text) {
  progress_lines.emplace_back(line, std::string(text));
}

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& text) {
  // UTF-16 never needs more units than UTF-8 has bytes; the extra one is for the terminator, which
  // n counts and the resize drops.
  std::wstring out(text.size() + 1, L'\0');
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return out;
}

// The C runtime's quoting, so each argument arrives as one.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  // An empty argument must be quoted too, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and a quote, while those before other characters stay as they are.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Trailing backslashes are doubled so that the closing quote is not taken as an escaped one.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

void RemoveRegistryKey(const std::string& key) {
  const std::wstring wide = Wide(key);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, wide.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, wide.c_str());
}

// A file size limit has no Windows counterpart: tests that need one are left out there.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, unsigned long long /*file_size_limit*/) {
  const std::string out_file = cwd + "/.program-out", err_file = cwd + "/.program-err";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE out = ::CreateFileW(Wide(out_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  HANDLE err = ::CreateFileW(Wide(err_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  std::wstring line;
  AppendQuoted(line, Wide(program));
  for (const std::string& a : args) {
    line += L' ';
    AppendQuoted(line, Wide(a));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  ProgramResult r;
  std::fflush(nullptr);
  // CreateProcessW may write into the command line, hence the mutable buffer. If the start fails,
  // exit_code keeps its -1.
  if (::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       Wide(cwd).c_str(), &startup, &info)) {
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(info.hProcess, &code)) r.exit_code = static_cast<int>(code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
  // The handles are closed before the files are read and removed; an open one would block the
  // removal.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  // Windows programs write their lines with "\r\n" (text mode); the tests compare lines.
  for (auto [file, text] : {std::pair{&out_file, &r.out}, std::pair{&err_file, &r.err}}) {
    std::string bytes = readFile(*file);
    // Only a "\r" directly before "\n" is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) *text += bytes[i];
  }
  std::error_code ec;
  std::filesystem::remove(out_file, ec);
  std::filesystem::remove(err_file, ec);
  return r;
}
#else
// Follows the shell's convention: exit 3 gives 3, death by SIGKILL (9) gives 137.
static int statusOf(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, unsigned long long file_size_limit) {
  const std::string out_file = cwd + "/.program-out", err_file = cwd + "/.program-err";
  // All strings are in place before pointers to them are taken, since a growing vector would move
  // them.
  std::vector<std::string> copies{program};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Output still buffered here would be copied into the child and could appear twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Opened before chdir, so a relative `cwd` means the same folder here as in the parent's reads
    // below.
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Set in the child alone, so the test keeps its own limits; both the limit and the ignored
    // signal survive execv.
    if (file_size_limit != 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
      struct rlimit limit {
        file_size_limit, file_size_limit
      };
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ProgramResult r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = readFile(out_file);
  r.err = readFile(err_file);
  ::unlink(out_file.c_str());
  ::unlink(err_file.c_str());
  return r;
}

int runInChild(const std::function<int()>& body) {
  Child c(body);
  return c.wait();
}

Child::Child(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int rc = 1;
    // An exception must not climb into the child's copy of the test runner, so it becomes exit
    // code 99.
    try {
      rc = body();
    } catch (...) {
      rc = 99;
    }
    std::fflush(nullptr);
    ::_exit(rc);  // skip the parent's atexit handlers and gtest teardown
  }
}

Child::~Child() {
  // Killing and then reaping leaves neither a running child nor a zombie. After a successful
  // wait() there is nothing to do.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
}

int Child::wait() {
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // The system may give the number to another process once the child is reaped, so it is forgotten
  // here.
  pid_ = -1;
  return statusOf(st);
}

void Child::kill(int sig) {
  // The check matters after wait(): kill with pid -1 would signal every process the user may
  // reach.
  if (pid_ > 0) ::kill(pid_, sig);
}
#endif

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace halv::test
