// An insurance request to import, built in memory as the viewer's current plan would be.
#pragma once

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/interface_file.h"

namespace halv::test {

// A test case's description as a test name: every character but letters and digits as "_".
inline std::string CaseName(std::string_view what) {
  std::string name(what);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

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
  e.setHalvicPlanNumber(halvic);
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
  r->plan.fee_schedule.setHalvicPlanNumber(halvic);
  int i = 0;
  for (const auto& [code, amount] : fees) {
    r->plan.fee_schedule.setCode(plan::FeeColumn::Preventive, i, code);
    r->plan.fee_schedule.setAmount(plan::FeeColumn::Preventive, i, amount);
    ++i;
  }
  return r;
}

// A managed-care request for plan `id` with four fee lines (one of a code the sample does not
// know); `changed` gives one line another co-pay.
inline exchange::ManagedCareRequest MakeManagedCareRequest(std::string_view id, bool changed) {
  exchange::ManagedCareRequest r;
  std::memset(static_cast<void*>(&r), ' ', sizeof r);
  for (unsigned char* setting : {r.ucr_fee_schedule, r.patient_lab_fee, r.reassociate})
    exchange::ManagedCareRequest::SetInt32(setting, 0);
  r.plan.setHalvicPlanNumber(id);
  r.plan.setPlanName("BRIGHTSMILE SENIOR CARE");
  r.plan.setCarrierPlanNumber("BSC-77");
  r.pre_approval.setName("PEBBLEFORD DENTAL NETWORK");
  r.pre_approval.setCity("NORTH FENWICK");
  exchange::ManagedCareRequest::SetInt32(r.missing_codes_schedule, 1);
  exchange::ManagedCareRequest::SetInt32(r.ucr_fee_schedule, 2);
  const char* lines[][3] = {{"0120", "10.00", "5.00"},
                            {"1110", "80%UC", ""},
                            {"2140", changed ? "45.00" : "40.00", "12.00"},
                            {"9999", "1.00", ""}};  // unknown to the office: rejected
  int i = 0;
  for (const auto& [code, copay, supplemental] : lines) {
    plan::FeeLineRecord& l = r.fee_lines[i++].fee;
    l.setHalvicPlanNumber(id);
    l.setProcedureCode(code);
    l.setModifier("  ");
    l.setCoPay(copay);
    l.setSupplementalPayment(supplemental);
  }
  return r;
}

}  // namespace halv::test
