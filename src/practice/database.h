// Making a practice database, and the treatment categories an office's plans are divided in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halv::practice {

// The files of a practice database in `folder`: each file set's ".dat" and ".idx", and the
// number file.
std::vector<std::string> PracticeDatabaseFiles(const std::string& folder);

// Creates a new, empty practice database in `folder` (made, with its parents, when missing):
// the six file sets and the number file. Refused when any of its files is there already.
// Returns "" on success, else what went wrong; a failed create removes what it made.
// Starts the record store for the time of the call when nobody has started it.
std::string CreatePracticeDatabase(const std::string& folder);

// The eleven treatment categories of a plan's coverage, in their order: name, the first and
// last procedure code of the range as four digits, and the deductible type a new category
// gets. A code is "D" (CDT-3 and later) or "0" (CDT-2) followed by the digits.
struct CoverageCategory {
  std::string_view name;
  std::string_view first, last;
  std::uint8_t deductible_type;
};
std::span<const CoverageCategory> CoverageCategories();

// A procedure code in the office's form: "D" or "0" followed by `digits`.
std::string ProcedureCode(std::string_view digits, bool d_codes);

}  // namespace halv::practice
