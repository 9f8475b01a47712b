#include "common/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "settings_env.h"
#include "testsupport.h"

using halv::ReadProfileString;
using halv::ReadSetting;
using halv::WriteProfileString;
using halv::WriteSetting;
using halv::test::readFile;
using halv::test::SettingsWorld;
using halv::test::writeFile;

namespace {

const std::string kGeneralKey = "Software\\Kelvora Dental Systems, Inc.\\KELVORA\\GENERAL";

// A hive file holding `entries` ("name=value\n" lines) under the GENERAL key.
std::string generalHive(const std::string& entries) { return "[" + kGeneralKey + "]\n" + entries; }

std::string readSetting(const char* key, const char* ini, std::size_t size = 260,
                        const char* def = "DEF", const char* section = "GENERAL") {
  std::vector<char> buf(size + 1, '#');
  std::size_t n = ReadSetting(section, key, def, buf.data(), size, ini);
  EXPECT_EQ(n, std::strlen(buf.data()));
  return std::string(buf.data(), n);
}

std::string readProfile(const char* section, const char* key, const char* file,
                        const char* def = "DEF", std::size_t size = 260) {
  std::vector<char> buf(size + 1, '#');
  std::size_t n = ReadProfileString(section, key, def, buf.data(), size, file);
  EXPECT_EQ(n, std::strlen(buf.data()));
  return std::string(buf.data(), n);
}

std::set<std::string> visibleFiles(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name[0] != '.') names.insert(name);  // lock files are hidden
  }
  return names;
}

TEST(Settings, LookupOrderIsUserThenMachineThenIni) {
  // nullptr: the place lacks the value; "-": the user hive has the key but not the value.
  struct Case {
    const char *user, *machine, *ini, *expected;
  } cases[] = {
      {"user", "machine", "ini", "user"}, {nullptr, "machine", "ini", "machine"},
      {"-", "machine", "ini", "machine"}, {nullptr, nullptr, "ini", "ini"},
      {"user", nullptr, nullptr, "user"}, {nullptr, nullptr, nullptr, "DEF"},
  };
  for (const auto& c : cases) {
    SettingsWorld w;
    if (c.user)
      writeFile(w.userHive(), generalHive(std::strcmp(c.user, "-") == 0
                                              ? "OTHER=1\n"
                                              : "HALVPATH=" + std::string(c.user) + "\n"));
    if (c.machine)
      writeFile(w.machineHive(), generalHive("HALVPATH=" + std::string(c.machine) + "\n"));
    if (c.ini) writeFile(w.inHome("KELVORA"), "[GENERAL]\nHALVPATH=" + std::string(c.ini) + "\n");
    EXPECT_EQ(readSetting("HALVPATH", "KELVORA"), c.expected)
        << (c.user ? c.user : "") << "/" << (c.machine ? c.machine : "");
    // The registry compares names without regard to case, as the updater's "halvpath" needs.
    EXPECT_EQ(readSetting("halvpath", "KELVORA"), c.expected);
  }
}

TEST(Settings, IniArgumentChoosesTheFile) {
  SettingsWorld w;
  writeFile(w.inHome("KELVORA.ini"), "[GENERAL]\nA=ini file\n");
  writeFile(w.inHome("KELVORA"), "[GENERAL]\nA=bare file\n");
  EXPECT_EQ(readSetting("A", "KELVORA\\"), "ini file");
  EXPECT_EQ(readSetting("A", "kelvora\\"), "ini file");    // compared without case
  EXPECT_EQ(readSetting("A", "KELVORA.INI"), "ini file");  // same file, other spelling
  EXPECT_EQ(readSetting("A", "KELVORA"), "bare file");     // no ".INI" added
  EXPECT_EQ(readSetting("A", "KELVORA/"), "DEF");          // not the special value

  // A write with "KELVORA\" goes to "KELVORA.INI", which is the existing "KELVORA.ini".
  EXPECT_EQ(WriteSetting("GENERAL", "B", "written", "KELVORA\\"), 1);
  EXPECT_EQ(visibleFiles(w.home), (std::set<std::string>{"KELVORA", "KELVORA.ini", "user.reg"}));
  EXPECT_EQ(readFile(w.inHome("KELVORA.ini")), "[GENERAL]\nA=ini file\nB=written\n");
  ::unlink(w.userHive().c_str());
  EXPECT_EQ(readSetting("B", "KELVORA\\"), "written");
}

