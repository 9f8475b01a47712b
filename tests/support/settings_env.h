// Points the settings folders (and the locale) at a temporary world for one test, and puts
// the process environment back afterwards.
#pragma once

#include <sys/stat.h>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "testsupport.h"

namespace halv::test {

// Sets environment variables for its lifetime; unset ones are unset again.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  // nullptr unsets.
  void set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// KELVORA_HOME = <tmp>/home, KELVORA_SYSCONF = <tmp>/etc (created), LC_ALL = C.
class SettingsWorld {
 public:
  SettingsWorld() : home(dir.file("home")), sysconf(dir.file("etc")) {
    env.set("KELVORA_HOME", home.c_str());
    env.set("KELVORA_SYSCONF", sysconf.c_str());
    env.set("LC_ALL", "C");
    ::mkdir(sysconf.c_str(), 0755);
    ::mkdir(home.c_str(), 0700);
  }
  std::string inHome(const std::string& name) const { return home + "/" + name; }
  std::string userHive() const { return inHome("user.reg"); }
  std::string machineHive() const { return sysconf + "/machine.reg"; }

  TempDir dir;
  ScopedEnv env;
  std::string home, sysconf;
};

}  // namespace halv::test
