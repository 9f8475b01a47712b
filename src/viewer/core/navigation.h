// The viewer's plan-independent decisions: the mode it starts in, the plan Previous and Next
// go to, and the window caption.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/core/commands.h"

namespace halv::viewer {

// Managed care only when "mcplan" and "halve" both open, the managed-care plan file holds a
// record and the employer file none (first record in data-file order); else insurance.
ViewerMode ChooseInitialMode();

// The plan number (insurance) or plan id (managed care) one step from `current` in
// employer-name or administrator-name order, wrapping from the last to the first (forward)
// or the first to the last (backward). A current plan that is not in the file (none shown)
// steps to the first (forward) or the last (backward). None when the file cannot be opened,
// is empty, or a read fails otherwise.
std::optional<std::string> StepInsurancePlan(std::string_view current_number, bool forward);
std::optional<std::string> StepManagedCarePlan(std::string_view current_id, bool forward);

// "Kelvora Halvic Viewer - Insurance" or "... - Managed Care", and when a plan of the mode
// is shown "     (" + the claim mailing name without trailing blanks + ")" (insurance: the
// mail-to name; managed care: the administrator's name), the name cut so that the caption
// stays within 99 characters.
std::string WindowCaption(ViewerMode mode, const plan::InsurancePlan& insurance,
                          const plan::ManagedCarePlan& managed_care);

}  // namespace halv::viewer