TEST(Settings, FirstWriteCreatesTheUpperCaseIniAndReadsFindIt) {
  SettingsWorld w;
  EXPECT_EQ(WriteSetting("GENERAL", "MCSETUP2", "1", "KELVORA\\"), 1);
  EXPECT_EQ(visibleFiles(w.home), (std::set<std::string>{"KELVORA.INI", "user.reg"}));
  EXPECT_EQ(readProfile("GENERAL", "MCSETUP2", "KELVORA.ini"), "1");
}

TEST(Settings, LookupIdIsWrittenToUserKeyAndIni) {
  SettingsWorld w;
  EXPECT_EQ(WriteSetting("GENERAL", "HalvLookupID", "1234567", "KELVORA.INI"), 1);
  EXPECT_EQ(halv::userHivePath(), w.userHive());
  std::string hive = readFile(w.userHive());
  EXPECT_NE(hive.find("\n[" + kGeneralKey + "]\nHalvLookupID=1234567\n"), std::string::npos)
      << hive;
  EXPECT_EQ(readProfile("GENERAL", "HalvLookupID", "KELVORA.INI"), "1234567");
  EXPECT_EQ(readSetting("HalvLookupID", "KELVORA.INI"), "1234567");
  // The machine hive is never written.
  EXPECT_FALSE(std::filesystem::exists(w.machineHive()));
}

TEST(Settings, TextLongerThanTheBufferIsCut) {
  std::string value(300, 'x');
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
  enum Source { User, Machine, Ini, Default };
  for (Source source : {User, Machine, Ini, Default}) {
    SettingsWorld w;
    // A shorter value lower down must not stand in for the cut one.
    const std::string ini_file = w.inHome("KELVORA.INI");
    if (source == User) writeFile(w.userHive(), generalHive("V=" + value + "\n"));
    if (source == User) writeFile(w.machineHive(), generalHive("V=machine\n"));
    if (source == Machine) writeFile(w.machineHive(), generalHive("V=" + value + "\n"));
    if (source == Machine) writeFile(ini_file, "[GENERAL]\nV=ini\n");
    if (source == Ini) writeFile(ini_file, "[GENERAL]\nV=" + value + "\n");
    const char* def = source == Default ? value.c_str() : "";
    for (std::size_t size : {1u, 2u, 49u, 50u, 260u, 301u, 400u}) {
      std::string want = value.substr(0, std::min(size - 1, value.size()));
      EXPECT_EQ(readSetting("V", "KELVORA\\", size, def), want) << source << " " << size;
    }
  }
  SettingsWorld w;
  char buf[4] = "abc";
  EXPECT_EQ(ReadSetting("GENERAL", "V", "default", buf, 0, "KELVORA\\"), 0u);
  EXPECT_STREQ(buf, "abc");  // nothing written without room
  EXPECT_EQ(ReadSetting("GENERAL", "V", "default", nullptr, 10, "KELVORA\\"), 0u);
  // The default loses its trailing blanks, as the INI rules have it.
  EXPECT_EQ(readSetting("V", "KELVORA\\", 260, "c:\\kelvora  \t"), "c:\\kelvora");
}

