// The "[" argument, HalvLookupID, the channel's messages, and the module program paths.
#include <gtest/gtest.h>

#include "common/settings.h"
#include "settings_env.h"
#include "viewer/core/commands.h"
#include "viewer/core/lookup_handoff.h"
#include "viewer/core/modules.h"

namespace halv::viewer {
namespace {

// Checks how a plan id and requests travel as text: out of a command argument, through the stored
// settings, and as lines of a channel. It also checks how a module command turns into the path of
// a program. Tests that touch settings create a SettingsWorld first, so they start with nothing
// stored.
TEST(PendingLookupIdTest, SevenCharactersAfterTheBracket) {
  const std::pair<const char*, const char*> cases[] = {
      {"[1234567", "1234567"}, {"[12345678", "1234567"},
      {"[M1]", "M1]"},         {"[", ""},
      {"1234567", ""},         {"", ""},
      {" [1234567", ""},
  };
  for (auto [line, id] : cases) EXPECT_EQ(PendingLookupId(line), id) << line;
}

TEST(LookupIdSettingTest, StoredInTheUserHiveAndKelvoraIni) {
  halv::test::SettingsWorld world;
  EXPECT_EQ(ReadLookupId(), "");
  EXPECT_TRUE(StoreLookupId("M100001"));
  EXPECT_EQ(ReadLookupId(), "M100001");
  char ini[50] = {};
  ReadProfileString("GENERAL", "HalvLookupID", "", ini, sizeof ini, "KELVORA.INI");
  // Reads the ini file directly, since ReadLookupId alone would not show that this copy was
  // written too.
  EXPECT_STREQ(ini, "M100001");
  // The read buffer holds 48 characters.
  EXPECT_TRUE(StoreLookupId(std::string(60, '7')));
  EXPECT_EQ(ReadLookupId(), std::string(48, '7'));
}

TEST(ChannelTest, OnlyTheThreeRequestsAreUnderstood) {
  for (ChannelRequest r :
       {ChannelRequest::Front, ChannelRequest::LookUp, ChannelRequest::ClearPlan}) {
    std::string line = ChannelLine(r);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    EXPECT_LE(line.size(), kChannelLineMax);
    EXPECT_EQ(ParseChannelLine(line), r) << line;
    // A line that ends in carriage return and newline still parses after the newline is cut off.
    EXPECT_EQ(ParseChannelLine(line + "\r"), r) << line;
  }
  EXPECT_EQ(ChannelLine(ChannelRequest::LookUp), "COMMAND 500\n");
  EXPECT_EQ(ChannelLine(ChannelRequest::ClearPlan), "COMMAND 32795\n");
  // Matching is exact: other command numbers, lower case, a trailing blank and an extra word are
  // refused.
  for (const char* other :
       {"COMMAND 105", "COMMAND 32784", "front", "FRONT ", "", "COMMAND 500 x"}) {
    EXPECT_FALSE(ParseChannelLine(other)) << other;
  }
}

TEST(ModuleProgramTest, FolderFromExePathWithOrWithoutFinalSlash) {
  halv::test::SettingsWorld world;
  halv::test::RecordingUi ui;
  const std::pair<int, const char*> programs[] = {
      {kCmdChart, "kvclin.exe"},         {kCmdFamilyFile, "kvhome.exe"},
      {kCmdLedger, "kvacct.exe"},        {kCmdAppointments, "kvcal.exe"},
      {kCmdOfficeManager, "kvdesk.exe"},
  };
  // Both spellings must give the same path with one slash before the program name.
  for (const char* folder : {"/opt/kelvora", "/opt/kelvora/"}) {
    WriteSetting("GENERAL", "EXEPATH", folder, "KELVORA");
    for (auto [command, program] : programs) {
      EXPECT_EQ(ModuleProgramPath(command),
                std::optional<std::string>(std::string("/opt/kelvora/") + program))
          << folder;
    }
  }
  // A command that belongs to no module gives none silently, whereas a missing folder also shows a
  // message.
  EXPECT_FALSE(ModuleProgramPath(kCmdSelectPlan));
  EXPECT_TRUE(ui.messages.empty());
}

TEST(ModuleProgramTest, NoFolderTellsTheUser) {
  halv::test::SettingsWorld world;
  halv::test::RecordingUi ui;
  EXPECT_FALSE(ModuleProgramPath(kCmdLedger));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Kelvora Halvic Viewer");
  EXPECT_EQ(ui.messages[0].text, "Unable to find path to Kelvora executibles.");
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
}

}  // namespace
}  // namespace halv::viewer
