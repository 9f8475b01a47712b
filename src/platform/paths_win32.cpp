// The folders and name rules on Windows. Names compare without regard to case in the file
// system itself, so a name is used as given; "\" and "/" both separate folders, and paths
// the platform hands back use "/".
#include <shlobj.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/fault_injection.h"
#include "platform/paths.h"
#include "platform/win32_text.h"

namespace halv::platform {
namespace {

using win32::widePath;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string environment(const char* name) {
  const wchar_t* value = nullptr;
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  value = ::_wgetenv(wide_name.c_str());
  return value ? win32::narrowPath(value) : std::string();
}

// The length of the part of `path` that names its root: "C:/" 3, "//server/share/" up to
// the share's end, "/" 1, nothing 0.
std::size_t rootLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    std::size_t server_end = path.find_first_of("/\\", 2);
    if (server_end == std::string_view::npos) return path.size();
    std::size_t share_end = path.find_first_of("/\\", server_end + 1);
    return share_end == std::string_view::npos ? path.size() : share_end + 1;
  }
  return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

std::string withoutFinalSlash(std::string dir) {
  const std::size_t root = rootLength(dir);
  while (dir.size() > root && isSeparator(dir.back())) dir.pop_back();
  return dir;
}

std::string currentFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, buffer);
  return n == 0 || n > MAX_PATH ? std::string() : win32::narrowPath({buffer, n});
}

// As on Linux: a relative value is taken from the current folder once and kept.
std::string absoluteFromEnvironment(const std::string& value) {
  if (value.empty() || isAbsolutePath(value)) return value;
  static std::map<std::string, std::string> resolved;
  auto it = resolved.find(value);
  if (it != resolved.end()) return it->second;
  std::string cwd = currentFolder();
  std::string absolute = cwd.empty() ? std::string() : joinPath(withoutFinalSlash(cwd), value);
  resolved.emplace(value, absolute);
  return absolute;
}

std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string out;
  if (::SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) out = win32::narrowPath(path);
  ::CoTaskMemFree(path);
  return out;
}

}  // namespace

bool isAbsolutePath(std::string_view path) {
  const std::size_t root = rootLength(path);
  return root > 0 && !(root == 2 && path[1] == ':');  // "C:x" is relative to C:'s folder
}

bool isFolder(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(widePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool nameTaken(const std::string& path) {
  if (win32::attributesOf(path) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD e = ::GetLastError();
  return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

// Windows tells a refused write by trying it: a folder's right to make files shows when one
// is made (and removed again at once), a file's when it opens for writing.
int writeRefusal(const std::string& path) {
  auto refusal = [](int e) { return e == EACCES || e == EPERM || e == EROFS ? e : 0; };
  if (int e = faults::Intercept(faults::FileCall::Open, path)) return refusal(e);
  const DWORD a = ::GetFileAttributesW(widePath(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  auto fromError = [](DWORD e) {
    return e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_WRITE_PROTECT ? EROFS : 0;
  };
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    const std::string probe = joinPath(path, ".halv-write-probe");
    HANDLE h = ::CreateFileW(widePath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return 0;
    }
    return ::GetLastError() == ERROR_FILE_EXISTS ? 0 : fromError(::GetLastError());
  }
  if (a & FILE_ATTRIBUTE_READONLY) return EACCES;
  HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return 0;
  }
  return fromError(::GetLastError());
}

bool makeFolders(const std::string& folder, unsigned /*mode: Windows folders inherit their
                                                      parent's access list*/) {
  if (folder.empty()) return false;
  for (std::size_t pos = rootLength(folder); pos <= folder.size(); ++pos) {
    if (pos != folder.size() && !isSeparator(folder[pos])) continue;
    if (pos == 0) continue;
    std::string part = folder.substr(0, pos);
    if (part.size() <= rootLength(folder)) continue;
    if (!::CreateDirectoryW(widePath(part).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  return isFolder(folder);
}

// The Windows directory stands for itself; KELVORA_HOME still moves it (tests, a second
// office on one machine).
std::string kelvoraHome() {
  std::string dir = absoluteFromEnvironment(environment("KELVORA_HOME"));
  if (dir.empty()) {
    wchar_t buffer[MAX_PATH + 1];
    const UINT n = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return withoutFinalSlash(win32::narrowPath({buffer, n}));
  }
  dir = withoutFinalSlash(dir);
  if (dir.empty()) return {};
  makeFolders(dir);
  return dir;
}

// The machine-wide settings live in the registry; this folder is the machine's common
// application data ("C:/ProgramData/Kelvora") for anything else machine-wide.
std::string kelvoraSysconf() {
  std::string dir = absoluteFromEnvironment(environment("KELVORA_SYSCONF"));
  if (dir.empty()) {
    std::string common = knownFolder(FOLDERID_ProgramData);
    if (common.empty()) return {};
    dir = joinPath(withoutFinalSlash(common), "Kelvora");
  }
  return withoutFinalSlash(dir);
}

// The channels are named pipes (local_socket_win32.cpp), named after a path in this folder:
// it only has to tell one KELVORA_HOME from another, so it is "run" in KELVORA_HOME as on
// Linux without a runtime folder, or the user's local application data.
std::string runtimeFolder() {
  std::string home =
      environment("KELVORA_HOME").empty()
          ? joinPath(withoutFinalSlash(knownFolder(FOLDERID_LocalAppData)), "Kelvora")
          : kelvoraHome();
  if (home.empty()) return {};
  std::string dir = joinPath(home, "run");
  return makeFolders(dir) ? dir : std::string();
}

std::string withFinalSlash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && !isSeparator(out.back())) out += '/';
  return out;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && isSeparator(folder.back())) return folder + name;
  return folder + "/" + name;
}

// The file system finds a name whatever its case.
std::string resolveNameInFolder(const std::string& /*folder*/, std::string_view name) {
  return std::string(name);
}

std::string resolveExistingPath(const std::string& path) { return path; }

}  // namespace halv::platform
