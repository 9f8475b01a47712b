#include "viewer/core/navigation.h"

#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/plan/search_key.h"

namespace halv::viewer {

namespace {

using namespace plan;

// Looks the current plan up on its unique key, steps once on the order key and wraps at the
// ends. The file must be open; `record` holds the record reached when 0 comes back.
int StepInOrder(int lookup_key, int order_key, std::string_view current, bool forward,
                char* record) {
  int rc = SearchKey(lookup_key, current).findEqual(record);
  if (rc == 0)
    rc = forward ? store::FindNext(order_key, record) : store::FindPrevious(order_key, record);
  if (rc == store::kNoRecord)
    rc = forward ? store::FindFirst(order_key, record) : store::FindLast(order_key, record);
  return rc;
}

}  // namespace

ViewerMode ChooseInitialMode() {
  OpenFileSets files{kManagedCarePlanFileName, kEmployerFileName};
  if (!files.ok()) return ViewerMode::Insurance;
  ManagedCarePlanRecord plan;
  EmployerRecord employer;
  if (store::FindFirst(kManagedCarePlanFile, plan.data()) == 0 &&
      store::FindFirst(kEmployerFile, employer.data()) == store::kNoRecord) {
    return ViewerMode::ManagedCare;
  }
  return ViewerMode::Insurance;
}

std::optional<std::string> StepInsurancePlan(std::string_view current_number, bool forward) {
  OpenFileSets files{kEmployerFileName};
  if (!files.ok()) return std::nullopt;
  EmployerRecord record;
  if (StepInOrder(kEmployerPlanNumberKey, kEmployerNameKey, current_number, forward,
                  record.data()) != 0) {
    return std::nullopt;
  }
  return std::string(record.halvicPlanNumber());
}

std::optional<std::string> StepManagedCarePlan(std::string_view current_id, bool forward) {
  OpenFileSets files{kManagedCarePlanFileName};
  if (!files.ok()) return std::nullopt;
  ManagedCarePlanRecord record;
  if (StepInOrder(kManagedCarePlanIdKey, kManagedCareAdministratorNameKey, current_id, forward,
                  record.data()) != 0) {
    return std::nullopt;
  }
  return std::string(record.halvicPlanNumber());
}

std::string WindowCaption(ViewerMode mode, const InsurancePlan& insurance,
                          const ManagedCarePlan& managed_care) {
  // The caption buffer holds 99 characters and a terminator; the name gets what is left
  // after the opening "     (" and before the closing ")".
  constexpr std::size_t kNameRoom = 98;
  std::string caption(kViewerCaption);
  const bool insurance_mode = mode == ViewerMode::Insurance;
  caption += insurance_mode ? " - Insurance" : " - Managed Care";
  const bool shown = insurance_mode ? insurance.shown() : managed_care.shown();
  if (!shown) return caption;
  std::string_view name =
      insurance_mode ? insurance.employer.mailToName() : managed_care.administrator.name();
  caption += "     (";
  name = CutAtZero(name);
  std::size_t room = kNameRoom > caption.size() ? kNameRoom - caption.size() : 0;
  caption += TrimTrailingBlanks(name.substr(0, room));
  caption += ")";
  return caption;
}

}  // namespace halv::viewer
