// Faults of the files during the update runs: an update file that cannot be read ends the
// run with a message and without "Done!"; a replace that is refused, for its record or by
// the disk, keeps the stored record (and, for an employer, its fee schedule and notes).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/fault_injection.h"
#include "store/check.h"
#include "store/isam.h"
#include "updater/insurance_update.h"
#include "updater/managed_care_update.h"
#include "updater/progress.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;
namespace faults = platform::faults;

using FileFaultsTest = WriterFixture;

// Each case makes one call on one update file fail and looks only at how the run ends. The update
// files are written once and the database is not put back between cases, so later cases may meet
// records that earlier ones stored; no check here depends on the stored records.
TEST_F(FileFaultsTest, UpdateFileThatCannotBeReadEndsTheRun) {
  struct Case {
    const char* file;
    faults::FileCall call;
    bool managed_care;
  } cases[] = {
      {"emplr.001", faults::FileCall::Open, false},  {"emplr.001", faults::FileCall::Read, false},
      {"notes1.001", faults::FileCall::Read, false}, {"delete.pur", faults::FileCall::Read, false},
      {"ada.001", faults::FileCall::Read, true},     {"plans.001", faults::FileCall::Open, true},
      {"pcode.001", faults::FileCall::Read, true},
  };
  // No plan 9999999 is stored in this test, so the list only has to be there to be read.
  writeUpdate("delete.pur", Deletion("9999999"));
  writeUpdate("emplr.001", Concat(Update(Employer("1000001", "HARROW CREEK FOODS")),
                                  Update(Employer("1000002", "PINECREST LOGISTICS"))));
  writeUpdate("notes1.001", Update(Note1("1000001", "01", "FLUORIDE TO AGE 19")));
  writeUpdate("ada.001", McUpdate(ProcedureCode("0120", "PERIODIC EXAM")));
  writeUpdate("plans.001", McUpdate(McPlan("MC00001", "BRIGHT SMILES")));
  writeUpdate("pcode.001", McUpdate(PlanCode("C00001", "GENERAL")));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + faults::CallName(c.call));
    ui.messages.clear();
    // Taken out of the branches below because each run has a report type of its own that ends with
    // its branch.
    bool done, failed;
    {
      // The 1 refuses the first call of that kind on the named file. The plan ends with this
      // block, so the checks after it work on the files without faults.
      faults::ScopedPlan plan(
          {static_cast<unsigned>(c.call), 1, 0, false, "/" + std::string(c.file)});
      if (c.managed_care) {
        ManagedCareUpdateReport report;
        RunManagedCareUpdate(updateFolder(), ManagedCarePackage::Full, &report);
        done = report.done, failed = report.failed;
      } else {
        InsuranceUpdateReport report;
        RunInsuranceUpdate(updateFolder(), {}, &report);
        done = report.done, failed = report.failed;
      }
      // Asked while the plan still stands. Without it, a run that ended early for some other
      // reason could pass for one that met the fault.
      ASSERT_TRUE(faults::Fired());
    }
    EXPECT_FALSE(done);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(said("Done!"));
    // Has to stop the case here: back() on an empty list is undefined.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text, "The update file " + updateFolder() + "/" + c.file +
                                           " could not be read. The update did not finish.");
    EXPECT_EQ(ui.messages.back().icon, Icon::Error);
    EXPECT_EQ(ui.messages.back().caption, c.managed_care ? "Kelvora Halvic Managed Care Update"
                                                         : "Kelvora Halvic Insurance Update");
    expectAllSound();
  }
}

// A carrier update record that begins with 0xFF would read as deleted: the engine refuses
// it (655). The replace it asked for must leave the stored carrier as it was.
TEST_F(FileFaultsTest, RefusedRecordKeepsTheStoredOne) {
  insert<CarrierRecord>("halvc", {Carrier("CAR001", "KEYSTONE MUTUAL")});
  CarrierRecord damaged = Carrier("CAR001", "DAMAGED");
  // The mark goes on byte 0, while the carrier code lies at bytes 7-12. The code stays CAR001, so
  // the run still finds the stored carrier and takes the replace path, hence "modifying" and not
  // "adding" in the message.
  damaged.data()[0] = '\xFF';
  // The good carrier comes second in the same file, which shows that the refusal does not end the
  // file.
  writeUpdate("carr.001", Concat(Update(damaged), Update(Carrier("CAR002", "TRILLIUM"))));
  InsuranceUpdateReport report;
  RunInsuranceUpdate(updateFolder(), {}, &report);
  // A refused record is reported and the run still says "Done!", unlike a refused disk write in
  // the next test.
  EXPECT_EQ(ui.messageTexts(),
            (std::vector<std::string>{"Error modifying carrier record: 0,655", "Done!"}));
  auto stored = find<CarrierRecord>("halvc", kCarrierCodeKey, "CAR001");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->raw(), Carrier("CAR001", "KEYSTONE MUTUAL").raw());
  EXPECT_TRUE(find<CarrierRecord>("halvc", kCarrierCodeKey, "CAR002"));
  expectAllSound();
}

