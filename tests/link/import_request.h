// An insurance request to import, built in memory as the viewer's current plan would be.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/interface_file.h"

namespace halv::test {

inline void SetBenefitText(exchange::InsuranceRequest& r, int position, std::string_view text) {
  char* slot = r.plan.benefit_texts[position];
  std::memset(slot, 0, plan::kBenefitTextSize);
  std::memcpy(slot, text.data(), std::min(text.size(), plan::kBenefitTextSize - 1));
}

// A plan with every field the import reads; the fee schedule holds the given entries in its
// preventive column (code, amount as stored).
inline std::unique_ptr<exchange::InsuranceRequest> MakeRequest(
    std::string_view halvic, std::initializer_list<std::pair<const char*, const char*>> fees = {}) {
  auto r = std::make_unique<exchange::InsuranceRequest>();
  plan::ClearInsurancePlan(r->plan);
  plan::EmployerRecord& e = r->plan.employer;
  e.setPlanNumber(halvic);
  e.setEmployerName("HARBORVIEW TOOL WORKS");
  e.setAddress1("12 QUARRY RD");
  e.setAddress2("Suite 4B");
  e.setCity("MILLBROOK");
  e.setState("OR");
  e.setZip("97001");
  e.setPhoneAreaCode("503");
  e.setPhoneNumber("555-0101");
  e.setMailToName("ACME DENTAL PLAN");
  e.setMailToAddress("P.O. BOX 12");
  e.setMailToCity("SALEM");
  e.setMailToState("OR");
  e.setMailToZip("97301");
  e.setPolicyNumber("HTW-0000");
  e.setBenefitCode(5, 'J');   // benefit year from May
  e.setBenefitCode(8, 'E');   // deductible for all three types
  e.setBenefitCode(11, 'Q');  // preventive 100
  e.setBenefitCode(13, 'M');  // basic 80
  e.setBenefitCode(15, 'G');  // major 50
  e.setBenefitCode(18, 'A');  // crowns as major
  e.setBenefitCode(32, 'G');  // orthodontic 50
  SetBenefitText(*r, 2, "1500,3000");
  SetBenefitText(*r, 6, "50,150");
  r->plan.carrier.setPayerId(" 6123 ");
  r->plan.carrier.setPhoneAreaCode("800");
  r->plan.carrier.setPhoneNumber("555-0199");
  r->plan.fee_schedule.setPlanNumber(halvic);
  int i = 0;
  for (const auto& [code, amount] : fees) {
    r->plan.fee_schedule.setCode(plan::FeeColumn::Preventive, i, code);
    r->plan.fee_schedule.setAmount(plan::FeeColumn::Preventive, i, amount);
    ++i;
  }
  return r;
}

}  // namespace halv::test
