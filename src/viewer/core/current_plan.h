// The viewer's current plans: the one insurance plan and the one managed-care plan the main
// window shows, prints and hands to the practice system. Both are cleared at start; a load
// fills them, a failed load clears them again.
#pragma once

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"

namespace halv::viewer {

plan::InsurancePlan& CurrentInsurancePlan();
plan::ManagedCarePlan& CurrentManagedCarePlan();

}  // namespace halv::viewer
