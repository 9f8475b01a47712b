// The managed-care import: one managed-care plan from the interface file into the practice
// system. Besides the insurance plan record (and, for a new plan, one "All Codes" coverage
// record) the plan gets a fee schedule of its own among the practice system's 999: chosen,
// named with the plan id, filled from the office's schedule for missing codes and then
// overwritten with the plan's co-pays; with supplemental payments ("MCAS") those are added to
// the co-pays and kept in the plan's payment table.
//
// Every record goes through the access layer (practice_db.h) on the program's session, which
// must be running. Messages reach the person through common/ui.h. Qt-free.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/interface_file.h"
#include "link/core/insurance_import.h"
#include "link/core/rejected_codes.h"

namespace halv::link {

// How the program was started (the command word) and the code form the office uses.
struct ManagedCareImportOptions {
  bool batch = false;         // "MC2": a plan the practice system does not hold is not added
  bool supplemental = false;  // "MCAS": supplemental payments into fees and payment table
  bool d_codes = true;        // codes written as "D" + four digits, else "0" + four digits
};

// Result codes (insurance_import.h): kResultNotAdded (1), kResultAdded (2),
// kResultNotUpdated (3), kResultUpdated (4).
struct ManagedCareImportResult {
  int code = kResultNotAdded;
  int schedule = 0;  // the fee schedule chosen for the plan; 0 = none
};

// The whole import: reads the managed-care request from "mcintf.kvr" (or `path`) with
// ReadManagedCareRequest, which shows its own messages; result 1 when it cannot be read
// (missing, or not exactly 40042 bytes). Then ImportManagedCare.
// Codes of the plan's fee lines that the practice system knows in neither form go into
// `rejected` (cleared first) without their first character ("1234" or "1234.AB").
ManagedCareImportResult RunManagedCareImport(const ManagedCareImportOptions& options,
                                             RejectedCodes& rejected, const std::string& path = {});

// Steps 2 to 12 of the import on a request that was read (ReadManagedCareRequest).
ManagedCareImportResult ImportManagedCare(const exchange::ManagedCareRequest& request,
                                          const ManagedCareImportOptions& options,
                                          RejectedCodes& rejected);

// ---- pieces, exposed for the tests ---------------------------------------------------------

// The plan's fee schedule: the first schedule named `plan_id`, else the first schedule with
// an empty name that is not in use (no fee > 0 for any of the first 40 procedure codes in key
// order that are not charges, kind 999), else 0 after the message "All available FeeSchedule
// have been used...". `plan_id` is trimmed and not empty.
int ChooseFeeSchedule(std::string_view plan_id);

// The amount of a co-pay text (trimmed) in cents: "N%UC" is N percent of `fee_of(ucr)`,
// "N%LF" of `fee_of(listed)`, truncated to whole cents and 0 when that fee is 0 or less;
// anything else is read as money (MoneyToCents, so invalid texts give kInvalidMoney).
std::int32_t CoPayCents(std::string_view copay, int ucr_schedule, int listed_schedule,
                        const std::function<std::int32_t(int schedule)>& fee_of);

// The procedure code a fee line names: "0", the ADA code and, with a modifier (neither two
// blanks nor beginning with a zero byte), "." and the modifier; trailing blanks removed.
std::string FeeLineProcedureCode(std::string_view ada_code, std::string_view modifier);

}  // namespace halv::link
