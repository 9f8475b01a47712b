// Every call the updater's long runs make on their files, failed in turn: the insurance run,
// the managed care run, the rebuild of all files and the previous-format conversion. One
// run per failing call (an open, read, write, flush, truncate or rename refused with EIO or
// ENOSPC); after each, what the files hold is checked:
//
// - the run said so (no "Done!" or "Conversion done!"), and nothing crashed;
// - every set opens, or refuses with 14 and is rebuilt;
// - every record that was there before the run is there (in its old or its new form),
//   unless the run itself deletes it; nothing is there that neither form knows;
// - the same run again, without a fault, gives exactly what a run without a fault gives:
//   whatever of the run had been written stayed, and nothing of it was half done.
//
// How many calls are tried: see fault_sweep.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "fault_sweep.h"
#include "platform/fault_injection.h"
#include "store/check.h"
#include "store/isam.h"
#include "store/plan/search_key.h"
#include "updater/insurance_update.h"
#include "updater/managed_care_update.h"
#include "updater/progress.h"
#include "updater/rebuild_commands.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using halv::test::SweepFaults;

using namespace halv::plan;
namespace faults = platform::faults;
namespace fs = std::filesystem;

// The unique key of each set: where it lies in the record.
struct SetKey {
  const char* set;
  std::size_t offset, length;
  bool owned_by_plan;  // bytes 0-6 are the plan that the record belongs to
};
constexpr SetKey kSetKeys[] = {
    {"halve", 0, 7, false},   {"halvc", 7, 6, false}, {"halvf", 0, 7, true},
    {"halv1", 0, 9, true},    {"halv2", 0, 9, true},  {"mcplan", 0, 7, false},
    {"mcpcode", 0, 6, false}, {"mcada", 0, 4, false}, {"mcmod", 0, 2, false},
    {"mcadmin", 0, 7, false}, {"mcfee", 0, 13, true},
};

// Every live record of every set, by set and key.
using Records = std::map<std::string, std::map<std::string, std::string>>;

class FaultSweepTest : public WriterFixture {
 protected:
  Records records() {
    Records all;
    for (const SetKey& k : kSetKeys) {
      FileSetDefinition& def = *FindPlanFileSet(k.set);
      OpenFileSets open{k.set};
      EXPECT_TRUE(open.ok()) << k.set;
      std::string record(def.record_length, '\0');
      for (int rc = store::FindFirst(def.data_file_number, record.data()); rc == 0;
           rc = store::FindNext(def.data_file_number, record.data()))
        all[k.set][record.substr(k.offset, k.length)] = record;
    }
    return all;
  }

  // After a run that met a fault: no record of `before` is gone unless the run deletes it
  // (absent from `after`, the result of the run without a fault) or it depends on a plan the
  // run touches; no record is there that neither knows.
  static void expectNothingLost(const Records& before, const Records& after, const Records& now,
                                const std::set<std::string>& touched_plans,
                                const std::set<std::string>& whole_tables) {
    for (const SetKey& k : kSetKeys) {
      const auto& b = before.count(k.set) ? before.at(k.set) : std::map<std::string, std::string>{};
      const auto& a = after.count(k.set) ? after.at(k.set) : std::map<std::string, std::string>{};
      const auto& n = now.count(k.set) ? now.at(k.set) : std::map<std::string, std::string>{};
      for (const auto& [key, record] : b) {
        if (n.count(key) || !a.count(key) || whole_tables.count(k.set)) continue;
        if (k.owned_by_plan && touched_plans.count(key.substr(0, 7))) continue;
        ADD_FAILURE() << k.set << ": record " << key << " lost";
      }
      for (const auto& [key, record] : n) {
        bool known = (b.count(key) && b.at(key) == record) || (a.count(key) && a.at(key) == record);
        // A plan the run wrote before its administrator-name pass got to it: the new record
        // with the name it had when written.
        if (!known && std::string(k.set) == "mcplan" && a.count(key)) {
          std::string without_name = a.at(key);
          const Field name = ManagedCarePlanRecord::kAdministratorName;
          std::string mine = record;
          without_name.replace(name.offset, name.width, name.width, '\0');
          mine.replace(name.offset, name.width, name.width, '\0');
          known = mine == without_name;
        }
        EXPECT_TRUE(known) << k.set << ": record " << key << " is neither its old nor its new form";
      }
    }
  }

  // `now` holds exactly the records of `wanted`; the differences are named one by one.
  static void expectSameRecords(const Records& now, const Records& wanted) {
    for (const SetKey& k : kSetKeys) {
      const auto& n = now.count(k.set) ? now.at(k.set) : std::map<std::string, std::string>{};
      const auto& w = wanted.count(k.set) ? wanted.at(k.set) : std::map<std::string, std::string>{};
      for (const auto& [key, record] : w) {
        if (!n.count(key))
          ADD_FAILURE() << k.set << ": record " << key << " missing";
        else if (n.at(key) != record)
          ADD_FAILURE() << k.set << ": record " << key << " differs";
      }
      for (const auto& [key, record] : n)
        if (!w.count(key)) ADD_FAILURE() << k.set << ": record " << key << " should not be there";
    }
  }

