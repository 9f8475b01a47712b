// The managed care reports as pages: the managed care report (job kind 3) with its notes and
// limitations page (job kind 4), drawn from the current `ManagedCarePlan` alone, and the
// managed care fee schedule report (job kinds 5 and 7), which prints the rows of the fee
// schedule window 44 to a page.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/plan/managed_care_plan.h"
#include "viewer/core/report_page.h"

namespace halv::viewer {

inline constexpr std::string_view kManagedCareReportTitle =
    "Kelvora Halvic Viewer - Managed Care Report";
inline constexpr std::string_view kManagedCareFeeReportTitle =
    "Kelvora Halvic Viewer - Managed Care Fee Schedule Report";
inline constexpr std::string_view kNotesPageHeading = "Notes and Limitations";
inline constexpr std::string_view kReportDisclaimer =
    "Halvic does not guarantee payment of benefits or the accuracy of information from insurance "
    "companies.";
inline constexpr std::array<std::string_view, 5> kManagedCareFeeReportLegend{
    "# - Not a standard ADA Code",
    "* - The description for this ADA code has been modified by the carrier",
    "Lab Paid By:  P - Patient   A - Administrator   B - Both",
    "%UC - Co Pay or Sup. Pmt is a % of the UCR",
    "%LF - Co Pay or Sup. Pmt is a % of the \"Listed Fee\"",
};

// An address block: the party's name, address lines 1 and 2 (each trimmed, left out when
// empty) and its city line. The block always takes four lines below its label; the lines
// left out are made up below it.
std::vector<std::string> AddressBlockLines(const plan::AdministratorRecord& party);

// `today` is the date printed after "Printed " (the short date form of the locale).
ReportPage ManagedCareReportPage(const plan::ManagedCarePlan& plan, const ReportMetrics& m,
                                 std::string_view today);
ReportPage ManagedCareNotesPage(const plan::ManagedCarePlan& plan, const ReportMetrics& m);

// One row of the fee schedule window taken apart: the row's first character is skipped,
// fields stop at the next tab and are cut to their widths; the money fields and the paid-by
// code lose every blank.
struct FeeReportRow {
  std::string code;         // at most 9
  std::string marker;       // "#", "*" or nothing
  std::string description;  // at most 99
  std::string modifier;     // the modifier's description, at most 49
  std::string co_pay;       // at most 11
  std::string lab_fee;      // at most 9
  std::string lab_paid_by;  // at most 10
  std::string supplement;   // at most 11
};
FeeReportRow ParseFeeReportRow(std::string_view row);

// The texts of a row's seven pieces left to right: code; marker, two blanks (three without
// a marker) and description; modifier description; co-pay after 6/4/2 blanks when it has
// 4/5/6 characters; two blanks and the lab fee; paid-by; supplemental payment after 13/11/9
// blanks when it has 4/5/6 characters.
std::array<std::string, 7> FeeReportRowPieces(const FeeReportRow& row);

inline constexpr int kFeeReportRowsPerPage = 44;
inline constexpr int kFeeReportMaxRows = 400;

// Where one print of the fee schedule stands between its pages.
struct FeeReportCursor {
  std::size_t next_row = 0;  // index of the next list row
  int printed = 0;           // rows printed so far
  bool rows_remain = true;
};

// One page of the chain: up to 44 rows from the cursor on. Returns true while another page
// is wanted: rows remain, and fewer than 400 rows have been printed (our choice: the chain
// ends after the 400th row instead of printing pages without rows). The end of the list is
// found only by fetching past it, so a list of 44 rows gives a second page without rows.
bool ManagedCareFeeSchedulePage(const plan::ManagedCarePlan& plan,
                                std::span<const std::string> rows, FeeReportCursor& cursor,
                                const ReportMetrics& m, std::string_view today, ReportPage& page);

}  // namespace halv::viewer
