#include "store/plan/benefits.h"

#include <charconv>
#include <cmath>

#include "store/plan/records.h"

namespace halv::plan {

namespace {

constexpr int kIndividualMaximum = 2, kFamilyMaximumFactor = 3;
constexpr int kIndividualDeductible = 6, kFamilyDeductibleFactor = 7;
constexpr int kDollarPositions[] = {2, 3, 6, 7, 28, 31};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool InRange(char c, char first, char last) { return c >= first && c <= last; }

// The whole text as a single-precision number; false for anything else (an empty text
// included). Independent of the process locale, which a window toolkit may have changed.
bool ReadNumber(std::string_view text, float& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Family amount = individual amount x factor, rounded to a whole number with an exact half
// away from zero. When one of the two does not read as a number the family amount stays
// empty.
std::string FamilyAmount(std::string_view individual, std::string_view factor) {
  float amount = 0, multiplier = 0;
  if (!ReadNumber(individual, amount) || !ReadNumber(factor, multiplier)) return {};
  float product = amount * multiplier;  // single precision, like the amounts
  return std::to_string(std::llround(product));
}

// Applies one family rule: the product when both codes qualify, else empty unless the
// factor code is "*" (its notice stays).
void ApplyFamilyRule(std::array<std::string, kBenefitPositionCount>& texts, int individual,
                     int factor, bool applies, char factor_code) {
  if (applies) {
    texts[factor] = FamilyAmount(texts[individual], texts[factor]);
  } else if (factor_code != '*') {
    texts[factor].clear();
  }
}

void PutDollar(std::string& text) {
  if (!text.empty() && IsDigit(text.front())) text.insert(0, 1, '$');
}

}  // namespace

std::string_view LookupBenefit(int position, char code) {
  for (const BenefitEntry& e : BenefitDictionary(position)) {
    if (e.code == code) return e.text;
  }
  return {};
}

std::array<std::string, kBenefitPositionCount> DecodeBenefits(const EmployerRecord& employer) {
  std::array<std::string, kBenefitPositionCount> texts;
  for (int p = 0; p < kBenefitPositionCount; ++p) {
    texts[p] = std::string(LookupBenefit(p, employer.benefitCode(p)));
  }

  // Family maximum: individual maximum x factor.
  char c2 = employer.benefitCode(kIndividualMaximum);
  char c3 = employer.benefitCode(kFamilyMaximumFactor);
  ApplyFamilyRule(texts, kIndividualMaximum, kFamilyMaximumFactor,
                  (IsDigit(c2) || IsUpper(c2) || InRange(c2, 'a', 'e')) && InRange(c3, 'A', 'M'),
                  c3);

  // Family deductible: individual deductible x factor.
  char c6 = employer.benefitCode(kIndividualDeductible);
  char c7 = employer.benefitCode(kFamilyDeductibleFactor);
  ApplyFamilyRule(texts, kIndividualDeductible, kFamilyDeductibleFactor,
                  (IsUpper(c6) || InRange(c6, '1', '3')) && InRange(c7, 'A', 'U'), c7);

  // Each rule reads only its own two positions, so the dollar signs can all go on last.
  for (int p : kDollarPositions) PutDollar(texts[p]);
  return texts;
}

}  // namespace halv::plan
