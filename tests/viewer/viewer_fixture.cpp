/*
 * Builds a throwaway plan database and fills it with fixed sample records for the viewer tests.
 * The constructor creates the folders and points the settings at them, open() starts the engine,
 * and only then can the sample methods pass their records to insert(). A failed creation or insert
 * does not stop the run: it is kept in failed_, so a test asks insertsFailed() once the samples
 * are in. The records refer to each other by carrier code, plan number, party id and text code,
 * and a few of those references lead to no record.
 */
#include "viewer_fixture.h"

#include <sys/stat.h>

#include "common/settings.h"
#include "store/plan/database.h"

namespace halv::viewer::test {

using namespace plan;

// world is declared before folder_ in the class, so the temporary folder already exists when
// folder_ takes its path from it.
ViewerDatabase::ViewerDatabase() : folder_(world.dir.file("db")) {
  ::mkdir(folder_.c_str(), 0700);
  // The XDG rules want a runtime folder that only its owner can enter, hence mode 0700.
  const std::string run = world.dir.file("run");
  ::mkdir(run.c_str(), 0700);
  world.env.set("XDG_RUNTIME_DIR", run.c_str());
  // A constructor returns nothing, so a failure goes into the same flag as failed inserts.
  if (!CreateEmptyPlanDatabase(folder_)) failed_ = true;
  WriteSetting("GENERAL", "HALVPATH", folder_.c_str(), "KELVORA");
}

// The body runs before the members are destroyed, so the database is closed while its temporary
// folder is still held by world. After an explicit close() both calls simply run a second time.
ViewerDatabase::~ViewerDatabase() { close(); }

bool ViewerDatabase::open() { return OpenPlanDatabase(ProgramKind::Viewer); }

// The file sets belong to the process, not to this object, so they are reset for the next test,
// after the database that uses them is closed.
void ViewerDatabase::close() {
  ClosePlanDatabase();
  ResetPlanFileSets();
}

void ViewerDatabase::addSamplePlans() {
  addSampleInsurance();
  addSampleManagedCare();
}

// Plans 0000001 and 0000002 share carrier DOVER1, and 0000003 has METRV1. No plan uses carrier
// ASHGR1. Only plan 0000001 gets fees and notes, so the others show how a plan without them looks.
void ViewerDatabase::addSampleInsurance() {
  EmployerRecord acme = Employer("0000001", "ACME TOOLS", "DOVER1");
  acme.setAddress1("100 MAIN STREET");
  acme.setAddress2("SUITE 200");
  acme.setCity("AUSTIN");
  acme.setState("TX");
  acme.setZip("78701");
  acme.setPhoneAreaCode("512");
  acme.setPhoneNumber("555-0100");
  acme.setMailToName("DOVER DENTAL CLAIMS");
  acme.setMailToAddress("PO BOX 4410");
  acme.setMailToCity("BRIARFIELD");
  acme.setMailToState("GA");
  acme.setMailToZip("30099");
  acme.setPolicyNumber("GRP-1001");
  acme.setEligibilityAreaCode("800");
  acme.setEligibilityPhone("555-0199");
  // Every position 'A' except the amounts: maximum $1000 x 3, deductible $50 x 3.
  acme.setBenefitCodes(std::string(43, 'A'));
  // These four must come after the fill, which would overwrite them with 'A'.
  acme.setBenefitCode(2, 'L');
  acme.setBenefitCode(3, 'C');
  acme.setBenefitCode(6, 'J');
  acme.setBenefitCode(7, 'I');

  // Lower case matters for order: by raw bytes this name sorts after ZENITH CORP, while an order
  // that ignores case puts it right after ACME TOOLS.
  EmployerRecord widgets = Employer("0000002", "acme widgets", "DOVER1");
  widgets.setPolicyNumber("GRP-2002");
  widgets.setCity("DALLAS");
  widgets.setState("TX");
  widgets.setZip("75201");
  EmployerRecord baker = Employer("0000003", "BAKER HOSPITAL", "METRV1");
  baker.setPolicyNumber("55-3003");
  // None of the carriers inserted below has the code NOSUCH, so a lookup of this plan's carrier
  // finds nothing.
  EmployerRecord zenith = Employer("0000004", "ZENITH CORP", "NOSUCH");
  insert("halve", std::vector{acme, widgets, baker, zenith});

  CarrierRecord dover = Carrier("DOVER1", "DOVER DENTAL OF TEXAS", "51731");
  dover.setAddress1("PO BOX 4410");
  dover.setCity("BRIARFIELD");
  dover.setState("GA");
  dover.setZip("30099");
  dover.setPhoneAreaCode("800");
  dover.setPhoneNumber("555-0161");
  insert("halvc", std::vector{dover, Carrier("METRV1", "METROVALE DENTAL"),
                              Carrier("ASHGR1", "ASHGROVE DENTAL")});

  FeeScheduleRecord fees;
  fees.setHalvicPlanNumber("0000001");
  fees.setCode(FeeColumn::Major, 0, "2750");
  fees.setAmount(FeeColumn::Major, 0, "0085000");
  fees.setCode(FeeColumn::Major, 1, "2790");
  // An amount is text, so words can stand where other rows have digits, here and in the UCR row
  // below.
  fees.setAmount(FeeColumn::Major, 1, "NOT COV");
  fees.setCode(FeeColumn::Basic, 0, "2140");
  fees.setAmount(FeeColumn::Basic, 0, "0012500");
  fees.setCode(FeeColumn::Preventive, 0, "0120");
  fees.setAmount(FeeColumn::Preventive, 0, "0003500");
  fees.setCode(FeeColumn::Preventive, 1, "1110");
  fees.setAmount(FeeColumn::Preventive, 1, "UCR");
  fees.fillField(FeeScheduleRecord::kReserved, '\0');
  insert("halvf", std::vector{fees});

  // The first text has two blanks at each end, so trimmed and untrimmed output differ.
  insert("halv1", std::vector{Note1("0000001", "01", "  MAXIMUM APPLIES PER PERSON  "),
                              Note1("0000001", "02", "ORTHO FOR CHILDREN ONLY")});
  insert("halv2", std::vector{Note2("0000001", "01", "PREDETERMINATION SUGGESTED OVER 300")});
}

// Administrators, carriers and the pre-approval party all lie in mcadmin, told apart here by the
// first letter of their ids: A, C or P.
void ViewerDatabase::addSampleManagedCare() {
  AdministratorRecord sandpiper = Administrator("A000001", "SANDPIPER DENTAL ADMINISTRATORS");
  sandpiper.setAddress1("95 KESTREL RD");
  sandpiper.setAddress2("SUITE 100");
  sandpiper.setCity("CEDAR FALLS");
  sandpiper.setState("CA");
  sandpiper.setZip("97411");
  sandpiper.setPhone("(800)555-0142");
  AdministratorRecord pre = Administrator("P000001", "PRE-APPROVAL DEPT");
  pre.setAddress1("PO BOX 7000");
  pre.setState("CA");
  pre.setZip("97411");
  insert("mcadmin", std::vector{sandpiper, Administrator("A000002", "BIRCHWOOD ADMIN"),
                                Administrator("C000001", "UNITED LAKESHORE"), pre});

  // The plan carries its own copy of the administrator's name beside the id. Change it together
  // with the mcadmin record, or the two disagree.
  ManagedCarePlanRecord gold = McPlan("M100001", "GOLD SMILE PLAN",
                                      {.number = "GS-100",
                                       .administrator = "A000001",
                                       .carrier = "C000001",
                                       .administrator_name = "SANDPIPER DENTAL ADMINISTRATORS"});
  gold.setPreApprovalId("P000001");
  gold.setFeeLineLayout("4");
  gold.setEligibilityPhone("(800)555-0123");
  // Each pair is a slot and the code whose text belongs there; slots 28 and 29 give ORTHO COVERED,
  // then 24 MONTHS TREATMENT. Slot 41 stays unset between two notes, so a reader that stops at the
  // first gap loses SECOND NOTE and LAST NOTE.
  const std::pair<int, const char*> gold_codes[] = {{0, "PB0001"},  {1, "LM0001"},  {4, "SP0001"},
                                                    {15, "FL0001"}, {18, "SL0001"}, {19, "SL0002"},
                                                    {27, "TM0001"}, {28, "OR0001"}, {29, "OR0002"},
                                                    {40, "NT0001"}, {42, "NT0002"}, {49, "NT0003"}};
  for (auto [i, code] : gold_codes) gold.setPlanCode(i, code);
  // Carrier C000099 has no record in mcadmin, unlike the other ids used by the plans.
  ManagedCarePlanRecord silver = McPlan("M100002", "SILVER PLAN",
                                        {.number = "SP-200",
                                         .administrator = "A000001",
                                         .carrier = "C000099",
                                         .administrator_name = "SANDPIPER DENTAL ADMINISTRATORS"});
  silver.setFeeLineLayout("1");
  // This code's text is just NC, yet slot 19 still holds a text, the one gold uses too.
  silver.setPlanCode(18, "SLNC01");
  silver.setPlanCode(19, "SL0002");
  ManagedCarePlanRecord basic = McPlan("M200001", "BASIC CARE",
                                       {.number = "BC-300",
                                        .administrator = "A000002",
                                        .carrier = "C000001",
                                        .administrator_name = "BIRCHWOOD ADMIN"});
  basic.setFeeLineLayout("3");
  insert("mcplan", std::vector{gold, silver, basic});

  using P = PlanCodeRecord;
  auto code = [](std::string_view c, std::string_view text) {
    return Rec<P>({{P::kPlanCode, c}, {P::kText, text}});
  };
  insert("mcpcode",
         std::vector{code("PB0001", "CAPITATION PAID MONTHLY"), code("LM0001", "NO LIMITATIONS"),
                     code("SP0001", "SUPPLEMENTAL PAYMENTS ON LISTED CODES"),
                     code("FL0001", "FLUORIDE TO AGE 16"), code("SL0001", "SEALANTS TO AGE 14"),
                     code("SL0002", "ONE PER TOOTH"), code("SLNC01", "NC"),
                     code("TM0001", "TMJ NOT COVERED"), code("OR0001", "ORTHO COVERED"),
                     code("OR0002", "24 MONTHS TREATMENT"), code("NT0001", "FIRST NOTE"),
                     code("NT0002", "SECOND NOTE"), code("NT0003", "LAST NOTE")});

  using D = ProcedureCodeRecord;
  auto procedure = [](std::string_view c, std::string_view flag, std::string_view text) {
    return Rec<D>({{D::kProcedureCode, c}, {D::kStandardFlag, flag}, {D::kDescription, text}});
  };
  insert("mcada", std::vector{procedure("0120", "Y", "PERIODIC ORAL EVALUATION"),
                              procedure("1351", "Y", "SEALANT - PER TOOTH"),
                              procedure("9999", "N", "AFTER HOURS VISIT")});
  using M = ModifierRecord;
  insert("mcmod", std::vector{Rec<M>({{M::kModifier, "01"}, {M::kDescription, "CARRIER MOD"}})});

  // M100002 has no fee line at all. Modifier 01 matches the one mcmod record, the other lines have
  // blanks there, and 50%UC is an amount that is no number.
  insert("mcfee", std::vector{FeeLine("M100001", "0120", "  ", "0.00"),
                              FeeLine("M100001", "1351", "01", "25.00", "12.50", "P", "5.00"),
                              FeeLine("M100001", "9999", "  ", "125.00", "", "", "50%UC"),
                              FeeLine("M200001", "0120", "  ", "5.00", "3.00", "A", "10.00")});
}

}  // namespace halv::viewer::test
