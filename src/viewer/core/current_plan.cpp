#include "viewer/core/current_plan.h"

namespace halv::viewer {

// Static storage rather than heap objects: the managed-care plan is about 40 KB and lives as
// long as the program.
plan::InsurancePlan& CurrentInsurancePlan() {
  static plan::InsurancePlan plan;
  return plan;
}

plan::ManagedCarePlan& CurrentManagedCarePlan() {
  static plan::ManagedCarePlan plan;
  return plan;
}

}  // namespace halv::viewer
