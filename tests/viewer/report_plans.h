// Plans made in memory for the report tests: every block of an insurance plan filled, and a
// managed care plan with its three parties and 50 plan code texts ("T0" .. "T49").
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"

namespace halv::viewer::test {

// Builds insurance and managed care plans in memory, so report tests can lay out pages without a
// database. Nearly every benefit and plan code text is its own position number with a letter in
// front, which lets a test find on the page where one given position was printed. The two Full
// functions make the base plans; the Set functions then change single texts or fees in a plan the
// caller owns.
inline void SetBenefit(plan::InsurancePlan& plan, int position, const char* text) {
  std::snprintf(plan.benefit_texts[position], plan::kBenefitTextSize, "%s", text);
}

inline void SetPlanCodeText(plan::ManagedCarePlan& plan, int i, const char* text) {
  // The whole field is cleared first, so a shorter text leaves nothing of the old one behind. A
  // text as long as the field fills it with no zero byte at its end.
  std::memset(plan.plan_code_texts[i], 0, plan::kPlanCodeTextSize);
  std::memcpy(plan.plan_code_texts[i], text, std::min(std::strlen(text), plan::kPlanCodeTextSize));
}

inline plan::InsurancePlan FullInsurancePlan() {
  plan::InsurancePlan plan;
  plan::EmployerRecord& e = plan.employer;
  e.setHalvicPlanNumber("0004711");
  e.setEmployerName("ORCHARD VALLEY SCHOOLS");
  e.setPolicyNumber("GRP-77");
  e.setMailToName("PINE MUTUAL CLAIMS");
  plan::CarrierRecord& c = plan.carrier;
  c.setCarrierCode("PINE01");
  c.setCarrierName("PINE MUTUAL DENTAL");
  c.setAddress1("PO BOX 12");
  c.setAddress2("DEPT 4");
  c.setCity("RIVERTON");
  c.setState("WY");
  c.setZip("82501");
  // The leading blanks are there on purpose: the report is expected to show PM123 without them.
  c.setPayerId("  PM123");
  c.setPhoneAreaCode("307");
  c.setPhoneNumber("555-0100");
  for (int p = 0; p < plan::kBenefitPositionCount; ++p)
    SetBenefit(plan, p, ("B" + std::to_string(p)).c_str());
  // These replace B11, B25 and B26 with numbers, because the report adds wording to them: 100
  // prints as 100%, and 19 with 23 as one age limit sentence.
  SetBenefit(plan, 11, "100");
  SetBenefit(plan, 25, "19");
  SetBenefit(plan, 26, "23");
  return plan;
}

inline plan::ManagedCarePlan FullManagedCarePlan() {
  plan::ManagedCarePlan plan;
  plan.plan.setHalvicPlanNumber("M004711");
  plan.plan.setPlanName("CEDAR SMILE PLAN");
  plan.plan.setCarrierPlanNumber("CS-9");
  plan.plan.setEligibilityPhone("(307)555-0111");
  plan.carrier.setName("CEDAR HEALTH");
  plan::AdministratorRecord& admin = plan.administrator;
  admin.setName("CEDAR DENTAL ADMIN");
  admin.setAddress1("1 ELM ROAD");
  admin.setAddress2("FLOOR 2");
  admin.setCity("LARAMIE");
  admin.setState("WY");
  admin.setZip("82070");
  admin.setPhone("(307)555-0122");
  // Has no address lines, so the report must close the gap between name and city.
  plan::AdministratorRecord& pre = plan.pre_approval;
  pre.setName("CEDAR REVIEW DESK");
  pre.setCity("CASPER");
  pre.setState("WY");
  pre.setZip("82601");
  for (int i = 0; i < 50; ++i) SetPlanCodeText(plan, i, ("T" + std::to_string(i)).c_str());
  return plan;
}

// Fee schedule entries of a plan: column, row, code, amount.
struct FeeEntry {
  plan::FeeColumn column;
  int row;
  const char* code;
  const char* amount;
};
inline void SetFees(plan::InsurancePlan& plan, std::initializer_list<FeeEntry> entries) {
  // Copies the employer's plan number into the schedule, so that number has to be set before this
  // call.
  plan.fee_schedule.setHalvicPlanNumber(plan.employer.halvicPlanNumber());
  for (const FeeEntry& e : entries) {
    plan.fee_schedule.setCode(e.column, e.row, e.code);
    plan.fee_schedule.setAmount(e.column, e.row, e.amount);
  }
}

// Rows as the managed care fee schedule window lists them, codes 1000, 1001, ...
inline std::vector<std::string> FeeListRows(std::size_t count) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < count; ++i)
    rows.push_back("\t" + std::to_string(1000 + i) + "\t\tCODE\t\t      5.00\t\t\t");
  return rows;
}

}  // namespace halv::viewer::test
