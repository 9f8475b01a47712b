/*
 * Builds plan records in memory from text, without touching the database. Employer, carrier, fee
 * schedule, note and managed care plan records go through named setters and then get their
 * reserved bytes zeroed. The others go through Rec, which sets the listed fields and does no zero
 * fill, so a test that compares whole records must know which way its record was built.
 */
#include "plan_records.h"

#include <cstdio>

namespace halv::test {

using namespace halv::plan;

EmployerRecord Employer(std::string_view plan_number, std::string_view name,
                        std::string_view carrier_code) {
  EmployerRecord r;
  r.setHalvicPlanNumber(plan_number);
  r.setEmployerName(name);
  r.setCarrierCode(carrier_code);
  // A new record starts as blanks, so without this the reserved bytes would hold spaces.
  r.fillField(EmployerRecord::kReserved, '\0');
  return r;
}

CarrierRecord Carrier(std::string_view code, std::string_view name, std::string_view payer_id) {
  CarrierRecord r;
  r.setCarrierCode(code);
  r.setCarrierName(name);
  r.setPayerId(payer_id);
  r.fillField(CarrierRecord::kReserved, '\0');
  return r;
}

FeeScheduleRecord FeeSchedule(std::string_view plan_number, std::string_view code,
                              std::string_view amount, FeeColumn column) {
  FeeScheduleRecord r;
  r.setHalvicPlanNumber(plan_number);
  // Code and amount share the same column and place 0, which is what pairs them; further places
  // are for the test to set.
  r.setCode(column, 0, code);
  r.setAmount(column, 0, amount);
  r.fillField(FeeScheduleRecord::kReserved, '\0');
  return r;
}

std::string NoteNumber(int n) {
  char number[16];
  // The width is a minimum: 1 gives "01" and 12 gives "12", but 100 gives three characters, so `n`
  // belongs in 0 to 99.
  std::snprintf(number, sizeof number, "%02d", n);
  return number;
}

namespace {

// Serves both note types, which need only share these setters and kReserved. The number is text,
// so a caller passes NoteNumber(1), not 1.
template <class Record>
Record Note(std::string_view plan_number, std::string_view number, std::string_view text) {
  Record r;
  r.setHalvicPlanNumber(plan_number);
  r.setNoteNumber(number);
  r.setNoteText(text);
  r.fillField(Record::kReserved, '\0');
  return r;
}

}  // namespace

NotesRecord1 Note1(std::string_view plan_number, std::string_view number, std::string_view text) {
  return Note<NotesRecord1>(plan_number, number, text);
}

NotesRecord2 Note2(std::string_view plan_number, std::string_view number, std::string_view text) {
  return Note<NotesRecord2>(plan_number, number, text);
}

ManagedCarePlanRecord McPlan(std::string_view id, std::string_view name, const McPlanFields& f) {
  ManagedCarePlanRecord r;
  r.setHalvicPlanNumber(id);
  r.setPlanName(name);
  r.setCarrierPlanNumber(f.number);
  // This and the carrier id have nonblank defaults in McPlanFields; a test that wants them blank
  // must pass empty text.
  r.setAdministratorId(f.administrator);
  r.setCarrierId(f.carrier);
  r.setPreApprovalId(f.pre_approval);
  r.setAdministratorName(f.administrator_name);
  r.setFeeLineLayout(f.layout);
  r.fillField(ManagedCarePlanRecord::kReserved, '\0');
  // Set explicitly because a new record holds blanks, not a zero number.
  r.setListedFeeSchedule(0);
  return r;
}

AdministratorRecord Administrator(std::string_view id, std::string_view name) {
  return Rec<AdministratorRecord>(
      {{AdministratorRecord::kId, id}, {AdministratorRecord::kName, name}});
}

FeeLineRecord FeeLine(std::string_view plan_id, std::string_view procedure,
                      std::string_view modifier, std::string_view co_pay, std::string_view lab,
                      std::string_view paid_by, std::string_view supplement) {
  using F = FeeLineRecord;
  // Amounts are handed over as text with no conversion here, so a test writes them as the record
  // should hold them.
  return Rec<F>({{F::kHalvicPlanNumber, plan_id},
                 {F::kProcedureCode, procedure},
                 {F::kModifier, modifier},
                 {F::kCoPay, co_pay},
                 {F::kLabFee, lab},
                 {F::kLabPaidBy, paid_by},
                 {F::kSupplementalPayment, supplement}});
}

PlanCodeRecord PlanCode(std::string_view code, std::string_view text) {
  return Rec<PlanCodeRecord>({{PlanCodeRecord::kPlanCode, code}, {PlanCodeRecord::kText, text}});
}

ProcedureCodeRecord ProcedureCode(std::string_view code, std::string_view text,
                                  std::string_view flag) {
  using D = ProcedureCodeRecord;
  // The list order differs from the parameter order, which is harmless because each value is
  // paired with its field. Swapped arguments would still compile, as all are string views.
  return Rec<D>({{D::kProcedureCode, code}, {D::kStandardFlag, flag}, {D::kDescription, text}});
}

ModifierRecord Modifier(std::string_view modifier, std::string_view text) {
  return Rec<ModifierRecord>(
      {{ModifierRecord::kModifier, modifier}, {ModifierRecord::kDescription, text}});
}

}  // namespace halv::test