TEST(Settings, AnyTextRoundTripsThroughTheHive) {
  SettingsWorld w;
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  const std::string values[] = {"=",
                                "a=b",
                                "[GENERAL]",
                                "x]",
                                "line\nbreak\r\nand more",
                                "\t",
                                " lead",
                                "trail ",
                                " ",
                                "%41",
                                "%",
                                "%4",
                                ";not a comment",
                                "#nor this",
                                "",
                                every_byte,
                                "Caf\xC3\xA9 \xE9"};
  int i = 0;
  for (const std::string& v : values) {
    std::string key = "K" + std::to_string(i++);
    EXPECT_EQ(WriteSetting("GENERAL", key.c_str(), v.c_str(), nullptr), 1);
  }
  // Odd names of keys and values, too.
  EXPECT_EQ(WriteSetting("ODD]=[\n SECTION", " a=b[c]\n", "v", nullptr), 1);
  i = 0;
  for (const std::string& v : values) {
    std::string key = "K" + std::to_string(i++);
    EXPECT_EQ(readSetting(key.c_str(), nullptr, 512), v) << key;
  }
  EXPECT_EQ(readSetting(" a=b[c]\n", nullptr, 260, "DEF", "ODD]=[\n SECTION"), "v");
  // Whatever the values, the file stays plain ASCII lines.
  for (char c : readFile(w.userHive()))
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(static_cast<unsigned char>(c));
}

