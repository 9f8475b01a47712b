// Which form the office's procedure codes take: "D" followed by four digits (CDT-3 and later,
// "D-codes") or "0" followed by four digits (CDT-2). Settled once per run of the interface
// program from the practice settings of section "General"; asked once when they do not tell.
#pragma once

namespace halv::link {

inline constexpr char kPracticeGeneralSection[] = "General";
inline constexpr char kCdt4CodesSetting[] = "CDT4Codes";
inline constexpr char kHalvicCodesSetting[] = "HalvicCodes";

enum class CodeForm { DCodes, Cdt2, Ask };

// "CDT4Codes" = 1: stores "HalvicCodes" = 4 (whatever it held) and gives DCodes. Otherwise
// "HalvicCodes" 3 or 4 gives DCodes, 2 gives Cdt2, anything else Ask.
CodeForm SettleCodeForm();

// Answers of the code version question.
enum : int { kCodeVersionCancelled = 0, kCodeVersionCdt2 = 1, kCodeVersionCdt3 = 2 };

// Stores the answer (CDT-2: "HalvicCodes" = 2; CDT-3 or later: 4) and gives the form;
// Ask for a cancelled question (nothing stored).
CodeForm StoreCodeVersionAnswer(int answer);

}  // namespace halv::link
