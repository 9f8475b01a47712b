// The benefit code dictionary: 43 one-character codes per insurance plan (employer record
// bytes 228..270), each position with its own dictionary of upper-case texts.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace halv::plan {

struct EmployerRecord;

inline constexpr int kBenefitPositionCount = 43;

struct BenefitEntry {
  char code;
  const char* text;  // at most 72 characters
};

// The entries of one position in their listed order; empty outside 0..42.
std::span<const BenefitEntry> BenefitDictionary(int position);

// The text of the first entry of the position's dictionary whose code equals `code`; empty
// for a code the dictionary does not list (a blank, a zero byte) and outside 0..42. Codes
// compare case-sensitively.
std::string_view LookupBenefit(int position, char code);

// The 43 benefit texts of an employer record: every position looked up, then the family
// maximum (positions 2 and 3) and family deductible (6 and 7) computed from individual
// amount and factor, and "$" put in front of amounts (positions 2, 3, 6, 7, 28, 31).
std::array<std::string, kBenefitPositionCount> DecodeBenefits(const EmployerRecord& employer);

}  // namespace halv::plan
