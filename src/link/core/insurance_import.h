// The insurance import: one Halvic insurance plan from the insurance request into the
// practice database, as one plan record, one employer record, eleven coverage records and a
// payment table. The Halvic plan number in the practice plan record links the two systems
// and decides between adding and updating.
//
// The import runs inside the interface program's practice session (practice_db.h), opens the
// files it needs and closes them on every path. It returns a result code of the interface
// file: 2 added, 4 updated, 1 not added / failed before the plan's state was known, 3 not
// updated, 21 / 23 coverage records locked (new / existing plan), 31 / 33 payment records
// locked. Locked coverage or payment records end the import before anything is written.
// The import is one transaction of the practice library (practice/journal.h), from before its
// first look-up to after its files are closed: a failed change or file call at any point rolls
// it back (result 1 or 3), and a kill leaves the old form for the next session to restore.
#pragma once

#include <cstdint>

#include "exchange/interface_file.h"
#include "link/core/rejected_codes.h"
#include "practice/records.h"

namespace halv::link {

enum : int {
  kResultNotAdded = 1,
  kResultAdded = 2,
  kResultNotUpdated = 3,
  kResultUpdated = 4,
  kResultCoverageLockedNew = 21,
  kResultCoverageLockedExisting = 23,
  kResultPaymentLockedNew = 31,
  kResultPaymentLockedExisting = 33,
};

struct InsuranceImportOptions {
  bool batch = false;   // "Ins2": a plan the practice system does not hold is not added
  bool d_codes = true;  // procedure codes as "D" + digits, else "0" + digits
};

// Reads the insurance request (exchange::ReadInsuranceRequest, which reports its own
// failures) and imports it: result 1 when the request cannot be read.
int RunInsuranceImport(const InsuranceImportOptions& options, RejectedCodes& rejected);

// The import of a request already read.
int ImportInsurancePlan(const exchange::InsuranceRequest& request,
                        const InsuranceImportOptions& options, RejectedCodes& rejected);

// ---- the pieces, for the import and its tests --------------------------------------------

// Benefit year start month from the code of position 5.
int BenefitYearStartMonth(char code);

// The four percentages of benefit codes and the crowns percentage.
struct CoveragePercentages {
  int preventive = 0, basic = 0, major = 0, orthodontic = 0, crowns = 0;
};
CoveragePercentages PercentagesOf(const exchange::InsuranceRequest& request);

// Deductibles in cents by kind and type; 0 = not set (the plan record keeps its value).
struct Deductibles {
  std::int32_t individual[practice::kDeductibleTypes] = {};
  std::int32_t lifetime[practice::kDeductibleTypes] = {};
  std::int32_t family[practice::kDeductibleTypes] = {};
};
// From the deductible text (individual before the first comma, family everything after it,
// so "100,1,500" gives 100 and 1500 dollars) and the code of position 8.
Deductibles DeductiblesOf(std::string_view text, char code);

// The leading amount of a text as cents: the part before the first comma, when it is not
// empty, begins with a digit and reads as money; else -1.
std::int32_t LeadingAmount(std::string_view text);

// Fills the plan record's fields from the request. `added`: the record is new (byte 225 set,
// fee schedule number 0); otherwise those two are left as they are. Deductibles and the
// annual maximum are written only when greater than zero.
void FillPracticePlan(const exchange::InsuranceRequest& request, bool added,
                      practice::PracticePlanRecord& plan);
void FillPracticeEmployer(const exchange::InsuranceRequest& request,
                          practice::PracticeEmployerRecord& employer);

// A fee amount field (7 characters of cents, trailing blanks removed) as cents: -1 unless it
// begins with a digit and is all digits.
std::int32_t FeeCents(std::string_view amount);

}  // namespace halv::link
