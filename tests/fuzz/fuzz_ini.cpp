// An INI file of any bytes, read and written with the Windows profile rules. The input is
// the file and then a settings write (SettingsWrite: section, key, value, a second section
// and key, the kind of write), joined by the part separator. Nothing may crash; a write
// that reports success must read back as the profile rules give it, and must leave the
// second setting as it was (unless the write is about it).
#include <cstdint>
#include <string>

#include "common/settings.h"
#include "fuzz_support.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halv;
  const std::string home = fuzz::FreshFolder("home");
  const std::vector<std::string_view> parts = fuzz::SplitInput(data, size, 7);
  fuzz::WriteBytes(home + "/KELVORA.INI", parts[0]);
  fuzz::SettingsWrite(parts, 1).check(
      [](const std::string& section, const std::string& key, std::size_t buffer_size) {
        std::string buffer(buffer_size, '\0');
        return buffer.substr(0, ReadProfileString(section.c_str(), key.c_str(), fuzz::kMissing,
                                                  buffer.data(), buffer_size, "KELVORA.INI"));
      },
      [](const char* section, const char* key, const char* value) {
        return WriteProfileString(section, key, value, "KELVORA.INI");
      },
      // Blanks around the value dropped, one pair of enclosing quotes removed, cut to the buffer.
      [](const std::string& written) {
        std::string value = fuzz::TrimBlanks(written);
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
          value = value.substr(1, value.size() - 2);
        return value.substr(0, fuzz::kSettingsBuffer - 1);
      },
      // Sections and keys compare without regard to case, blanks around them dropped.
      [](const std::string& a, const std::string& b) {
        return platform::equalsIgnoringCase(fuzz::TrimBlanks(a), fuzz::TrimBlanks(b));
      },
      true);
  return 0;
}

void halv::fuzz::WriteSeeds(const std::string& folder) {
  const std::string ini =
      "; Kelvora\r\n[GENERAL]\r\nHALVPATH=c:\\halvic\\\r\nEXEPATH = \"c:\\kelvora\" "
      "\r\n\r\n[Drives]\r\nA=/media/floppy0\r\n";
  WriteBytes(folder + "/set", JoinParts({ini, "GENERAL", "HALVPATH", "/srv/halvic/", "Drives", "A",
                                         std::string(1, '\0')}));
  WriteBytes(folder + "/new-section",
             JoinParts({ini, "intl", "sDate", " - ", "general", "exepath", std::string(1, '\0')}));
  WriteBytes(folder + "/delete-key",
             JoinParts({ini, "general", "HALVPATH", "", "GENERAL", "EXEPATH", "\x01"}));
  WriteBytes(folder + "/delete-section", JoinParts({"\xEF\xBB\xBF[a]\nk=v\n[b]\nk='q'\n[A]\nk=w",
                                                    "A", "", "", "b", "k", "\x02"}));
  WriteBytes(folder + "/no-final-break",
             JoinParts({"[GENERAL]\nHALVPATH=x", "GENERAL", "MCSETUP5", "0", "GENERAL", "HALVPATH",
                        std::string(1, '\0')}));
}