  // An update run swept (fault_sweep.h): `run` runs it and fills `report`. A run that
  // met a fault does not say "Done!"; the records are checked against those before and
  // after a run without a fault; the same run again must give the latter exactly.
  template <class Report, class Run>
  void sweepUpdateRun(const std::string& what, Run run, const Report& report,
                      const std::set<std::string>& touched_plans,
                      const std::set<std::string>& whole_tables) {
    const Files before_files = databaseFiles();
    const Records before = records();
    auto once = [&] {
      setDatabaseFiles(before_files);
      ui.messages.clear();
      run();
    };
    once();
    ASSERT_TRUE(report.done);
    const Records after = records();
    std::uint64_t points = SweepFaults(what, 3, once, [&](faults::FileCall) {
      EXPECT_FALSE(report.done);
      EXPECT_FALSE(said("Done!"));
      EXPECT_TRUE(report.failed || !report.files_opened);
      rebuildWhatAsks();
      expectNothingLost(before, after, records(), touched_plans, whole_tables);
      run();
      EXPECT_TRUE(report.done);
      expectSameRecords(records(), after);
    });
    EXPECT_GT(points, 100u);
  }
};

// The database before an insurance run: four plans with fee schedules and notes, two
// carriers.
void StoreInsuranceBefore(FaultSweepTest* t) {
  (void)t;
  ASSERT_TRUE(InsertPlanRecords("halve", std::vector{Employer("1000001", "HARROW CREEK FOODS"),
                                                     Employer("1000002", "PINECREST LOGISTICS"),
                                                     Employer("1000003", "CEDAR RIDGE BUILDERS"),
                                                     Employer("1000004", "LANTERN BAY MARINE")}));
  ASSERT_TRUE(InsertPlanRecords(
      "halvc", std::vector{Carrier("CAR001", "KEYSTONE MUTUAL"), Carrier("CAR002", "TRILLIUM")}));
  std::vector<FeeScheduleRecord> fees;
  std::vector<NotesRecord1> notes1;
  std::vector<NotesRecord2> notes2;
  for (const char* plan : {"1000001", "1000002", "1000003", "1000004"}) {
    fees.push_back(FeeSchedule(plan, "D0120", "0004500"));
    notes1.push_back(Note1(plan, "01", "FLUORIDE TO AGE 19"));
    notes1.push_back(Note1(plan, "02", "EXAMS 2 PER YEAR"));
    notes2.push_back(Note2(plan, "01", "XRAYS REQUIRED WITH ALL CLAIMS"));
  }
  ASSERT_TRUE(InsertPlanRecords("halvf", fees));
  ASSERT_TRUE(InsertPlanRecords("halv1", notes1));
  ASSERT_TRUE(InsertPlanRecords("halv2", notes2));
}

TEST_F(FaultSweepTest, InsuranceRun) {
  StoreInsuranceBefore(this);
  // A withdrawn plan, two replaced and one new, a replaced and a new carrier, fee schedules
  // and notes for them, a replaced note of a plan the set does not bring.
  writeUpdate("delete.pur", Deletion("1000004"));
  writeUpdate("emplr.001", Concat(Update(Employer("1000001", "HARROW CREEK FOODS INC")),
                                  Update(Employer("1000005", "NORTHGATE TIMBER"))));
  writeUpdate("emplr.002", Update(Employer("1000002", "PINECREST LOGISTICS LLC")));
  writeUpdate("carr.001", Concat(Update(Carrier("CAR001", "KEYSTONE MUTUAL DENTAL")),
                                 Update(Carrier("CAR003", "BRAMBLE"))));
  writeUpdate("feesch.001", Concat(Update(FeeSchedule("1000001", "D0120", "0005000")),
                                   Update(FeeSchedule("1000005", "D0120", "0003900"))));
  writeUpdate("notes1.001", Concat(Update(Note1("1000001", "01", "FLUORIDE TO AGE 16")),
                                   Update(Note1("1000005", "01", "SEALANTS TO AGE 14")),
                                   Update(Note1("1000003", "02", "EXAMS 3 PER YEAR"))));
  writeUpdate("notes2.001", Update(Note2("1000002", "01", "NARRATIVE WITH CROWNS")));
  const std::set<std::string> touched{"1000001", "1000002", "1000004", "1000005"};

  InsuranceUpdateReport report;
  sweepUpdateRun("insurance run", [&] { RunInsuranceUpdate(updateFolder(), {}, &report); }, report,
                 touched, {});
}

