#include "viewer_fixture.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/settings.h"
#include "store/plan/database.h"

namespace halv::viewer::test {

using namespace plan;

EmployerRecord Employer(std::string_view number, std::string_view name, std::string_view carrier_code) {
  EmployerRecord e;
  e.setPlanNumber(number);
  e.setEmployerName(name);
  e.setCarrierCode(carrier_code);
  e.fillField(EmployerRecord::kReserved, '\0');
  return e;
}

CarrierRecord Carrier(std::string_view code, std::string_view name, std::string_view payer_id) {
  CarrierRecord c;
  c.setCarrierCode(code);
  c.setCarrierName(name);
  c.setPayerId(payer_id);
  c.fillField(CarrierRecord::kReserved, '\0');
  return c;
}

ManagedCarePlanRecord McPlan(std::string_view id, std::string_view name, std::string_view number,
                             std::string_view administrator, std::string_view carrier,
                             std::string_view administrator_name) {
  ManagedCarePlanRecord p;
  p.setPlanId(id);
  p.setPlanName(name);
  p.setPlanNumber(number);
  p.setAdministratorId(administrator);
  p.setCarrierId(carrier);
  p.setAdministratorName(administrator_name);
  p.fillField(ManagedCarePlanRecord::kReserved, '\0');
  p.setListedFeeSchedule(0);
  return p;
}

AdministratorRecord Party(std::string_view id, std::string_view name) {
  return Rec<AdministratorRecord>({{AdministratorRecord::kId, id}, {AdministratorRecord::kName, name}});
}

FeeLineRecord FeeLine(std::string_view plan_id, std::string_view procedure, std::string_view modifier,
                      std::string_view co_pay, std::string_view lab, std::string_view paid_by,
                      std::string_view supplement) {
  using F = FeeLineRecord;
  return Rec<F>({{F::kPlanId, plan_id}, {F::kProcedureCode, procedure}, {F::kModifier, modifier},
                 {F::kCoPay, co_pay}, {F::kLabFee, lab}, {F::kLabPaidBy, paid_by},
                 {F::kSupplementalPayment, supplement}});
}

ViewerDatabase::ViewerDatabase() : folder_(world.dir.file("db")) {
  ::mkdir(folder_.c_str(), 0700);
  const std::string run = world.dir.file("run");
  ::mkdir(run.c_str(), 0700);
  world.env.set("XDG_RUNTIME_DIR", run.c_str());
  ResetPlanFileSets();
  if (store::InitISAM(6, 50, 32) != 0 || !PrefixPlanFileNames(folder_ + "/")) {
    failed_ = true;
  } else {
    for (auto& set : PlanFileSets()) {
      if (store::CreateFileSet(set) != 0 || store::CloseFileSet(set) != 0) failed_ = true;
    }
    store::ShutISAM();
  }
  ResetPlanFileSets();
  WriteSetting("GENERAL", "HALVPATH", folder_.c_str(), "KELVORA");
}

ViewerDatabase::~ViewerDatabase() { close(); }

bool ViewerDatabase::open() { return OpenPlanDatabase(ProgramKind::Viewer); }

void ViewerDatabase::close() {
  ClosePlanDatabase();
  ResetPlanFileSets();
}

void ViewerDatabase::addSamplePlans() {
  addSampleInsurance();
  addSampleManagedCare();
}

void ViewerDatabase::addSampleInsurance() {
  EmployerRecord acme = Employer("0000001", "ACME TOOLS", "DELTA1");
  acme.setAddress1("100 MAIN STREET");
  acme.setAddress2("SUITE 200");
  acme.setCity("AUSTIN");
  acme.setState("TX");
  acme.setZip("78701");
  acme.setPhoneAreaCode("512");
  acme.setPhoneNumber("555-0100");
  acme.setMailToName("DELTA DENTAL CLAIMS");
  acme.setMailToAddress("PO BOX 1809");
  acme.setMailToCity("ALPHARETTA");
  acme.setMailToState("GA");
  acme.setMailToZip("30023");
  acme.setPolicyNumber("GRP-1001");
  acme.setEligibilityAreaCode("800");
  acme.setEligibilityPhone("555-0199");
  // Every position 'A' except the amounts: maximum $1000 x 3, deductible $50 x 3.
  acme.setBenefitCodes(std::string(43, 'A'));
  acme.setBenefitCode(2, 'L');
  acme.setBenefitCode(3, 'C');
  acme.setBenefitCode(6, 'J');
  acme.setBenefitCode(7, 'I');

  EmployerRecord widgets = Employer("0000002", "acme widgets", "DELTA1");
  widgets.setPolicyNumber("GRP-2002");
  widgets.setCity("DALLAS");
  widgets.setState("TX");
  widgets.setZip("75201");
  EmployerRecord baker = Employer("0000003", "BAKER HOSPITAL", "METLF1");
  baker.setPolicyNumber("55-3003");
  EmployerRecord zenith = Employer("0000004", "ZENITH CORP", "NOSUCH");
  insert("halve", std::vector{acme, widgets, baker, zenith});

  CarrierRecord delta = Carrier("DELTA1", "DELTA DENTAL OF TEXAS", "94276");
  delta.setAddress1("PO BOX 1809");
  delta.setCity("ALPHARETTA");
  delta.setState("GA");
  delta.setZip("30023");
  delta.setPhoneAreaCode("800");
  delta.setPhoneNumber("521-2651");
  insert("halvc", std::vector{delta, Carrier("METLF1", "METLIFE DENTAL"), Carrier("AETNA1", "AETNA DENTAL")});

  FeeScheduleRecord fees;
  fees.setPlanNumber("0000001");
  fees.setCode(FeeColumn::Major, 0, "2750");
  fees.setAmount(FeeColumn::Major, 0, "0085000");
  fees.setCode(FeeColumn::Major, 1, "2790");
  fees.setAmount(FeeColumn::Major, 1, "NOT COV");
  fees.setCode(FeeColumn::Basic, 0, "2140");
  fees.setAmount(FeeColumn::Basic, 0, "0012500");
  fees.setCode(FeeColumn::Preventive, 0, "0120");
  fees.setAmount(FeeColumn::Preventive, 0, "0003500");
  fees.setCode(FeeColumn::Preventive, 1, "1110");
  fees.setAmount(FeeColumn::Preventive, 1, "UCR");
  fees.fillField(FeeScheduleRecord::kReserved, '\0');
  insert("halvf", std::vector{fees});

  auto note1 = [](int n, std::string_view text) {
    NotesRecord1 r;
    char number[3];
    std::snprintf(number, sizeof number, "%02d", n);
    r.setPlanNumber("0000001");
    r.setNoteNumber(number);
    r.setNoteText(text);
    return r;
  };
  insert("halv1", std::vector{note1(1, "  MAXIMUM APPLIES PER PERSON  "), note1(2, "ORTHO FOR CHILDREN ONLY")});
  NotesRecord2 n2;
  n2.setPlanNumber("0000001");
  n2.setNoteNumber("01");
  n2.setNoteText("PREDETERMINATION SUGGESTED OVER 300");
  insert("halv2", std::vector{n2});
}

void ViewerDatabase::addSampleManagedCare() {
  AdministratorRecord safeguard = Party("A000001", "SAFEGUARD DENTAL ADMINISTRATORS");
  safeguard.setAddress1("95 ENTERPRISE");
  safeguard.setAddress2("SUITE 100");
  safeguard.setCity("ALISO VIEJO");
  safeguard.setState("CA");
  safeguard.setZip("92656");
  safeguard.setPhone("(800)880-1800");
  AdministratorRecord pre = Party("P000001", "PRE-APPROVAL DEPT");
  pre.setAddress1("PO BOX 7000");
  pre.setState("CA");
  pre.setZip("92656");
  insert("mcadmin", std::vector{safeguard, Party("A000002", "BRIGHT NOW ADMIN"), Party("C000001", "UNITED CONCORDIA"), pre});

  ManagedCarePlanRecord gold = McPlan("M100001", "GOLD SMILE PLAN", "GS-100", "A000001", "C000001",
                                      "SAFEGUARD DENTAL ADMINISTRATORS");
  gold.setPreApprovalId("P000001");
  gold.setFeeLineLayout("4");
  gold.setEligibilityPhone("(800)555-0123");
  const std::pair<int, const char*> gold_codes[] = {
      {0, "PB0001"}, {1, "LM0001"}, {4, "SP0001"}, {15, "FL0001"}, {18, "SL0001"}, {19, "SL0002"},
      {27, "TM0001"}, {28, "OR0001"}, {29, "OR0002"}, {40, "NT0001"}, {42, "NT0002"}, {49, "NT0003"}};
  for (auto [i, code] : gold_codes) gold.setPlanCode(i, code);
  ManagedCarePlanRecord silver = McPlan("M100002", "SILVER PLAN", "SP-200", "A000001", "C000099",
                                        "SAFEGUARD DENTAL ADMINISTRATORS");
  silver.setFeeLineLayout("1");
  silver.setPlanCode(18, "SLNC01");
  silver.setPlanCode(19, "SL0002");
  ManagedCarePlanRecord basic = McPlan("M200001", "BASIC CARE", "BC-300", "A000002", "C000001", "BRIGHT NOW ADMIN");
  basic.setFeeLineLayout("3");
  insert("mcplan", std::vector{gold, silver, basic});

  using P = PlanCodeRecord;
  auto code = [](std::string_view c, std::string_view text) { return Rec<P>({{P::kPlanCode, c}, {P::kText, text}}); };
  insert("mcpcode", std::vector{
      code("PB0001", "CAPITATION PAID MONTHLY"), code("LM0001", "NO LIMITATIONS"),
      code("SP0001", "SUPPLEMENTAL PAYMENTS ON LISTED CODES"), code("FL0001", "FLUORIDE TO AGE 16"),
      code("SL0001", "SEALANTS TO AGE 14"), code("SL0002", "ONE PER TOOTH"), code("SLNC01", "NC"),
      code("TM0001", "TMJ NOT COVERED"), code("OR0001", "ORTHO COVERED"), code("OR0002", "24 MONTHS TREATMENT"),
      code("NT0001", "FIRST NOTE"), code("NT0002", "SECOND NOTE"), code("NT0003", "LAST NOTE")});

  using D = ProcedureCodeRecord;
  auto procedure = [](std::string_view c, std::string_view flag, std::string_view text) {
    return Rec<D>({{D::kProcedureCode, c}, {D::kStandardFlag, flag}, {D::kDescription, text}});
  };
  insert("mcada", std::vector{procedure("0120", "Y", "PERIODIC ORAL EVALUATION"),
                              procedure("1351", "Y", "SEALANT - PER TOOTH"),
                              procedure("9999", "N", "AFTER HOURS VISIT")});
  using M = ModifierRecord;
  insert("mcmod", std::vector{Rec<M>({{M::kModifier, "01"}, {M::kDescription, "CARRIER MOD"}})});

  insert("mcfee", std::vector{FeeLine("M100001", "0120", "  ", "0.00"),
                              FeeLine("M100001", "1351", "01", "25.00", "12.50", "P", "5.00"),
                              FeeLine("M100001", "9999", "  ", "125.00", "", "", "50%UC"),
                              FeeLine("M200001", "0120", "  ", "5.00", "3.00", "A", "10.00")});
}

}  // namespace halv::viewer::test
