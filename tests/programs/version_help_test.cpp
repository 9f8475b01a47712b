// Every program answers --version and --help on stdout with exit 0 before anything else
// starts: no display, no settings, no database (an office's administrator asks them first).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "settings_env.h"
#include "testsupport.h"

namespace halv::test {
namespace {

const std::vector<std::string> kPrograms = {HALV_PROGRAMS};

// The program's name: its file's, without the ".exe" of the Windows build.
std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

TEST(ProgramInfo, VersionAndHelpWithoutADisplay) {
  SettingsWorld world;  // empty: nothing to find, and nothing may be written there
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    world.env.set(name, nullptr);
  for (const std::string& program : kPrograms) {
    const std::string name = BaseName(program);
    SCOPED_TRACE(name);
    ProgramResult r = RunProgram(program, {"--version"}, world.dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // "<name> 0.1.0 (commit <12 hex digits or unknown>)"
    const std::string prefix = name + " " + HALV_EXPECTED_VERSION + " (commit ";
    EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), ")\n") << r.out;
    EXPECT_EQ(r.err, "");

    for (const char* help : {"--help", "-h"}) {
      r = RunProgram(program, {help}, world.dir.path());
      EXPECT_EQ(r.exit_code, 0) << help << r.err;
      EXPECT_NE(r.out.find(name), std::string::npos) << help << r.out;
      EXPECT_NE(r.out.find("sage"), std::string::npos) << help << r.out;  // Usage or usage
      EXPECT_EQ(r.err, "") << help;
    }
  }
  struct stat st {};
  EXPECT_NE(::stat(world.userHive().c_str(), &st), 0);
}

}  // namespace
}  // namespace halv::test
