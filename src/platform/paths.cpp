#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/fault_injection.h"

namespace halv::platform {
namespace {

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Drops final slashes, but "/" itself stays.
std::string withoutFinalSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string homeFolder() {
  std::string home = environment("HOME");
  if (!home.empty() && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// A folder named by the environment, as an absolute path. A relative value would make the
// folder depend on whatever the current folder is at each use; it is taken from the current
// folder once, the first time the value is seen, and kept. Empty when even that fails.
std::string absoluteFromEnvironment(const std::string& value) {
  if (value.empty() || value[0] == '/') return value;
  static std::map<std::string, std::string> resolved;
  auto it = resolved.find(value);
  if (it != resolved.end()) return it->second;
  std::string absolute;
  if (char* cwd = ::getcwd(nullptr, 0)) {
    absolute = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + value;
    std::free(cwd);
  }
  resolved.emplace(value, absolute);
  return absolute;
}

}  // namespace

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool nameTaken(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

int writeRefusal(const std::string& path) {
  auto refusal = [](int e) { return e == EACCES || e == EPERM || e == EROFS ? e : 0; };
  if (int e = faults::Intercept(faults::FileCall::Open, path)) return refusal(e);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return ::access(path.c_str(), W_OK | X_OK) == 0 ? 0 : refusal(errno);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  return refusal(errno);
}

bool makeFolders(const std::string& folder, unsigned mode) {
  if (folder.empty()) return false;
  // Walk the path from its root so that every missing parent is made with `mode` too.
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    std::string part = folder.substr(0, pos);
    if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0) {
      ::chmod(part.c_str(), static_cast<mode_t>(mode));  // the umask may have taken bits away
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return isFolder(folder);
}

std::string kelvoraHome() {
  std::string dir = absoluteFromEnvironment(environment("KELVORA_HOME"));
  if (dir.empty()) {
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') {  // a relative XDG value is to be ignored
      std::string home = homeFolder();
      if (home.empty()) return {};
      config = withoutFinalSlash(home) + "/.config";
    }
    dir = withoutFinalSlash(config) + "/kelvora";
  }
  dir = withoutFinalSlash(dir);
  if (dir.empty()) return {};
  makeFolders(dir);  // a failure shows up as failing file operations in the folder
  return dir;
}

std::string kelvoraSysconf() {
  std::string dir = absoluteFromEnvironment(environment("KELVORA_SYSCONF"));
  return withoutFinalSlash(dir.empty() ? std::string("/etc/kelvora") : dir);
}

std::string runtimeFolder() {
  std::string base = environment("XDG_RUNTIME_DIR");
  std::string dir;
  if (!base.empty() && base[0] == '/' && isFolder(base)) {
    dir = withoutFinalSlash(base) + "/kelvora";
  } else {
    std::string home = kelvoraHome();
    if (home.empty()) return {};
    dir = home + "/run";
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Sockets of the programs live here: it must be our own private folder, not something
  // another user prepared (lstat, so a planted symlink is refused rather than followed).
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

std::string withFinalSlash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string resolveNameInFolder(const std::string& folder, std::string_view name) {
  std::string wanted(name);
  if (wanted.empty() || wanted == "." || wanted == ".." || wanted.find('/') != std::string::npos)
    return wanted;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return wanted;
  std::string best;
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (!equalsIgnoringCase(entry, wanted)) continue;
    if (!found || entry < best) best = entry;
    found = true;
  }
  ::closedir(d);
  return found ? best : wanted;
}

std::string resolveExistingPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return path;
  std::size_t slash = path.rfind('/');
  std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string found = resolveNameInFolder(folder, name);
  if (found == name) return path;
  return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

}  // namespace halv::platform
