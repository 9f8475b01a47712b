// The procedure codes of the sample practice database: code numbers as dental offices know
// them, descriptions in our own plain words, and the office's usual fee. Internal to the
// sample.
#pragma once

#include <span>
#include <string_view>

namespace halv::practice {

enum class SampleCodeUse {
  Treatment,  // an ordinary procedure
  Charge,     // a charge that is no treatment (kind 999 in the record)
  Retired,    // a code the office no longer uses (retired flag 1 in the record)
};

struct SampleProcedure {
  std::string_view digits;       // four digits; the code is "D" or "0" followed by them
  std::string_view description;  // at most 39 characters
  int fee;                       // the office's usual fee in whole dollars
  SampleCodeUse use = SampleCodeUse::Treatment;
};

std::span<const SampleProcedure> SampleProcedures();

}  // namespace halv::practice
