// A sample practice database, as an office would have it before the interface program first
// writes into it: procedure codes, three fee schedules, a few plans. Every name in it is
// invented. Used by `halvdb practice create --sample`, the tests and the demo.
#pragma once

#include <string>

namespace halv::practice {

struct PracticeSampleSummary {
  int procedure_codes = 0;
  int fee_schedules = 0;
  int fees = 0;  // fee records, name records not counted
  int plans = 0;
  int coverage = 0;
  int payments = 0;
};

// The Halvic plan numbers of the sample's plans that came from Halvic; the third plan was
// entered by hand and has none.
inline constexpr char kSamplePlanA[] = "9100001";
inline constexpr char kSamplePlanB[] = "9100002";

// Fills the new, empty practice database in `folder` through the record API, procedure codes
// in the "D" form (`d_codes`) or the "0" form. Returns "" or what went wrong. Leaves the
// library initialised on `folder`, with no session open.
std::string FillPracticeSample(const std::string& folder, bool d_codes,
                               PracticeSampleSummary* summary = nullptr);

}  // namespace halv::practice