// A replace whose writes the disk refuses, each in turn: after the rebuild the stored record
// is there in its old form or its new one, never gone; and an employer that kept its old
// form kept its fee schedule and notes too.
TEST_F(FileFaultsTest, ReplaceRefusedByTheDiskKeepsTheStoredRecord) {
  // One kind of record with the single update that replaces it. `now`, `old_form` and `new_form`
  // must be made the same way, whole bytes or one field, because they are compared as plain
  // strings; `managed_care` chooses which run applies the update.
  struct Loader {
    const char* name;
    std::string set;
    std::function<void()> store;       // the record before the run
    std::string update_file, update;   // the update that replaces it
    std::function<std::string()> now;  // the stored record's bytes ("" when gone)
    std::string old_form, new_form;
    bool managed_care;
  };
  // Gives a string of its own, so the bytes outlive the record they were read from.
  auto raw = [](const auto& r) { return std::string(r.raw()); };
  auto employer_now = [&] {
    auto r = find<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000001");
    return r ? raw(*r) : std::string();
  };
  const std::vector<Loader> loaders = {
      {"employer", "halve",
       [&] {
         // The employer is stored with a fee schedule and a note so that the last check of the
         // loop has dependents to look for.
         insert<EmployerRecord>("halve", {Employer("1000001", "OLD NAME")});
         insert<FeeScheduleRecord>("halvf", {FeeSchedule("1000001", "D0120", "0004500")});
         insert<NotesRecord1>("halv1", {Note1("1000001", "01", "OLD NOTE")});
       },
       "emplr.001", Update(Employer("1000001", "NEW NAME")), employer_now,
       raw(Employer("1000001", "OLD NAME")), raw(Employer("1000001", "NEW NAME")), false},
      {"carrier", "halvc", [&] { insert<CarrierRecord>("halvc", {Carrier("CAR001", "OLD")}); },
       "carr.001", Update(Carrier("CAR001", "NEW")),
       [&] {
         auto r = find<CarrierRecord>("halvc", kCarrierCodeKey, "CAR001");
         return r ? raw(*r) : std::string();
       },
       raw(Carrier("CAR001", "OLD")), raw(Carrier("CAR001", "NEW")), false},
      {"second notes", "halv2",
       [&] { insert<NotesRecord2>("halv2", {Note2("1000001", "01", "OLD")}); }, "notes2.001",
       Update(Note2("1000001", "01", "NEW")),
       [&] {
         // The key is the plan number followed by the two-digit note number: 1000001 and 01.
         auto r = find<NotesRecord2>("halv2", kNotes2Key, "100000101");
         return r ? raw(*r) : std::string();
       },
       raw(Note2("1000001", "01", "OLD")), raw(Note2("1000001", "01", "NEW")), false},
      {"managed care plan", "mcplan",
       [&] { insert<ManagedCarePlanRecord>("mcplan", {McPlan("MC00001", "OLD")}); }, "plans.001",
       McUpdate(McPlan("MC00001", "NEW")),
       [&] {
         // Only the plan name is compared. The managed care run can also fill in the administrator
         // name in a separate pass, so the stored bytes need not equal either record as built
         // here.
         auto r = find<ManagedCarePlanRecord>("mcplan", kManagedCarePlanIdKey, "MC00001");
         return r ? std::string(r->get(ManagedCarePlanRecord::kPlanName)) : std::string();
       },
       std::string(McPlan("MC00001", "OLD").get(ManagedCarePlanRecord::kPlanName)),
       std::string(McPlan("MC00001", "NEW").get(ManagedCarePlanRecord::kPlanName)), true},
      {"administrator", "mcadmin",
       [&] { insert<AdministratorRecord>("mcadmin", {Administrator("AD00001", "OLD")}); },
       "admin.001", McUpdate(Administrator("AD00001", "NEW")),
       [&] {
         auto r = find<AdministratorRecord>("mcadmin", kAdministratorIdKey, "AD00001");
         return r ? raw(*r) : std::string();
       },
       raw(Administrator("AD00001", "OLD")), raw(Administrator("AD00001", "NEW")), true},
      {"fee line", "mcfee",
       [&] { insert<FeeLineRecord>("mcfee", {FeeLine("MC00009", "0120", "PM", "1.00")}); },
       "fee.001", McUpdate(FeeLine("MC00009", "0120", "PM", "2.00")),
       [&] {
         // The key is plan, procedure code and modifier, 7 + 4 + 2 characters. The amount is not
         // in it, so the 2.00 line replaces the 1.00 line.
         auto r = find<FeeLineRecord>("mcfee", kFeeLineKey, "MC000090120PM");
         return r ? raw(*r) : std::string();
       },
       raw(FeeLine("MC00009", "0120", "PM", "1.00")), raw(FeeLine("MC00009", "0120", "PM", "2.00")),
       true},
      {"plan code", "mcpcode",
       [&] { insert<PlanCodeRecord>("mcpcode", {PlanCode("C00001", "OLD")}); }, "pcode.001",
       McUpdate(PlanCode("C00001", "NEW")),
       [&] {
         auto r = find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001");
         return r ? raw(*r) : std::string();
       },
       raw(PlanCode("C00001", "OLD")), raw(PlanCode("C00001", "NEW")), true},
  };
  // Taken before anything is stored, so each loader can start from a database without the records
  // of the one before.
  const Files empty = databaseFiles();
  int tried = 0;
  for (const Loader& l : loaders) {
    setDatabaseFiles(empty);
    l.store();
    const Files before = databaseFiles();
    // Leaves the loader's own update as the only file in the folder. The folder itself goes too
    // and has to be made again.
    std::filesystem::remove_all(updateFolder());
    std::filesystem::create_directory(updateFolder());
    writeUpdate(l.update_file, l.update);
    // Has no upper limit: n grows until a run finishes before its nth write or flush on the set.
    // If a run makes five such calls, rounds 1 to 5 fail and round 6 ends the loop.
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(l.name) + ", failing write " + std::to_string(n));
      // The round before left its fault and its rebuild in the files, so every round starts again
      // from the same stored record.
      setDatabaseFiles(before);
      ui.messages.clear();
      {
        // Only writes and flushes on the files of this set count towards n. The slash and the dot
        // around the name keep other file names from matching.
        faults::ScopedPlan plan({faults::FileCall::Write | faults::FileCall::Sync, n, 0, false,
                                 "/" + l.set + ".", true});
        if (l.managed_care)
          RunManagedCareUpdate(updateFolder(), ManagedCarePackage::Full);
        else
          RunInsuranceUpdate(updateFolder());
        // A run that met no fault has tried every call. It leaves before the count and the checks,
        // which hold for failed runs only.
        if (!faults::Fired()) break;
      }
      ++tried;
      EXPECT_FALSE(said("Done!"));
      // Set up only after the failing plan has ended with its block. It stays until the end of the
      // round, over the rebuild and the lookups.
      faults::ScopedPlan no_flushes({faults::kAllCalls, 0, 0, false, "", true});
      rebuildWhatAsks();
      std::string now = l.now();
      // A record that is gone reads as "", which equals neither form, so this one check catches
      // both a lost and a mixed record.
      EXPECT_TRUE(now == l.old_form || now == l.new_form) << "stored record lost or mixed";
      // Asked of the old form only: a replaced employer rightly loses its dependents.
      if (l.set == "halve" && now == l.old_form) {
        EXPECT_TRUE(find<FeeScheduleRecord>("halvf", kFeeSchedulePlanNumberKey, "1000001"));
        EXPECT_TRUE(find<NotesRecord1>("halv1", kNotes1Key, "100000101"));
      }
    }
  }
  // Seven loaders must together give at least 15 failing rounds. If the path in the plan matched
  // no file, every loader would leave its loop at n = 1 without a single check, and only this line
  // would notice.
  EXPECT_GT(tried, 14);
}

}  // namespace
}  // namespace halv::updater::test
