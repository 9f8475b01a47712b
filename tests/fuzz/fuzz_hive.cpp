// Settings hive files of any bytes, read and written through ReadSetting and WriteSetting
// (user hive first, machine hive, then the INI file). The input is joined by the part
// separator: the user hive, the machine hive, a section, key and value, a second section
// and key, then one byte choosing the write (set, delete the value, delete the section's
// key). Nothing may crash; a write that reports success must read back exactly as written,
// and must leave the second setting as it was (unless the write is about it).
#include <cstdint>
#include <string>

#include "common/settings.h"
#include "fuzz_support.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halv;
  const std::string home = fuzz::FreshFolder("home");
  const std::string etc = fuzz::FreshFolder("etc");
  const std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 8);
  if (!parts[0].empty()) fuzz::WriteBytes(home + "/user.reg", parts[0]);
  if (!parts[1].empty()) fuzz::WriteBytes(etc + "/machine.reg", parts[1]);
  fuzz::SettingsWrite(parts, 2).check(
      [](const std::string& section, const std::string& key, std::size_t buffer_size) {
        std::string buffer(buffer_size, '\0');
        return buffer.substr(0, ReadSetting(section.c_str(), key.c_str(), fuzz::kMissing,
                                            buffer.data(), buffer_size, kPracticeIniArgument));
      },
      [](const char* section, const char* key, const char* value) {
        return WriteSetting(section, key, value, kPracticeIniArgument) == 1;
      },
      // The hive keeps every byte: the value comes back as written, cut to the buffer.
      [](const std::string& written) { return written.substr(0, fuzz::kSettingsBuffer - 1); },
      // The hives compare names as given, the INI file after dropping blanks around them;
      // both without regard to case.
      [](const std::string& a, const std::string& b) {
        return platform::equalsIgnoringCase(a, b) ||
               platform::equalsIgnoringCase(fuzz::TrimBlanks(a), fuzz::TrimBlanks(b));
      },
      // A value deleted from the user hive may still come from the machine hive.
      false);
  return 0;
}

void halv::fuzz::WriteSeeds(const std::string& folder) {
  const std::string user =
      "; Kelvora settings hive.\n\n[Software\\Kelvora Dental Systems, Inc.\\KELVORA\\GENERAL]\n"
      "HALVPATH=/srv/halvic/\nHalvLookupID=1234567\nMCSETUP1=%20x%3D\n";
  const std::string machine =
      "[Software\\Kelvora Dental Systems, Inc.\\KELVORA\\GENERAL]\r\nEXEPATH = /opt/kelvora \r\n";
  WriteBytes(folder + "/set", JoinParts({user, machine, "GENERAL", "HalvLookupID", "7654321",
                                         "GENERAL", "EXEPATH", std::string(1, '\0')}));
  WriteBytes(folder + "/escaped", JoinParts({user, machine, "GENERAL", " MCSETUP2", "a=b;[c]%\x7f ",
                                             "general", "halvpath", std::string(1, '\0')}));
  WriteBytes(folder + "/delete-value",
             JoinParts({user, "", "GENERAL", "HALVPATH", "", "GENERAL", "MCSETUP1", "\x01"}));
  WriteBytes(folder + "/delete-key",
             JoinParts({user, machine, "GENERAL", "", "", "Other", "x", "\x02"}));
  WriteBytes(folder + "/no-hives", JoinParts({"", "", "GENERAL", "HALVPATH", "/srv/h", "GENERAL",
                                              "EXEPATH", std::string(1, '\0')}));
}
