#include "updater/managed_care_setup.h"

#include "common/settings.h"

namespace halv::updater {

namespace {

constexpr char kSection[] = "GENERAL";
// MCSETUP1 and MCSETUP6 go to the INI file "KELVORA" (no extension), the switches to
// "KELVORA.INI" through the practice argument, while every read falls back on
// "KELVORA.ini". Our choice: we keep both INI arguments as they are, because other programs
// of the office may read either file; the registry hive, which every read tries first, holds
// one value of each key whatever the INI argument.
constexpr char kNumberIni[] = "KELVORA";

std::string Read(const char* key) {
  char buffer[50] = {};
  ReadSetting(kSection, key, "", buffer, sizeof buffer, kPracticeIniArgument);
  return buffer;
}

bool ReadSwitch(const char* key) {
  char buffer[50] = {};
  ReadSetting(kSection, key, "0", buffer, sizeof buffer, kPracticeIniArgument);
  return std::string_view(buffer) == "1";
}

void WriteSwitch(const char* key, bool on) {
  WriteSetting(kSection, key, on ? "1" : "0", kPracticeIniArgument);
}

}  // namespace

ManagedCareSetup ReadManagedCareSetup() {
  ManagedCareSetup setup;
  setup.ucr_fee_schedule = Read("MCSETUP1");
  setup.add_lab_to_copay = ReadSwitch("MCSETUP2");
  setup.reassociate_fee_schedule = ReadSwitch("MCSETUP3");
  setup.fee_schedule_for_missing = ReadSwitch("MCSETUP4");
  setup.replace_missing_in_viewer = ReadSwitch("MCSETUP5");
  setup.missing_codes_fee_schedule = Read("MCSETUP6");
  return setup;
}

bool ValidFeeScheduleNumber(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 999;
}

void WriteManagedCareSetup(const ManagedCareSetup& setup) {
  WriteSetting(kSection, "MCSETUP1", setup.ucr_fee_schedule.c_str(), kNumberIni);
  WriteSwitch("MCSETUP2", setup.add_lab_to_copay);
  WriteSwitch("MCSETUP3", setup.reassociate_fee_schedule);
  WriteSwitch("MCSETUP4", setup.fee_schedule_for_missing);
  if (setup.fee_schedule_for_missing) {
    WriteSetting(kSection, "MCSETUP6", setup.missing_codes_fee_schedule.c_str(), kNumberIni);
  }
  WriteSwitch("MCSETUP5", setup.replace_missing_in_viewer);
}

}  // namespace halv::updater
