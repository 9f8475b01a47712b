/*
 * Holds the parts that do not depend on how the program is displayed: the substitute answers for a
 * run without a person, the test for results that may be handed back, and the choice of import by
 * plan kind.
 */
#include "link/core/hvlink_steps.h"

#include "link/core/insurance_import.h"
#include "link/core/managed_care_import.h"

namespace halv::link {

Answer UnattendedUserInterface::message(std::string_view caption, std::string_view text, Icon icon,
                                        Buttons buttons) {
  // Passing Ok alone keeps the text form from asking anything; the answer comes from the buttons
  // the caller offered, so YesNo gives No and RetryCancel gives Cancel.
  TextUserInterface::message(caption, text, icon, Buttons::Ok);
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::YesNo:
      return Answer::No;
    case Buttons::OkCancel:
    case Buttons::YesNoCancel:
    case Buttons::RetryCancel:
      break;
  }
  return Answer::Cancel;
}

// Guards the hand-back: a value not listed here is not written to the interface file by the
// caller.
bool IsResultCode(int code) {
  switch (code) {
    case kResultNotAdded:
    case kResultAdded:
    case kResultNotUpdated:
    case kResultUpdated:
    case kResultCoverageLockedNew:
    case kResultCoverageLockedExisting:
    case kResultPaymentLockedNew:
    case kResultPaymentLockedExisting:
      return true;
    default:
      return false;
  }
}

int RunImportFor(const CommandMode& mode, bool d_codes, RejectedCodes& rejected) {
  switch (mode.kind) {
    case exchange::PlanKind::Insurance:
      return RunInsuranceImport({.batch = mode.batch, .d_codes = d_codes}, rejected);
    case exchange::PlanKind::ManagedCare:
      return RunManagedCareImport(
                 {.batch = mode.batch, .supplemental = mode.supplemental, .d_codes = d_codes},
                 rejected)
          .code;
  }
  return kResultNotAdded;
}

}  // namespace halv::link
