/*
 * Turns two practice settings into one code form and stores a person's answer in "HalvicCodes",
 * which SettleCodeForm reads, so a stored answer settles the form at the next start without a
 * question.
 */
#include "link/core/code_version.h"

#include "practice/kvr.h"

namespace halv::link {

CodeForm SettleCodeForm() {
  if (practice::KVR_ReadIntSetting(kPracticeGeneralSection, kCdt4CodesSetting, 0) == 1) {
    // With 4 stored, a later start still gives DCodes when "CDT4Codes" is no longer 1.
    practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 4);
    return CodeForm::DCodes;
  }
  switch (practice::KVR_ReadIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 0)) {
    case 3:
    case 4:
      return CodeForm::DCodes;
    case 2:
      return CodeForm::Cdt2;
    default:
      return CodeForm::Ask;
  }
}

CodeForm StoreCodeVersionAnswer(int answer) {
  switch (answer) {
    case kCodeVersionCdt2:
      practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 2);
      return CodeForm::Cdt2;
    case kCodeVersionCdt3:
      practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 4);
      return CodeForm::DCodes;
    default:
      return CodeForm::Ask;
  }
}

}  // namespace halv::link
