// The managed care setup: the office's choices for taking managed care plans into Kelvora,
// kept as settings "MCSETUP1" to "MCSETUP6" of section "GENERAL" that the viewer's managed
// care export reads. The updater's Setup dialog edits them through these functions.
#pragma once

#include <string>
#include <string_view>

namespace halv::updater {

inline constexpr std::string_view kSetupCaption = "Halvic Managed Care Setup";
inline constexpr std::string_view kUcrRangeMessage =
    "UCR Fee Schedule must be in the range \"1\" - \"999\"";
inline constexpr std::string_view kMissingCodesRangeMessage =
    "Missing Codes Fee Schedule must be in the range \"1\" - \"999\"";

struct ManagedCareSetup {
  std::string ucr_fee_schedule;            // MCSETUP1, as typed (leading zeros kept)
  bool add_lab_to_copay = false;           // MCSETUP2
  bool reassociate_fee_schedule = false;   // MCSETUP3
  bool fee_schedule_for_missing = false;   // MCSETUP4
  bool replace_missing_in_viewer = false;  // MCSETUP5
  std::string missing_codes_fee_schedule;  // MCSETUP6
};

// Reads the six settings (INI argument "KELVORA\", 50-character buffers). A switch is on only
// when its setting is exactly "1".
ManagedCareSetup ReadManagedCareSetup();

// A fee schedule number as the dialog takes it: 1 to 3 characters, all decimal digits, value
// 1 to 999.
bool ValidFeeScheduleNumber(std::string_view text);

// Writes, in this order: MCSETUP1 ("KELVORA"), MCSETUP2, MCSETUP3, MCSETUP4 ("KELVORA\"),
// MCSETUP6 right after MCSETUP4 when that is on ("KELVORA"), MCSETUP5 ("KELVORA\"). Switches
// are written "1" or "0". The numbers are written as given; the caller has validated them.
void WriteManagedCareSetup(const ManagedCareSetup& setup);

}  // namespace halv::updater
