// The lines of the two fee-schedule windows, tab-separated as the list boxes take them.
// The fee-schedule reports print from the same lines.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/core/list_sink.h"

namespace halv::viewer {

// An insurance fee amount (7 characters) as shown: leading "0"s become two blanks each, and
// a rest that ends in a digit (cents) gets "." before its last two digits. "0012500" gives
// four blanks and "125.00", seven zeros fourteen blanks; a text such as "NOT COV" stays as
// it is.
std::string FormatFeeAmount(std::string_view amount);

// The 30 lines of the insurance fee schedule: major, basic and preventive cells (code, tab,
// amount) side by side, tab-separated; rows without a major (26-29) or preventive (17-29)
// entry leave that cell empty.
inline constexpr int kInsuranceFeeScheduleLines = 30;
std::string InsuranceFeeScheduleLine(const plan::FeeScheduleRecord& fees, int row);
std::vector<std::string> InsuranceFeeScheduleLines(const plan::FeeScheduleRecord& fees);

// A managed-care money text (co-pay, supplemental payment) already trimmed, with the blanks
// that line it up: 6 before 4 characters, 4 before 5, 2 before 6, none otherwise.
// `blanks_for_four` moves the column: the blanks before 4 characters, two fewer for each
// further one (the fee schedule report puts 13 before a supplemental payment of 4).
std::string PadMoneyText(std::string_view trimmed, std::size_t blanks_for_four = 6);

// One managed-care fee line: tab, code[.modifier], tab, mark ("#" not a standard code, "*"
// modified by the carrier), tab, description[, tab, modifier description], tab, co-pay, tab,
// lab fee and tab, lab paid by (layout "2" or "4"), tab, supplemental payment (layout "3" or
// "4"). `layout` is the plan's fee-line layout code.
std::string ManagedCareFeeScheduleLine(const plan::FeeLineSlot& slot, char layout);
// The lines of every fee-line slot whose plan id is set, in slot order.
std::vector<std::string> ManagedCareFeeScheduleLines(const plan::ManagedCarePlan& plan);

// Puts lines into a list (empties it first); a refusal shows its message and stops.
void FillList(ListSink& sink, const std::vector<std::string>& lines);

// Texts of the two windows.
inline constexpr std::string_view kInsuranceFeeScheduleTitle = "Insurance Fee Schedule";
inline constexpr std::string_view kManagedCareFeeScheduleTitle = "Managed Care Fee Schedule";
inline constexpr std::array<std::string_view, 3> kInsuranceFeeColumns{"Major", "Basic",
                                                                      "Preventive"};
inline constexpr std::array<std::string_view, 2> kInsuranceFeeCellHeadings{"Code", "Amount"};
struct LegendEntry {
  std::string_view mark, text;
};
inline constexpr std::array<LegendEntry, 4> kInsuranceFeeLegend{{
    {"NOT AVL", "Fee for this procedure is not available."},
    {"BY RPT", "Fee based on carrier review of treatment."},
    {"NOT COV", "This procedure is not a covered benefit."},
    {"UCR", "This procedure paid on UCR basis"},
}};
inline constexpr std::array<std::string_view, 6> kManagedCareFeeHeadings{
    "ADA Code", "Description", "Co-Pay", "Lab", "Lab Paid By", "Sup. Pmt"};
inline constexpr std::array<std::string_view, 5> kManagedCareFeeLegend{
    "# - Not a standard ADA Code",
    "* - The description for this ADA Code has been modified by the carrier",
    "Lab Paid By:  P- Patient   A - Administrator   B - Both",
    "%UC - Co Pay or Sup. Pmt is a % of the UCR.",
    "%LF - Co Pay or Sup. Pmt is a % of the \"Listed Fee\".",
};

// List tab stops in dialog units.
inline constexpr std::array<int, 5> kInsuranceFeeTabStops{27, 94, 119, 186, 211};
inline constexpr std::array<int, 8> kManagedCareFeeTabStops{5, 43, 52, 200, 270, 308, 335, 365};

}  // namespace halv::viewer
