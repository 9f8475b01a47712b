// Points the settings folders (and the locale) at a temporary world for one test, and puts
// the process environment back afterwards.
#pragma once

#ifdef _WIN32
#include <filesystem>
#else
#include <sys/stat.h>
#endif
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "testsupport.h"

namespace halv::test {

#ifdef _WIN32
// An empty value removes the variable.
inline void SetEnvironment(const char* name, const char* value) {
  ::_putenv_s(name, value ? value : "");
}
#else
inline void SetEnvironment(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}
#endif

// Sets environment variables for its lifetime; unset ones are unset again.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_)
      SetEnvironment(name.c_str(), old ? old->c_str() : nullptr);
  }
  // nullptr unsets.
  void set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    SetEnvironment(name.c_str(), value);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

#ifdef _WIN32
// A registry key of the test's own below HKEY_CURRENT_USER for both hives
// (KELVORA_REGISTRY), removed with everything in it at the end.
class RegistryWorld {
 public:
  explicit RegistryWorld(const std::string& unique) : key("Software\\HalvTests\\" + unique) {}
  ~RegistryWorld() { RemoveRegistryKey(key); }
  std::string key;
};
#endif

// KELVORA_HOME = <tmp>/home, KELVORA_SYSCONF = <tmp>/etc (created), LC_ALL = C; on Windows
// also a registry of the test's own.
class SettingsWorld {
 public:
  SettingsWorld() : home(dir.file("home")), sysconf(dir.file("etc")) {
    env.set("KELVORA_HOME", home.c_str());
    env.set("KELVORA_SYSCONF", sysconf.c_str());
    env.set("LC_ALL", "C");
#ifdef _WIN32
    env.set("KELVORA_REGISTRY", registry.key.c_str());
    std::filesystem::create_directory(sysconf);
    std::filesystem::create_directory(home);
#else
    ::mkdir(sysconf.c_str(), 0755);
    ::mkdir(home.c_str(), 0700);
#endif
  }
  std::string inHome(const std::string& name) const { return home + "/" + name; }
  std::string userHive() const { return inHome("user.reg"); }
  std::string machineHive() const { return sysconf + "/machine.reg"; }

  TempDir dir;
#ifdef _WIN32
  RegistryWorld registry{dir.path().substr(dir.path().rfind('/') + 1)};
#endif
  ScopedEnv env;
  std::string home, sysconf;
};

}  // namespace halv::test
