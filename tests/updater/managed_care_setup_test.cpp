// The managed care setup settings: the number rule, the switches' reading, and what is
// written in which order to which INI file.
#include <gtest/gtest.h>

#include "common/settings.h"
#include "settings_env.h"
#include "updater/managed_care_setup.h"

namespace halv::updater::test {
namespace {

using halv::test::SettingsWorld;

TEST(ManagedCareSetupTest, FeeScheduleNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"001", true},   {"999", true},  {"42", true},   {"0", false},  {"000", false},
      {"", false}, {"1000", false}, {"12a", false}, {" 12", false}, {"-1", false}, {"+1", false},
  };
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(ValidFeeScheduleNumber(text), valid) << '"' << text << '"';
}

TEST(ManagedCareSetupTest, SwitchesAreOnOnlyWhenExactlyOne) {
  SettingsWorld world;
  const std::pair<const char*, bool> cases[] = {
      {"1", true}, {"yes", false}, {"0", false}, {"11", false}, {"", false}};
  for (const auto& [value, on] : cases) {
    WriteSetting("GENERAL", "MCSETUP2", value, kPracticeIniArgument);
    EXPECT_EQ(ReadManagedCareSetup().add_lab_to_copay, on) << '"' << value << '"';
  }
  EXPECT_FALSE(ReadManagedCareSetup().reassociate_fee_schedule);  // never written: "0"
}

TEST(ManagedCareSetupTest, WritesInOrderWithEachSettingsIniArgument) {
  SettingsWorld world;
  ManagedCareSetup setup{.ucr_fee_schedule = "007",
                         .add_lab_to_copay = true,
                         .fee_schedule_for_missing = true,
                         .replace_missing_in_viewer = true,
                         .missing_codes_fee_schedule = "12"};
  WriteManagedCareSetup(setup);
  // New keys are appended, so each INI file lists them in the order they were written.
  EXPECT_EQ(halv::test::readFile(world.inHome("KELVORA")),
            "[GENERAL]\nMCSETUP1=007\nMCSETUP6=12\n");
  EXPECT_EQ(halv::test::readFile(world.inHome("KELVORA.INI")),
            "[GENERAL]\nMCSETUP2=1\nMCSETUP3=0\nMCSETUP4=1\nMCSETUP5=1\n");
  const ManagedCareSetup read = ReadManagedCareSetup();
  EXPECT_EQ(read.ucr_fee_schedule, "007");
  EXPECT_EQ(read.missing_codes_fee_schedule, "12");
  EXPECT_TRUE(read.add_lab_to_copay && read.fee_schedule_for_missing &&
              read.replace_missing_in_viewer);

  // With the missing-codes box off, its number is left as it was.
  setup.fee_schedule_for_missing = false;
  setup.missing_codes_fee_schedule = "99";
  WriteManagedCareSetup(setup);
  EXPECT_EQ(ReadManagedCareSetup().missing_codes_fee_schedule, "12");
  EXPECT_FALSE(ReadManagedCareSetup().fee_schedule_for_missing);
}

}  // namespace
}  // namespace halv::updater::test