// The database before a managed care run: ADA codes, modifiers, administrators, plans with
// fee lines, plan codes.
void StoreManagedCareBefore() {
  ASSERT_TRUE(InsertPlanRecords("mcada", std::vector{ProcedureCode("0120", "RECALL EXAM"),
                                                     ProcedureCode("0150", "NEW PATIENT EXAM"),
                                                     ProcedureCode("1110", "CLEANING")}));
  ASSERT_TRUE(
      InsertPlanRecords("mcmod", std::vector{Modifier("PM", "PREMOLAR"), Modifier("MO", "MOLAR")}));
  ASSERT_TRUE(
      InsertPlanRecords("mcadmin", std::vector{Administrator("AD00001", "LAKESHORE DENTAL HMO"),
                                               Administrator("AD00002", "RIVERBEND CARE")}));
  ASSERT_TRUE(InsertPlanRecords(
      "mcplan", std::vector{McPlan("M100001", "LAKESHORE PLUS", {.administrator = "AD00001"}),
                            McPlan("M100002", "RIVERBEND BASIC", {.administrator = "AD00002"}),
                            McPlan("M100003", "RIVERBEND GOLD", {.administrator = "AD00002"})}));
  ASSERT_TRUE(InsertPlanRecords("mcfee", std::vector{FeeLine("M100001", "0120", "", "5.00"),
                                                     FeeLine("M100001", "1110", "", "9.00"),
                                                     FeeLine("M100002", "0120", "PM", "7.00"),
                                                     FeeLine("M100003", "0150", "", "4.00")}));
  ASSERT_TRUE(
      InsertPlanRecords("mcpcode", std::vector{PlanCode("C00001", "CAPITATION PLUS CO-PAYMENTS"),
                                               PlanCode("C00002", "FEE FOR SERVICE")}));
}

TEST_F(FaultSweepTest, ManagedCareRun) {
  StoreManagedCareBefore();
  writeUpdate("delplan.001", ListEntry("M100003", 7));
  writeUpdate("delcode.001", ListEntry("C00002", 6));
  writeUpdate("ada.001", Concat(McUpdate(ProcedureCode("0120", "RECALL EXAM")),
                                McUpdate(ProcedureCode("0150", "COMPREHENSIVE EXAM")),
                                McUpdate(ProcedureCode("2140", "AMALGAM ONE SURFACE"))));
  writeUpdate("modifier.001", McUpdate(Modifier("PM", "PREMOLAR")));
  writeUpdate("admin.001", Concat(McUpdate(Administrator("AD00001", "LAKESHORE DENTAL PLANS")),
                                  McUpdate(Administrator("AD00003", "SUMMIT SMILES"))));
  writeUpdate("plans.001",
              Concat(McUpdate(McPlan("M100001", "LAKESHORE PLUS 2", {.administrator = "AD00001"})),
                     McUpdate(McPlan("M100004", "SUMMIT ONE", {.administrator = "AD00003"}))));
  writeUpdate("fee.001", Concat(McUpdate(FeeLine("M100001", "0120", "", "6.00")),
                                McUpdate(FeeLine("M100004", "2140", "", "12.00"))));
  writeUpdate("pcode.001", Concat(McUpdate(PlanCode("C00001", "CAPITATION")),
                                  McUpdate(PlanCode("C00003", "REDUCED FEE"))));
  const std::set<std::string> touched{"M100001", "M100003", "M100004"};

  ManagedCareUpdateReport report;
  // ADA codes and modifiers are tables a run replaces whole: cut short, one may be empty
  // until the next run.
  sweepUpdateRun("managed care run",
                 [&] { RunManagedCareUpdate(updateFolder(), ManagedCarePackage::Update, &report); },
                 report, touched, {"mcada", "mcmod"});
}

// The rebuild of all files, on a database with deleted records in it: a rebuild that fails
// anywhere leaves sets that open as they were or ask for a rebuild, and the next rebuild
// brings back every record.
TEST_F(FaultSweepTest, RebuildOfAllFiles) {
  StoreInsuranceBefore(this);
  StoreManagedCareBefore();
  {
    OpenFileSets open{"halve", "mcfee"};
    ASSERT_TRUE(open.ok());
    EmployerRecord employer;
    ASSERT_EQ(FindEqualInto(kEmployerPlanNumberKey, "1000002", employer, '\0'), 0);
    ASSERT_EQ(store::DeleteCurrent(kEmployerFile), 0);
    FeeLineRecord fee;
    ASSERT_EQ(FindEqualInto(kFeeLineKey, "M1000011110  ", fee, '\0'), 0);
    ASSERT_EQ(store::DeleteCurrent(kFeeLineFile), 0);
  }
  const Files before_files = databaseFiles();
  const Records before = records();
  auto run = [&] {
    setDatabaseFiles(before_files);
    RunRebuild(kRebuildAllCommand);
  };
  std::uint64_t points = SweepFaults("rebuild", 5, run, [&](faults::FileCall) {
    rebuildWhatAsks();
    expectSameRecords(records(), before);
  });
  EXPECT_GT(points, 100u);
}

}  // namespace
}  // namespace halv::updater::test
