// Managed care records for the tests: builders with the fields a test cares about (blanks
// elsewhere), their update records and deletion list entries.
#pragma once

#include <string>
#include <string_view>

#include "store/plan/records.h"

namespace halv::updater::test {

inline plan::ProcedureCodeRecord ProcedureCode(std::string_view code, std::string_view text,
                                               std::string_view flag = "") {
  plan::ProcedureCodeRecord r;
  r.setProcedureCode(code);
  r.setStandardFlag(flag);
  r.setDescription(text);
  return r;
}

inline plan::ModifierRecord Modifier(std::string_view modifier, std::string_view text) {
  plan::ModifierRecord r;
  r.setModifier(modifier);
  r.setDescription(text);
  return r;
}

inline plan::AdministratorRecord Administrator(std::string_view id, std::string_view name) {
  plan::AdministratorRecord r;
  r.setId(id);
  r.setName(name);
  r.setCity("SPRINGFIELD");
  return r;
}

// A stored plan: administrator name and listed fee schedule as given, reserved byte 0.
inline plan::ManagedCarePlanRecord McPlan(std::string_view id, std::string_view name,
                                          std::string_view administrator = "AD00001",
                                          std::string_view administrator_name = "") {
  plan::ManagedCarePlanRecord r;
  r.setPlanId(id);
  r.setPlanName(name);
  r.setPlanNumber("PN" + std::string(id.substr(id.size() > 3 ? id.size() - 3 : 0)));
  r.setAdministratorId(administrator);
  r.setCarrierId("CR00001");
  r.setFeeLineLayout("4");
  for (int i = 0; i < plan::ManagedCarePlanRecord::kPlanCodeCount; ++i) r.setPlanCode(i, "C00001");
  r.setAdministratorName(administrator_name);
  r.fillField(plan::ManagedCarePlanRecord::kReserved, '\0');
  r.setListedFeeSchedule(0);
  return r;
}

inline plan::FeeLineRecord FeeLine(std::string_view plan_id, std::string_view code,
                                   std::string_view modifier, std::string_view copay) {
  plan::FeeLineRecord r;
  r.setPlanId(plan_id);
  r.setProcedureCode(code);
  r.setModifier(modifier);
  r.setCoPay(copay);
  return r;
}

inline plan::PlanCodeRecord PlanCode(std::string_view code, std::string_view text) {
  plan::PlanCodeRecord r;
  r.setPlanCode(code);
  r.setText(text);
  return r;
}

// The update record of a database record: the copied bytes and 2 bytes behind them.
template <class Record>
std::string McUpdate(const Record& r) {
  return std::string(r.raw()) + "\r\n";
}
inline std::string McUpdate(const plan::ManagedCarePlanRecord& r) {
  return std::string(r.raw().substr(0, plan::ManagedCarePlanRecord::kAdministratorName.offset)) +
         "\r\n";
}

// A deletion list entry: the key blank-padded to `width`, then 2 bytes.
inline std::string ListEntry(std::string_view key, std::size_t width) {
  std::string entry(key.substr(0, width));
  entry.resize(width, ' ');
  return entry + "\r\n";
}

}  // namespace halv::updater::test
