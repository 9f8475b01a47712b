// The settings store on Windows: the hives are the registry (here the test's own key, see
// KELVORA_REGISTRY), the INI files lie in the Windows directory (here KELVORA_HOME).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "platform/registry.h"
#include "settings_env.h"
#include "testsupport.h"

// Last, so that its macros cannot rename our declarations above.
#include <windows.h>

namespace halv {
namespace {

using platform::readRegistryValue;
using platform::RegistryHive;

const std::string kGeneral = "Software\\Kelvora Dental Systems, Inc.\\KELVORA\\GENERAL";

std::string Read(const char* key, std::size_t size = 260, const char* section = "GENERAL") {
  std::vector<char> buf(size + 1, '#');
  const std::size_t n = ReadSetting(section, key, "DEF", buf.data(), size, kPracticeIniArgument);
  return std::string(buf.data(), n);
}

// A value of the machine hive, as an installer would leave it.
void SetMachineValue(const std::string& root, const std::string& key, const wchar_t* name,
                     const wchar_t* value) {
  const std::string path = root + "\\Machine\\" + key;
  const std::wstring wide(path.begin(), path.end());
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, wide.c_str(), name, REG_SZ, value,
                              static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

TEST(WindowsSettings, TheRegistryIsTheHiveAndTheIniFileFollows) {
  test::SettingsWorld world;
  ASSERT_TRUE(platform::systemRegistry());
  EXPECT_EQ(WriteSetting("GENERAL", "HALVPATH", "C:\\HALVIC\\", kPracticeIniArgument), 1);
  EXPECT_EQ(readRegistryValue(RegistryHive::CurrentUser, kGeneral, "HALVPATH"), "C:\\HALVIC\\");
  EXPECT_EQ(readRegistryValue(RegistryHive::LocalMachine, kGeneral, "HALVPATH"), std::nullopt);
  EXPECT_EQ(Read("HALVPATH"), "C:\\HALVIC\\");
  // The INI file in the Windows directory gets the same setting.
  EXPECT_NE(test::readFile(world.inHome("KELVORA.INI")).find("HALVPATH=C:\\HALVIC\\"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(world.userHive()));  // no hive file on Windows
  EXPECT_EQ(Read("HALVPATH", 4), "C:\\");                   // cut to the buffer
}

TEST(WindowsSettings, UserBeforeMachineBeforeIniFile) {
  test::SettingsWorld world;
  test::writeFile(world.inHome("kelvora.ini"), "[GENERAL]\r\nEXEPATH=C:\\FROMINI\\\r\n");
  EXPECT_EQ(Read("EXEPATH"), "C:\\FROMINI\\");  // found whatever the case of the file name
  SetMachineValue(world.registry.key, kGeneral, L"EXEPATH", L"C:\\MACHINE\\");
  EXPECT_EQ(Read("EXEPATH"), "C:\\MACHINE\\");
  EXPECT_EQ(WriteSetting("GENERAL", "EXEPATH", "C:\\USER\\", kPracticeIniArgument), 1);
  EXPECT_EQ(Read("EXEPATH"), "C:\\USER\\");
  EXPECT_EQ(Read("MISSING"), "DEF");
}

TEST(WindowsSettings, DeletesAsTheRegistryDoes) {
  test::SettingsWorld world;
  ASSERT_EQ(WriteSetting("GENERAL", "A", "1", kPracticeIniArgument), 1);
  EXPECT_EQ(WriteSetting("GENERAL", "A", nullptr, kPracticeIniArgument), 1);
  EXPECT_EQ(WriteSetting("GENERAL", "A", nullptr, kPracticeIniArgument), 0);  // not there
  EXPECT_EQ(Read("A"), "DEF");
  // A key with subkeys cannot be deleted; without them it can.
  ASSERT_EQ(WriteSetting("GENERAL\\SUB", "B", "2", kPracticeIniArgument), 1);
  EXPECT_EQ(WriteSetting("GENERAL", nullptr, nullptr, kPracticeIniArgument), 0);
  EXPECT_EQ(WriteSetting("GENERAL\\SUB", nullptr, nullptr, kPracticeIniArgument), 1);
  EXPECT_EQ(WriteSetting("GENERAL", nullptr, nullptr, kPracticeIniArgument), 1);
  EXPECT_EQ(WriteSetting("GENERAL", nullptr, nullptr, kPracticeIniArgument), 0);
}

// What halvdb's settings command works with: where a read finds a value, and the machine's
// settings, both in the registry.
TEST(WindowsSettings, LocateAndTheMachineSettingsUseTheRegistry) {
  test::SettingsWorld world;
  ASSERT_TRUE(WriteMachineSetting("GENERAL", "HALVPATH", "C:\\OFFICE\\"));
  EXPECT_EQ(readRegistryValue(RegistryHive::LocalMachine, kGeneral, "HALVPATH"), "C:\\OFFICE\\");
  std::optional<SettingLocation> where = LocateSetting("GENERAL", "HALVPATH", kPracticeIniArgument);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->place, SettingLocation::Place::MachineHive);
  EXPECT_EQ(where->value, "C:\\OFFICE\\");
  EXPECT_EQ(where->path, machineHivePath() + "\\" + kGeneral);
  ASSERT_EQ(WriteSetting("GENERAL", "HALVPATH", "C:\\MINE\\", kPracticeIniArgument), 1);
  where = LocateSetting("GENERAL", "HALVPATH", kPracticeIniArgument);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->place, SettingLocation::Place::UserHive);
  EXPECT_EQ(userHivePath(), "HKEY_CURRENT_USER\\" + world.registry.key + "\\User");
  EXPECT_TRUE(WriteMachineSetting("GENERAL", "HALVPATH", nullptr));
  EXPECT_EQ(readRegistryValue(RegistryHive::LocalMachine, kGeneral, "HALVPATH"), std::nullopt);
}

// Settings hold single bytes, as the files and records do: every byte comes back as it was
// written, through UTF-16 in the registry.
TEST(WindowsSettings, SingleByteTextsSurviveTheRegistry) {
  test::SettingsWorld world;
  const std::string text = "Caf\xE9 \x80 \xA0\xFF";
  ASSERT_EQ(WriteSetting("GENERAL", "NAME", text.c_str(), kPracticeIniArgument), 1);
  EXPECT_EQ(Read("NAME"), text);
}

}  // namespace
}  // namespace halv
