// Plan records for the tests: builders that set the fields a test names, blanks elsewhere,
// and the reserved bytes zero, as a record that an update run stores has them. A test that
// needs more sets it on the record it gets back.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "store/plan/records.h"

namespace halv::test {

// A record with the given fields set, blanks elsewhere (reserved bytes included).
template <class Record>
Record Rec(std::initializer_list<std::pair<plan::Field, std::string_view>> fields) {
  Record r;
  for (auto [field, value] : fields) r.set(field, value);
  return r;
}

plan::EmployerRecord Employer(std::string_view plan_number, std::string_view name,
                              std::string_view carrier_code = "CAR001");
plan::CarrierRecord Carrier(std::string_view code, std::string_view name,
                            std::string_view payer_id = {});
// One amount in the first place of a column.
plan::FeeScheduleRecord FeeSchedule(std::string_view plan_number, std::string_view code,
                                    std::string_view amount,
                                    plan::FeeColumn column = plan::FeeColumn::Preventive);
// The two-digit note number of `n` ("01" for 1).
std::string NoteNumber(int n);
plan::NotesRecord1 Note1(std::string_view plan_number, std::string_view number,
                         std::string_view text);
plan::NotesRecord2 Note2(std::string_view plan_number, std::string_view number,
                         std::string_view text);

// The fields of a managed care plan besides its id and name; blank unless given.
struct McPlanFields {
  std::string_view number;
  std::string_view administrator = "AD00001";
  std::string_view carrier = "CA00001";
  std::string_view pre_approval;
  std::string_view administrator_name;
  std::string_view layout;
};
// Listed fee schedule 0, as the update run stores a new plan.
plan::ManagedCarePlanRecord McPlan(std::string_view id, std::string_view name,
                                   const McPlanFields& fields = {});
plan::AdministratorRecord Administrator(std::string_view id, std::string_view name);
plan::FeeLineRecord FeeLine(std::string_view plan_id, std::string_view procedure,
                            std::string_view modifier, std::string_view co_pay,
                            std::string_view lab = {}, std::string_view paid_by = {},
                            std::string_view supplement = {});
plan::PlanCodeRecord PlanCode(std::string_view code, std::string_view text);
plan::ProcedureCodeRecord ProcedureCode(std::string_view code, std::string_view text,
                                        std::string_view flag = {});
plan::ModifierRecord Modifier(std::string_view modifier, std::string_view text);

}  // namespace halv::test
