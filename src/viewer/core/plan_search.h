// Plan searches: a prefix walk over one index of the plan database (two walks for the
// carrier and administrator searches), one result line per plan, into any list sink.
// The select dialogs and `halvdb search` both use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/plan/records.h"
#include "viewer/core/list_sink.h"

namespace halv::viewer {

enum class InsuranceSearchMode : int {
  EmployerName = 1,  // key 3
  PolicyNumber = 2,  // key 5
  CarrierName = 3,   // key 8, then key 4 for the employers of each carrier
  PlanNumber = 4,    // key 2
};

enum class ManagedCareSearchMode : int {
  AdministratorName = 1,  // key 30, then key 19 for the plans of each administrator
  PlanName = 2,           // key 17
  PlanNumber = 3,         // key 18
  CarrierName = 4,        // key 30, then key 20 for the plans of each carrier
  PlanId = 5,             // key 16
};

// The search stops once this many lines are listed (the last one stays in the list).
inline constexpr int kSearchLineLimit = 2001;
inline constexpr std::string_view kSearchLimitMessage =
    "There are more than 2000 records that match the search characters.";
inline constexpr std::string_view kNoMatchMessage = "No Match Found!";

// Lists every insurance plan whose key of the mode begins with `text` (names and policy
// numbers compare in upper case, the plan number as typed; at most 99 characters of the
// text count, blanks included; an empty text matches everything). A mode that is none of
// InsuranceSearchMode's returns 0 at once. Opens "halve" and "halvc" for the
// search; if they cannot be opened nothing happens (0, no message). Shows "No Match Found!"
// when no line was added and the limit message at line 2001. Returns 1 when a line was
// added, else 0.
int SearchInsurancePlans(ListSink& sink, std::string_view text, InsuranceSearchMode mode);

// The same over "mcplan" and "mcadmin" with the modes of ManagedCareSearchMode.
int SearchManagedCarePlans(ListSink& sink, std::string_view text, ManagedCareSearchMode mode);

// Result lines, tab-separated. Insurance: employer name (25), carrier name (25),
// policy/group number, "city, ST ZIP", plan number. Managed care: administrator name (25),
// carrier name (25), plan name (25), plan number, plan id. Fields lose their trailing blanks.
std::string InsuranceResultLine(const plan::EmployerRecord& employer,
                                const plan::CarrierRecord& carrier);
std::string ManagedCareResultLine(const plan::ManagedCarePlanRecord& plan,
                                  const plan::AdministratorRecord& administrator,
                                  const plan::AdministratorRecord& carrier);

// The plan number or id a chosen result line hands back: its last 7 characters, when the
// line is shorter than 200 characters and has a tab 8 characters before its end (and none
// among those 7); else none.
std::optional<std::string> ChosenHalvicPlanNumber(std::string_view line);

}  // namespace halv::viewer