TEST(Settings, IniNeverTakesTextThatWouldChangeOtherLines) {
  SettingsWorld w;
  const std::string before = "[GENERAL]\nA=1\n";
  writeFile(w.inHome("KELVORA.INI"), before);
  struct Case {
    const char *section, *key, *value;
  } refused[] = {
      {"GENERAL", "A", "x\n[OTHER]\nEvil=1"},
      {"GENERAL", "A", "x\rB=2"},
      {"GEN]ERAL", "A", "1"},
      {"GENERAL", "B=C", "1"},
      {"GENERAL", "[OTHER]", "1"},
      {"GENERAL", ";B", "1"},
      {"GENERAL", "  ", "1"},
      {"GENERAL\n[X", "A", "1"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(WriteProfileString(c.section, c.key, c.value, "KELVORA.INI")) << c.key;
    // The hive takes it all; only the INI part is refused.
    EXPECT_EQ(WriteSetting(c.section, c.key, c.value, "KELVORA.INI"), 1);
  }
  EXPECT_EQ(readFile(w.inHome("KELVORA.INI")), before);
  EXPECT_EQ(readProfile("OTHER", "Evil", "KELVORA.INI"), "DEF");
}

TEST(Settings, Deletes) {
  SettingsWorld w;
  writeFile(w.machineHive(), generalHive("A=machine\n"));
  writeFile(w.inHome("KELVORA.INI"), "; kept\n[OTHER]\nZ=1\n");
  ASSERT_EQ(WriteSetting("GENERAL", "A", "user", "KELVORA\\"), 1);
  ASSERT_EQ(WriteSetting("GENERAL", "B", "user", "KELVORA\\"), 1);

  EXPECT_EQ(WriteSetting("GENERAL", "A", nullptr, "KELVORA\\"), 1);
  EXPECT_EQ(readSetting("A", "KELVORA\\"), "machine");  // the machine value shows again
  EXPECT_EQ(readProfile("GENERAL", "A", "KELVORA.INI"), "DEF");
  EXPECT_EQ(WriteSetting("GENERAL", "A", nullptr, "KELVORA\\"), 0);  // nothing left to delete

  EXPECT_EQ(WriteSetting("GENERAL", nullptr, nullptr, "KELVORA\\"), 1);
  EXPECT_EQ(readSetting("B", "KELVORA\\"), "DEF");
  // The blank line put before the section when it was added stays.
  EXPECT_EQ(readFile(w.inHome("KELVORA.INI")), "; kept\n[OTHER]\nZ=1\n\n");
  EXPECT_EQ(WriteSetting("GENERAL", nullptr, nullptr, "KELVORA\\"), 0);

  // A key with subkeys is not deleted, as the registry refuses it.
  writeFile(w.userHive(), generalHive("A=1\n[" + kGeneralKey + "\\Sub]\nS=2\n"));
  EXPECT_EQ(WriteSetting("GENERAL", nullptr, nullptr, "KELVORA\\"), 0);
  EXPECT_EQ(readSetting("A", "KELVORA\\"), "1");
}

TEST(Profile, ReadRules) {
  struct Case {
    const char* file;
    std::size_t file_size;  // 0: strlen
    const char *section, *key, *expected;
  } cases[] = {
      {"[General]\nHalvPath = /srv/x  \n", 0, "GENERAL", "halvpath", "/srv/x"},
      {"  [ GENERAL ]  \n  A=1\n", 0, "GENERAL", "A", "1"},
      {"[G]\nA=1\n", 0, "  G ", " A ", "1"},  // the caller's names are trimmed too
      {"[G]\n\tA\t=\tv w\t\n", 0, "G", "A", "v w"},
      {"[G]\nA=\"quoted \"\n", 0, "G", "A", "quoted "},
      {"[G]\nA='q'\n", 0, "G", "A", "q"},
      {"[G]\nA=\"half\n", 0, "G", "A", "\"half"},
      {"[G]\nA=1\n[G]\nA=2\nB=3\n", 0, "G", "A", "1"},  // the first section counts
      {"[G]\nA=1\n[G]\nA=2\nB=3\n", 0, "G", "B", "DEF"},
      {"[G]\nA=1\nA=2\n", 0, "G", "A", "1"},
      {"[G]\n;A=1\n", 0, "G", "A", "DEF"},
      {"[G]\n#A=1\n", 0, "G", "#A", "1"},  // only ";" starts an INI comment
      {"A=1\n[G]\n", 0, "G", "A", "DEF"},
      {"[G\nA=1\n", 0, "G", "A", "1"},
      {"[G] trailing words\nA=1\n", 0, "G", "A", "1"},
      {"[G]\r\nA=1\r\n", 0, "G", "A", "1"},
      {"\xEF\xBB\xBF[G]\nA=1\n", 0, "G", "A", "1"},
      {"[G]\nA\n", 0, "G", "A", "DEF"},
      {"[G]\nA=\n", 0, "G", "A", ""},
      {"[G]\nA=b=c\n", 0, "G", "A", "b=c"},
      {"[G]\nA=1", 0, "G", "A", "1"},
      {"[\xC9]\nA=1\n", 0, "\xE9", "A", "DEF"},  // only ASCII letters fold
      {"\xFF\xFE[\0G\0]\0\n\0A\0=\0001\0", 16, "G", "A", "DEF"},
      {"[G]\nA=x\0y\n", 10, "G", "A", "x"},
  };
  for (const auto& c : cases) {
    SettingsWorld w;
    writeFile(w.inHome("test.ini"),
              std::string(c.file, c.file_size ? c.file_size : std::strlen(c.file)));
    EXPECT_EQ(readProfile(c.section, c.key, "TEST.INI"), c.expected) << c.file;
  }
  SettingsWorld w;
  EXPECT_EQ(readProfile("G", "A", "missing.ini"), "DEF");
  EXPECT_EQ(readProfile("G", "A", nullptr), "DEF");
  EXPECT_EQ(readProfile("G", "A", ""), "DEF");
  // A name with a folder is used as such; "\" is the folder separator.
  std::filesystem::create_directories(w.dir.file("abs"));
  writeFile(w.dir.file("abs/x.ini"), "[G]\nA=abs\n");
  EXPECT_EQ(readProfile("G", "A", w.dir.file("abs\\X.INI").c_str()), "abs");
  std::filesystem::create_directories(w.inHome("sub"));
  writeFile(w.inHome("sub/y.ini"), "[G]\nA=rel\n");
  EXPECT_EQ(readProfile("G", "A", "sub\\y.ini"), "rel");
}

TEST(Profile, WritesKeepTheRestOfTheFile) {
  const char* base = "; head\r\n[A]\r\nx = 1\r\n\r\n[B]\r\ny=2\r\n";
  struct Case {
    const char* before;  // nullptr: no file
    const char *section, *key, *value;
    const char* after;  // nullptr: no file
  } cases[] = {
      {base, "A", "X", "9", "; head\r\n[A]\r\nx=9\r\n\r\n[B]\r\ny=2\r\n"},
      {base, "a", "z", "3", "; head\r\n[A]\r\nx = 1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {base, "C", "k", "v", "; head\r\n[A]\r\nx = 1\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nk=v\r\n"},
      {base, "A", "x", nullptr, "; head\r\n[A]\r\n\r\n[B]\r\ny=2\r\n"},
      {base, "A", nullptr, nullptr, "; head\r\n[B]\r\ny=2\r\n"},
      {base, "B", nullptr, nullptr, "; head\r\n[A]\r\nx = 1\r\n\r\n"},
      {base, "A", "missing", nullptr, base},
      {base, "missing", nullptr, nullptr, base},
      {"[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
      {"[A]\nx=1", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
      {"[A]\nx=1\n\n\n[B]\n", "A", "y", "2", "[A]\nx=1\ny=2\n\n\n[B]\n"},
      {"[A]\nx=1\n[a]\nX=2\n", "A", "x", nullptr, "[A]\n[a]\n"},
      {"[A]\nx=1\n[a]\nX=2\n[B]\n", "A", nullptr, nullptr, "[B]\n"},
      {"garbage\n", "A", "k", " v ", "garbage\n\n[A]\nk= v \n"},
      {"\xEF\xBB\xBF[A]\nx=1\n", "A", nullptr, nullptr, "\xEF\xBB\xBF"},
      {nullptr, "A", "k", "v", "[A]\nk=v\n"},
      {nullptr, "A", "k", nullptr, nullptr},  // deleting from nothing creates nothing
      {nullptr, "A", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SettingsWorld w;
    // An existing file keeps its spelling; a new one gets the spelling asked for.
    std::string path = w.inHome(c.before ? "T.INI" : "t.ini");
    if (c.before) writeFile(path, c.before);
    EXPECT_TRUE(WriteProfileString(c.section, c.key, c.value, "t.ini"));
    if (c.after)
      EXPECT_EQ(readFile(path), c.after) << (c.before ? c.before : "(none)");
    else
      EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(visibleFiles(w.home).size(), c.after ? 1u : 0u);
  }
}

// Deterministic junk with every byte value, line breaks and brackets among it.
std::string junk(std::size_t n) {
  std::string s;
  unsigned x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>((x >> 16) & 0xFF);
    if (i % 37 == 0) s += "\n[=%";
  }
  return s;
}

TEST(Settings, DamagedFilesReadAsBestTheyCanAndLoseNothing) {
  SettingsWorld w;
  const std::string garbage = junk(4000);
  writeFile(w.userHive(), garbage + "\n" + generalHive("HALVPATH=/srv/%zz%4\n"));
  writeFile(w.inHome("KELVORA.INI"), garbage);
  EXPECT_EQ(readSetting("HALVPATH", "KELVORA\\"), "/srv/%zz%4");  // broken escapes kept as text
  EXPECT_EQ(readSetting("NOPE", "KELVORA\\"), "DEF");
  // Writing into damaged files keeps the damage byte for byte and adds the value.
  EXPECT_EQ(WriteSetting("GENERAL", "NEW", "v", "KELVORA\\"), 1);
  EXPECT_EQ(readFile(w.userHive()).compare(0, garbage.size(), garbage), 0);
  EXPECT_EQ(readFile(w.inHome("KELVORA.INI")).compare(0, garbage.size(), garbage), 0);
  EXPECT_EQ(readSetting("NEW", "KELVORA\\"), "v");
  EXPECT_EQ(readProfile("GENERAL", "NEW", "KELVORA.INI"), "v");

  // A UTF-16 INI file (another encoding) reads as empty and is never rewritten.
  const std::string utf16("\xFF\xFE[\0G\0]\0", 8);
  writeFile(w.inHome("KELVORA.INI"), utf16);
  EXPECT_EQ(WriteSetting("GENERAL", "NEW", "w", "KELVORA\\"), 1);
  EXPECT_EQ(readFile(w.inHome("KELVORA.INI")), utf16);

  // Things that are not files: a folder where the machine hive belongs, a FIFO where the INI
  // file belongs. Reads pass them by (without waiting on the FIFO); writes into them fail.
  ::mkdir(w.machineHive().c_str(), 0700);
  ::unlink(w.inHome("KELVORA.INI").c_str());
  ASSERT_EQ(::mkfifo(w.inHome("KELVORA.INI").c_str(), 0600), 0);
  EXPECT_EQ(readSetting("MISSING", "KELVORA\\"), "DEF");
  EXPECT_FALSE(WriteProfileString("GENERAL", "X", "1", "KELVORA.INI"));
  struct stat st {};
  ASSERT_EQ(::lstat(w.inHome("KELVORA.INI").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A folder where the user hive belongs: the hive part fails, nothing crashes.
  ::unlink(w.userHive().c_str());
  ::mkdir(w.userHive().c_str(), 0700);
  EXPECT_EQ(WriteSetting("GENERAL", "X", "1", "KELVORA\\"), 0);
  EXPECT_EQ(readSetting("X", "KELVORA\\"), "DEF");
}

TEST(Settings, UnusableHomeGivesDefaultsAndFailedWrites) {
  SettingsWorld w;
  writeFile(w.dir.file("not-a-folder"), "x");
  w.env.set("KELVORA_HOME", w.dir.file("not-a-folder").c_str());
  EXPECT_EQ(readSetting("HALVPATH", "KELVORA"), "DEF");
  EXPECT_EQ(WriteSetting("GENERAL", "HALVPATH", "/x", "KELVORA"), 0);
  EXPECT_FALSE(WriteProfileString("GENERAL", "HALVPATH", "/x", "KELVORA"));
  EXPECT_EQ(readFile(w.dir.file("not-a-folder")), "x");
}

// Two programs writing different settings at the same moment: each write is a
// read-modify-write of whole files, so without the lock one program's write would undo the
// other's. Neither the hive nor the INI file may lose a single key, and a reader watching
// meanwhile never sees a half-written file.
TEST(Settings, TwoProcessesWritingAtOnceLoseNothing) {
  SettingsWorld w;
  constexpr int kKeysEach = 150;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  auto writer = [&](char prefix) {
    return [&, prefix]() {
      ::close(go[1]);
      char c;
      while (::read(go[0], &c, 1) < 0) {  // returns 0 once the parent lets everyone go
      }
      for (int i = 0; i < kKeysEach; ++i) {
        std::string key = prefix + std::to_string(i);
        std::string value = "value of " + key;
        if (WriteSetting("GENERAL", key.c_str(), value.c_str(), "KELVORA\\") != 1) return 1;
      }
      return 0;
    };
  };
  halv::test::Child a(writer('A')), b(writer('B'));
  ::close(go[0]);
  ::close(go[1]);
  // Watch while they write: every version of the hive seen is whole.
  std::string header;
  for (int seen = 0; seen < 200; ++seen) {
    std::string hive = readFile(w.userHive());
    if (hive.empty()) continue;
    if (header.empty()) header = hive.substr(0, hive.find('\n') + 1);
    EXPECT_EQ(hive.compare(0, header.size(), header), 0);
    EXPECT_EQ(hive.back(), '\n');
  }
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
  for (char prefix : {'A', 'B'}) {
    for (int i = 0; i < kKeysEach; ++i) {
      std::string key = prefix + std::to_string(i);
      EXPECT_EQ(readSetting(key.c_str(), "KELVORA\\"), "value of " + key);
      EXPECT_EQ(readProfile("GENERAL", key.c_str(), "KELVORA.INI"), "value of " + key);
    }
  }
  EXPECT_EQ(visibleFiles(w.home), (std::set<std::string>{"KELVORA.INI", "user.reg"}));
}

}  // namespace
