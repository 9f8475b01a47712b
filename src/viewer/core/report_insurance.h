// The two insurance reports as pages: the insurance report (job kind 1) and the insurance fee
// schedule report (job kind 2), drawn from the current `InsurancePlan` alone (nothing is read
// from the database while printing), and the composite values they print.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "store/plan/insurance_plan.h"
#include "viewer/core/fee_schedule_lines.h"
#include "viewer/core/report_page.h"

namespace halv::viewer {

inline constexpr std::string_view kInsuranceReportTitle =
    "Kelvora Halvic Viewer - Insurance Report";
inline constexpr std::string_view kInsuranceFeeReportTitle =
    "Kelvora Halvic Viewer - Insurance Fee Schedule Report";
inline constexpr std::string_view kNoInsuranceNotes = "There are no notes for this employer.";
// The fee schedule report's legend (its last explanation ends with a full stop, unlike the
// window's).
inline constexpr std::array<LegendEntry, 4> kInsuranceFeeReportLegend{{
    {"NOT AVL", "Fee for this procedure is not available."},
    {"BY RPT", "Fee based on carrier review of treatment."},
    {"NOT COV", "This procedure is not a covered benefit."},
    {"UCR", "This procedure paid on UCR basis."},
}};

// Carrier city line: city (15), a blank, state (2), three blanks, ZIP (5), then blanks
// removed at both ends.
std::string CarrierCityLine(const plan::CarrierRecord& carrier);

// An age limit text from the limit for dependents who are not full-time students (`under`)
// and the one for students (`student`): "TO AGE " before `under` when it begins with a
// digit, then `under`; a `student` beginning with a digit adds " OR " (when the text so far
// ends in a digit) and "TO AGE <student> IF FULL TIME STUDENT", any other `student` is added
// as it stands. `joined` tells whether " OR " was added.
struct AgeLimitText {
  std::string text;
  bool joined = false;
};
AgeLimitText AgeLimit(std::string_view under, std::string_view student);

// A percent value: the text with "%" after it, unless it is empty, begins with a character
// that sorts below "0", or is exactly `no_word` ("NOT" for preventive, "NONE" for basic and
// major).
std::string PercentValue(std::string_view text, std::string_view no_word);

// The "Send X-Rays:" rows: "FOR TREATMENT COSTS ABOVE $<36>" and "AND <37>" when benefit text
// 36 sorts above "0" as text; else benefit text 37 alone.
std::vector<std::string> XrayThresholdRows(const plan::InsurancePlan& plan);

// The notes lines under "Notes and Limitations:": kNoInsuranceNotes when the first slot of
// both kinds is empty (first byte blank or zero); else the notes-1 texts, trimmed, up to the
// first slot that starts with a zero byte or has an empty text, then the notes-2 texts alike.
std::vector<std::string> InsuranceNotesLines(const plan::InsurancePlan& plan);

// The fee schedule report's address line: name, address 1, address 2 and city, each trimmed
// and followed by ", " (empty parts keep their separators), then " ", state, three blanks,
// ZIP (trimmed), ", " and the phone "(area)number".
std::string FeeReportAddressLine(std::string_view name, std::string_view address1,
                                 std::string_view address2, std::string_view city,
                                 std::string_view state, std::string_view zip,
                                 std::string_view area_code, std::string_view number);

ReportPage InsuranceReportPage(const plan::InsurancePlan& plan, const ReportMetrics& m);
ReportPage InsuranceFeeScheduleReportPage(const plan::InsurancePlan& plan, const ReportMetrics& m);

}  // namespace halv::viewer
