// The plan loaders and the listed-fee-schedule write against a real database in a temporary
// directory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plan_database.h"
#include "plan_records.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "store/plan/search_key.h"

namespace halv::plan {
namespace {

using namespace halv::test;

// Common base of the loader tests. The temporary directory, insert and expectAllClosed come from
// PlanDatabaseTest.
class LoaderTest : public test::PlanDatabaseTest {
 protected:
  // remove returns false when there was no such file, so a misspelt name fails the test instead of
  // leaving the database intact and the test meaningless.
  void removeFile(const std::string& name) { ASSERT_TRUE(std::filesystem::remove(dir.file(name))); }
};

// ---- insurance -------------------------------------------------------------------------

class InsuranceLoadTest : public LoaderTest {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with a plan that nothing
  // has been loaded into.
  std::unique_ptr<InsurancePlan> plan = std::make_unique<InsurancePlan>();
};

TEST_F(InsuranceLoadTest, LoadsEmployerCarrierFeeScheduleNotesAndBenefits) {
  EmployerRecord e = Employer("0000001", "ACME TOOLS", "DOVER1");
  // The argument is a position in the benefit codes, the letter is the code stored there. The
  // expected texts below are read back by the same positions.
  e.setBenefitCode(2, 'L');
  e.setBenefitCode(3, 'C');
  e.setBenefitCode(6, 'J');
  e.setBenefitCode(7, 'I');
  e.setBenefitCode(42, 'W');
  insert("halve", std::vector{e, Employer("0000002", "OTHER", "DOVER1")});
  // DOVER0 sorts just before the wanted code and differs in its last character, so a lookup that
  // took a near match would show WRONG.
  insert("halvc", std::vector{Carrier("DOVER0", "WRONG"), Carrier("DOVER1", "DOVER DENTAL")});
  insert("halvf", std::vector{FeeSchedule("0000001", "2140", "0012500", FeeColumn::Basic)});
  // Stored out of order and mixed with another plan's note: the loader has to sort by note number
  // through the index and stop at the plan's own notes.
  insert("halv1",
         std::vector{Note1("0000001", "02", "SECOND"), Note1("0000002", "01", "OTHER PLAN"),
                     Note1("0000001", "01", "FIRST")});
  insert("halv2", std::vector{Note2("0000001", "05", "LONG NOTE")});

  LoadInsurancePlan(*plan, "0000001");

  EXPECT_TRUE(plan->shown());
  EXPECT_TRUE(plan->hasFeeSchedule());
  EXPECT_EQ(plan->employer.raw(), e.raw());
  EXPECT_EQ(plan->carrier.carrierNameTrimmed(), "DOVER DENTAL");
  EXPECT_EQ(plan->fee_schedule.amount(FeeColumn::Basic, 0), "0012500");
  EXPECT_EQ(plan->notes1[0].noteTextTrimmed(), "FIRST");
  EXPECT_EQ(plan->notes1[1].noteTextTrimmed(), "SECOND");
  // Slots behind the last note hold blanks, not zero bytes. The same goes for the second notes
  // array below.
  EXPECT_EQ(plan->notes1[2].raw(), std::string(48, ' '));
  EXPECT_EQ(plan->notes2[0].noteTextTrimmed(), "LONG NOTE");
  EXPECT_EQ(plan->notes2[1].raw(), std::string(62, ' '));
  EXPECT_EQ(plan->benefitText(2), "$1000");
  EXPECT_EQ(plan->benefitText(3), "$3000");
  EXPECT_EQ(plan->benefitText(6), "$50");
  EXPECT_EQ(plan->benefitText(7), "$150");
  EXPECT_EQ(plan->benefitText(42), "UNICLAIMS");
  // No code was set at position 0, and a blank code gives an empty text.
  EXPECT_EQ(plan->benefitText(0), "");
  // The notes of the first array come before those of the second, whatever their numbers, and the
  // Dialog separator ends each note, the last one included, with CR LF.
  EXPECT_EQ(FormatNotes(*plan, NotesSeparator::Dialog), "FIRST\r\nSECOND\r\nLONG NOTE\r\n");
  expectAllClosed();
}

TEST_F(InsuranceLoadTest, MissingCarrierAndFeeScheduleLeaveThemBlank) {
  // No carrier record is inserted at all, so the lookup of NOSUCH fails. That must not fail the
  // load: the employer is still shown.
  insert("halve", std::vector{Employer("0000001", "ACME", "NOSUCH")});
  insert("halv2", std::vector{Note2("0000001", "01", "ONLY NOTES 2")});
  LoadInsurancePlan(*plan, "0000001");
  EXPECT_TRUE(plan->shown());
  EXPECT_FALSE(plan->hasFeeSchedule());
  EXPECT_EQ(plan->carrier.raw(), std::string(140, ' '));
  EXPECT_EQ(plan->fee_schedule.raw(), std::string(888, ' '));
  EXPECT_EQ(plan->notes1[0].raw(), std::string(48, ' '));
  EXPECT_EQ(plan->notes2[0].noteTextTrimmed(), "ONLY NOTES 2");  // read without notes 1
}

TEST_F(InsuranceLoadTest, AtMostFifteenNotesInNoteNumberOrder) {
  insert("halve", std::vector{Employer("0000001", "ACME", "C1")});
  std::vector<NotesRecord1> notes;
  // Inserted from 20 down to 1, so file order is the opposite of the expected order. Slot 0 must
  // hold N1 and slot 14 N15; notes 16 to 20 find no slot.
  for (int i = 20; i >= 1; --i)
    notes.push_back(Note1("0000001", NoteNumber(i), "N" + std::to_string(i)));
  insert("halv1", notes);
  LoadInsurancePlan(*plan, "0000001");
  for (int i = 0; i < kNotesSlots; ++i) {
    EXPECT_EQ(plan->notes1[i].noteTextTrimmed(), "N" + std::to_string(i + 1));
  }
}

TEST_F(InsuranceLoadTest, UnknownNumberClearsButWrongLengthDoesNothing) {
  insert("halve", std::vector{Employer("0000001", "ACME", "C1")});
  LoadInsurancePlan(*plan, "0000001");
  ASSERT_TRUE(plan->shown());
  // Six, eight and zero characters, where a plan number has seven. Such input is turned away
  // before the plan is cleared, so the old plan stays visible.
  for (std::string_view wrong : {"000001", "00000010", ""}) {
    LoadInsurancePlan(*plan, wrong);
    EXPECT_TRUE(plan->shown()) << wrong;
  }
  // The right length but no such employer: the lookup is made, finds nothing and leaves the plan
  // blank.
  LoadInsurancePlan(*plan, "0000009");
  EXPECT_FALSE(plan->shown());
  EXPECT_EQ(plan->employer.raw(), std::string(plan::EmployerRecord::kLength, ' '));
  expectAllClosed();
}

TEST_F(InsuranceLoadTest, FileThatCannotBeOpenedLeavesThePlanAndClosesTheOthers) {
  insert("halve", std::vector{Employer("0000001", "ACME", "C1"), Employer("0000002", "B", "C1")});
  LoadInsurancePlan(*plan, "0000001");
  // One of the five files is now missing, so opening the group fails. Number 0000002 exists, so
  // finding ACME afterwards proves that the plan was not touched, rather than that nothing was
  // found.
  removeFile("halvf.dat");
  LoadInsurancePlan(*plan, "0000002");
  EXPECT_EQ(plan->employer.employerNameTrimmed(), "ACME");
  expectAllClosed();
  // Goes beyond expectAllClosed, which is called just before, by opening two of the files a second
  // time.
  OpenFileSets again{"halve", "halvc"};  // really closed: opening again works
  EXPECT_TRUE(again.ok()) << again.error();
}

TEST_F(InsuranceLoadTest, ReadWithFilesHeldOpenByTheCaller) {
  insert("halve",
         std::vector{Employer("0000001", "ACME", "C1"), Employer("0000002", "BETA", "C1")});
  // ReadInsurancePlan works on files that are already open, unlike LoadInsurancePlan, which opens
  // and closes them itself. The caller needs all five open first.
  OpenFileSets open{"halve", "halvc", "halvf", "halv1", "halv2"};
  ASSERT_TRUE(open.ok());
  ReadInsurancePlan(*plan, "0000002");
  EXPECT_EQ(plan->employer.employerNameTrimmed(), "BETA");
  ReadInsurancePlan(*plan, "0000001");
  EXPECT_EQ(plan->employer.employerNameTrimmed(), "ACME");
  // The set must keep its assigned number after both reads. Were it -1, the read would have closed
  // a file that the caller still uses.
  EXPECT_NE(FindPlanFileSet("halve")->assigned_number, -1);  // still the caller's
}

// ---- managed care ----------------------------------------------------------------------

// The three parties of the plans of these tests.
constexpr McPlanFields kParties{.administrator = "AD00001",
                                .carrier = "CA00001",
                                .pre_approval = "PA00001",
                                .administrator_name = "FIRST ADMIN"};

class ManagedCareLoadTest : public LoaderTest {
 protected:
  std::unique_ptr<ManagedCarePlan> plan = std::make_unique<ManagedCarePlan>();
};

TEST_F(ManagedCareLoadTest, LoadsPlanCodesPartiesAndFeeLines) {
  // Positions 0 and 49 are the first and the last of the fifty plan codes; position 5 holds a code
  // that has no record.
  ManagedCarePlanRecord m = McPlan("MC00001", "GOOD PLAN", kParties);
  m.setPlanCode(0, "PB0001");
  m.setPlanCode(5, "XX0001");  // no such plan code
  m.setPlanCode(49, "NL0001");
  insert("mcplan", std::vector{m, McPlan("MC00002", "OTHER", kParties)});
  const std::string long_text(110, 'n');
  insert("mcpcode", std::vector{PlanCode("PB0001", "CAPITATION"), PlanCode("NL0001", long_text)});
  insert("mcadmin",
         std::vector{Administrator("AD00001", "THE ADMIN"), Administrator("CA00001", "THE CARRIER"),
                     Administrator("PA00001", "PRE APPROVALS")});
  insert("mcada",
         std::vector{ProcedureCode("0120", "PERIODIC EXAM"), ProcedureCode("1110", "PROPHY")});
  // A record for the blank modifier exists on purpose: a fee line with a blank modifier must still
  // get no description, which shows that the lookup is skipped and did not merely fail.
  insert("mcmod", std::vector{Modifier("02", "SECOND"), Modifier("  ", "BLANK MOD")});
  // The line of MC00002 lies between those of the wanted plan and must be skipped. Within MC00001
  // the procedure codes are not ascending, so sorting by code would give a different result from
  // the one expected below.
  insert("mcfee", std::vector{FeeLine("MC00001", "1110", "  ", "5.00"),
                              FeeLine("MC00002", "0120", "  ", "9.99"),
                              FeeLine("MC00001", "0120", "02", "80%UC"),
                              FeeLine("MC00001", "0120", "01", "3.00")});

  LoadManagedCarePlan(*plan, "mc00001");  // the id key ignores case

  ASSERT_TRUE(plan->shown());
  EXPECT_TRUE(plan->hasFeeSchedule());
  EXPECT_EQ(plan->plan.raw(), m.raw());
  EXPECT_EQ(plan->planCodeText(0), "CAPITATION");
  EXPECT_EQ(plan->planCodeText(5), "");
  EXPECT_EQ(plan->planCodeText(49), long_text);
  EXPECT_EQ(plan->planCodeText(1), "");
  EXPECT_EQ(plan->administrator.nameTrimmed(), "THE ADMIN");
  EXPECT_EQ(plan->carrier.nameTrimmed(), "THE CARRIER");
  EXPECT_EQ(plan->pre_approval.nameTrimmed(), "PRE APPROVALS");

  // Fee lines of the plan in key order: one plan id, so record-position order.
  const auto& f = plan->fee_lines;
  EXPECT_EQ(f[0].fee.coPayTrimmed(), "5.00");
  EXPECT_EQ(f[0].procedure.descriptionTrimmed(), "PROPHY");
  // Zero bytes mean that the line is there but this part of it has none; blanks, as in slot 3
  // below, mean that the slot was not reached.
  EXPECT_EQ(f[0].modifier.raw(), std::string(14, '\0'));  // "  " is no modifier
  EXPECT_EQ(f[1].fee.coPayTrimmed(), "80%UC");
  EXPECT_EQ(f[1].modifier.descriptionTrimmed(), "SECOND");
  EXPECT_EQ(f[2].fee.coPayTrimmed(), "3.00");
  EXPECT_EQ(f[2].procedure.descriptionTrimmed(), "PERIODIC EXAM");
  EXPECT_EQ(f[2].modifier.descriptionTrimmed(), "");  // "01" has no record
  EXPECT_EQ(f[3].fee.raw(), std::string(33, ' '));
  EXPECT_EQ(f[3].procedure.raw(), std::string(37, ' '));
  expectAllClosed();
}

TEST_F(ManagedCareLoadTest, MissingPartiesAreEmptyAndFeeLinesStillLoad) {
  insert("mcplan", std::vector{McPlan("MC00001", "LONELY", kParties)});
  insert("mcadmin", std::vector{Administrator("CA00001", "THE CARRIER")});
  insert("mcfee", std::vector{FeeLine("MC00001", "1110", "  ", "5.00")});
  LoadManagedCarePlan(*plan, "MC00001");
  // A party whose id has no record is left as zero bytes, not blanks, and its trimmed name is
  // empty either way. The carrier, looked up next, is still found.
  EXPECT_EQ(plan->administrator.raw(), std::string(167, '\0'));
  EXPECT_EQ(plan->administrator.nameTrimmed(), "");
  EXPECT_EQ(plan->carrier.nameTrimmed(), "THE CARRIER");
  EXPECT_EQ(plan->fee_lines[0].fee.coPayTrimmed(), "5.00");
  // Procedure 1110 has no record here. The fee line itself is kept and just its description part
  // is empty.
  EXPECT_EQ(plan->fee_lines[0].procedure.raw(), std::string(37, '\0'));
}

TEST_F(ManagedCareLoadTest, FourHundredFeeLinesAreShownTheNextGoesToTheSpareSlot) {
  insert("mcplan", std::vector{McPlan("MC00001", "BIG", kParties)});
  std::vector<FeeLineRecord> lines;
  for (int i = 0; i < 450; ++i) {
    char code[5];
    // Codes run down from 0449 to 0000 while the co-pay text runs up from 0 to 449. Walking by
    // procedure code would therefore put 449 into slot 0, where the loop below expects 0.
    std::snprintf(code, sizeof code, "%04d", 449 - i);  // key order = insertion order
    lines.push_back(FeeLine("MC00001", code, "  ", std::to_string(i)));
  }
  insert("mcfee", lines);
  LoadManagedCarePlan(*plan, "MC00001");
  for (int k = 0; k < kFeeLineSlots; ++k) {
    ASSERT_EQ(plan->fee_lines[k].fee.coPayTrimmed(), std::to_string(k)) << k;
  }
  EXPECT_EQ(plan->spare_fee_line.coPayTrimmed(), "400");
}

TEST_F(ManagedCareLoadTest, PlanWithoutFeeLinesHasNoFeeSchedule) {
  insert("mcplan", std::vector{McPlan("MC00001", "NO FEES", kParties)});
  LoadManagedCarePlan(*plan, "MC00001");
  EXPECT_TRUE(plan->shown());
  EXPECT_FALSE(plan->hasFeeSchedule());
  // Slot 0 holds zero bytes and slot 1 blanks: the search for a first line leaves its mark in slot
  // 0 even when it finds none. So a non-blank slot 0 does not mean that there is a fee line;
  // hasFeeSchedule is the test for that.
  EXPECT_EQ(plan->fee_lines[0].fee.raw(), std::string(33, '\0'));
  EXPECT_EQ(plan->fee_lines[1].fee.raw(), std::string(33, ' '));
}

TEST_F(ManagedCareLoadTest, UnknownIdClearsWrongLengthAndUnopenableFileDoNothing) {
  insert("mcplan", std::vector{McPlan("MC00001", "KEEP", kParties)});
  LoadManagedCarePlan(*plan, "MC00001");
  // Six characters instead of seven, so nothing is read and nothing cleared.
  LoadManagedCarePlan(*plan, "MC0001");
  EXPECT_EQ(plan->plan.planNameTrimmed(), "KEEP");
  // A missing index file is enough to make the open fail, even with the data file in place.
  removeFile("mcfee.idx");
  // With all files open this unknown id would clear the plan, as the next test shows. KEEP
  // surviving means that files are opened before the plan is cleared.
  LoadManagedCarePlan(*plan, "MC00009");
  EXPECT_EQ(plan->plan.planNameTrimmed(), "KEEP");
  expectAllClosed();
  OpenFileSets again{"mcplan", "mcadmin"};
  EXPECT_TRUE(again.ok()) << again.error();
}

TEST_F(ManagedCareLoadTest, UnknownIdLeavesThePlanCleared) {
  insert("mcplan", std::vector{McPlan("MC00001", "GONE", kParties)});
  LoadManagedCarePlan(*plan, "MC00001");
  LoadManagedCarePlan(*plan, "MC00009");
  EXPECT_FALSE(plan->shown());
  // A cleared plan record is all blanks over its full 422 bytes.
  EXPECT_EQ(plan->plan.raw(), std::string(422, ' '));
}

// ---- damaged indexes -------------------------------------------------------------------

// An index cut in half (its lower nodes gone) fails the reads that need them: a failed load,
// the plan cleared, never a plan with fewer fee lines, no fee schedule or no notes.
class DamagedIndexTest : public LoaderTest {
 public:
  // Public, unlike the other fixtures' helpers, because CheckInsuranceLoadsWithCutIndex is a free
  // function and calls it from outside the class.
  void cutInHalf(const std::string& index) {
    const std::string path = dir.file(index);
    // Truncates the index alone. The data file keeps every record, so a load that came up short
    // would be losing data that is really there.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  }
};

TEST_F(DamagedIndexTest, ManagedCareFeeLinesThatCannotBeWalkedFailTheLoad) {
  insert("mcplan", std::vector{McPlan("MC00001", "BIG", kParties)});
  std::vector<FeeLineRecord> lines;
  // Exactly as many lines as there are slots, so slot 399 being filled shows that the whole walk
  // worked before the index is cut.
  for (int i = 0; i < 400; ++i) {
    char code[5];
    std::snprintf(code, sizeof code, "%04d", i);
    lines.push_back(FeeLine("MC00001", code, "  ", std::to_string(i)));
  }
  insert("mcfee", lines);
  auto plan = std::make_unique<ManagedCarePlan>();
  ASSERT_EQ(LoadManagedCarePlan(*plan, "MC00001"), 0);
  ASSERT_EQ(plan->fee_lines[399].fee.coPayTrimmed(), "399");
  // Taken while the index is whole, as the baseline: an unknown id has its own return code, which
  // the damaged case below must not return.
  EXPECT_EQ(LoadManagedCarePlan(*plan, "MC00009"), store::kNoRecord);

  cutInHalf("mcfee.idx");
  const int rc = LoadManagedCarePlan(*plan, "MC00001");
  // The plan does exist, so "no record" would be a wrong answer here; the caller has to see an
  // error it can tell apart from a missing plan.
  EXPECT_NE(rc, store::kOk);
  EXPECT_NE(rc, store::kNoRecord);
  EXPECT_FALSE(plan->shown());
  EXPECT_FALSE(plan->hasFeeSchedule());
  expectAllClosed();
}

// 300 plans, each with a fee schedule and a note; `index` cut in half. Every load either
// gives the whole plan or fails with the plan cleared; some fail.
void CheckInsuranceLoadsWithCutIndex(DamagedIndexTest& test, const std::string& index) {
  std::vector<EmployerRecord> employers;
  std::vector<FeeScheduleRecord> schedules;
  std::vector<NotesRecord1> notes;
  auto number = [](int i) {
    char text[8];
    // Seven digits and the terminating zero fill the 8 bytes exactly; 1 becomes 0000001, the full
    // width of a plan number.
    std::snprintf(text, sizeof text, "%07d", i);
    return std::string(text);
  };
  for (int i = 1; i <= 300; ++i) {
    employers.push_back(Employer(number(i), "ACME", "C1"));
    schedules.push_back(FeeSchedule(number(i), "2140", "0012500", FeeColumn::Basic));
    notes.push_back(Note1(number(i), "01", "NOTE"));
  }
  ASSERT_TRUE(InsertPlanRecords("halve", employers));
  ASSERT_TRUE(InsertPlanRecords("halvf", schedules));
  ASSERT_TRUE(InsertPlanRecords("halv1", notes));
  // Done after the inserts, so that the index is complete when it is cut.
  test.cutInHalf(index);
  // One plan object serves all 300 loads, so a failed load that did not clear it would still show
  // the plan loaded before it.
  auto plan = std::make_unique<InsurancePlan>();
  int failed = 0;
  for (int i = 1; i <= 300; ++i) {
    const int rc = LoadInsurancePlan(*plan, number(i));
    if (rc == store::kOk) {
      // Every plan was given a schedule and a note, so a load that reports success without either
      // has taken a read error for "none present".
      EXPECT_TRUE(plan->hasFeeSchedule()) << number(i);
      EXPECT_EQ(plan->notes1[0].noteTextTrimmed(), "NOTE") << number(i);
    } else {
      ++failed;
      EXPECT_NE(rc, store::kNoRecord) << number(i);
      EXPECT_FALSE(plan->shown()) << number(i);
    }
  }
  // Guards the test itself: if no load failed, the cut would have missed every node that was read
  // and the checks for failure would never have run.
  EXPECT_GT(failed, 0);
}

TEST_F(DamagedIndexTest, InsuranceFeeScheduleThatCannotBeReadFailsTheLoad) {
  CheckInsuranceLoadsWithCutIndex(*this, "halvf.idx");
  expectAllClosed();
}

TEST_F(DamagedIndexTest, InsuranceNotesThatCannotBeWalkedFailTheLoad) {
  CheckInsuranceLoadsWithCutIndex(*this, "halv1.idx");
  expectAllClosed();
}

// ---- listed fee schedule ---------------------------------------------------------------

#ifndef _WIN32
class ListedFeeScheduleTest : public ManagedCareLoadTest {
 protected:
  void SetUp() override {
    // The base class must set up the database before anything can be inserted.
    ManagedCareLoadTest::SetUp();
    insert("mcplan", std::vector{McPlan("MC00001", "PLAN", kParties)});
    LoadManagedCarePlan(*plan, "MC00001");
    ASSERT_TRUE(plan->shown());
  }

  ManagedCarePlanRecord stored() {
    // Loads into a separate plan, so the result shows what is in the file and not what the test's
    // own plan holds in memory.
    auto fresh = std::make_unique<ManagedCarePlan>();
    LoadManagedCarePlan(*fresh, "MC00001");
    return fresh->plan;
  }

  // A second process that opens "mcplan", waits for `go`, locks the plan record, writes
  // `ready`, and holds the lock until `release` appears. Exit code 0 when it got the lock.
  // Start it while this process has no file open: a forked copy of an open file would share
  // its locks.
  std::unique_ptr<test::Child> lockInOtherProcess(const std::string& go, const std::string& ready,
                                                  const std::string& release) {
    // Each step that can fail has its own exit code: 1 for the engine, 2 for opening the file, 3
    // for reading and locking the record. The parent sees it through wait.
    return std::make_unique<test::Child>([go, ready, release] {
      store::ShutISAM();  // the parent's engine state is not ours
      if (InitPlanEngine() != 0) return 1;
      FileSetDefinition& set = *FindPlanFileSet("mcplan");
      if (store::OpenFileSet(set) != 0) return 2;
      waitFor(go);
      // Set before the read, because it is the read that takes the lock. The ready file is written
      // only after that, so the parent never tries too early.
      store::SetLockMode(2);
      ManagedCarePlanRecord r;
      if (findPlanRecord(r) != 0) return 3;
      test::writeFile(ready, "x");
      waitFor(release);
      // Lock mode 0 gives the lock up, before the file is closed and the engine shut down.
      store::SetLockMode(0);
      store::CloseFileSet(set);
      store::ShutISAM();
      return 0;
    });
  }

  // Reads the plan's record through its id key ("mcplan" open); it becomes current.
  static int findPlanRecord(ManagedCarePlanRecord& record) {
    // The record becomes current as a side effect, and the tests need that: RewriteCurrent and
    // DeleteCurrent act on the current record and take no key.
    return SearchKey(kManagedCarePlanIdKey, "MC00001").findEqual(record.data());
  }

  static bool waitFor(const std::string& path) {
    // Polls once a millisecond for at least a minute, then gives up, so a process that died cannot
    // hang the test for ever.
    for (int i = 0; i < 60000; ++i) {
      if (std::filesystem::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};
#endif

#ifndef _WIN32
TEST_F(ListedFeeScheduleTest, StoresInDatabaseAndPlan) {
  ManagedCarePlanRecord before = stored();
  ASSERT_EQ(SetListedFeeSchedule(*plan, 7), 0);
  EXPECT_EQ(plan->plan.listedFeeSchedule(), 7);
  ManagedCarePlanRecord after = stored();
  EXPECT_EQ(after.listedFeeSchedule(), 7);
  // The listed fee schedule takes the last four of the 422 bytes, 418 to 421. Everything before it
  // must be unchanged.
  EXPECT_EQ(after.raw().substr(0, 418), before.raw().substr(0, 418));
  expectAllClosed();
}
#endif

#ifndef _WIN32
TEST_F(ListedFeeScheduleTest, CopiesTheWholeStoredRecordIntoThePlan) {
  {  // another program renamed the plan since it was loaded
    // The inner block closes the file again before SetListedFeeSchedule opens it for itself.
    OpenFileSets open{"mcplan"};
    ASSERT_TRUE(open.ok());
    ManagedCarePlanRecord r;
    ASSERT_EQ(findPlanRecord(r), 0);
    r.setPlanName("RENAMED");
    ASSERT_EQ(store::RewriteCurrent(kManagedCarePlanFile, r.data()), 0);
  }
  // The plan in memory still has the old name at this point. Writing it back would undo the
  // rename, so the stored record is read first and just the number is changed in it.
  ASSERT_EQ(SetListedFeeSchedule(*plan, 3), 0);
  EXPECT_EQ(plan->plan.planNameTrimmed(), "RENAMED");
}
#endif

#ifndef _WIN32
TEST_F(ListedFeeScheduleTest, SameValueDoesNotTouchTheFile) {
  ASSERT_EQ(SetListedFeeSchedule(*plan, 4), 0);
  // With the data file gone, any attempt to open the set fails, which makes the file access
  // visible in the return code.
  removeFile("mcplan.dat");
  EXPECT_EQ(SetListedFeeSchedule(*plan, 4), 0);  // nothing opened
  EXPECT_EQ(SetListedFeeSchedule(*plan, 5), store::kCannotOpen);
  // A failed write must leave the value in memory as it was, or plan and database would disagree.
  EXPECT_EQ(plan->plan.listedFeeSchedule(), 4);
  expectAllClosed();
}
#endif

#ifndef _WIN32
TEST_F(ListedFeeScheduleTest, NoPlanOrDeletedPlanChangesNothing) {
  auto empty = std::make_unique<ManagedCarePlan>();
  EXPECT_EQ(SetListedFeeSchedule(*empty, 9), store::kNoRecord);
  EXPECT_EQ(empty->plan.listedFeeSchedule(), 0x20202020);  // cleared record: blanks

  {
    OpenFileSets open{"mcplan"};
    ASSERT_TRUE(open.ok());
    ManagedCarePlanRecord r;
    ASSERT_EQ(findPlanRecord(r), 0);
    // Deletes the record found just above. The plan in memory knows nothing of it and still counts
    // as shown.
    ASSERT_EQ(store::DeleteCurrent(kManagedCarePlanFile), 0);
  }
  EXPECT_EQ(SetListedFeeSchedule(*plan, 9), store::kNoRecord);
  EXPECT_EQ(plan->plan.listedFeeSchedule(), 0);
  EXPECT_EQ(store::SetLockMode(2), 0);  // no lock left behind
  EXPECT_EQ(store::SetLockMode(0), 0);
  expectAllClosed();
}
#endif

#ifndef _WIN32
TEST_F(ListedFeeScheduleTest, RecordLockedElsewhereIsNotWrittenAndLocksAreFreedAfterwards) {
  const std::string go = dir.file("go"), ready = dir.file("ready"), release = dir.file("release");
  // Already there before the first child starts, so that child takes the lock without waiting.
  test::writeFile(go, "x");
  {
    auto child = lockInOtherProcess(go, ready, release);
    // Without this wait the write could come before the child's lock and succeed.
    ASSERT_TRUE(waitFor(ready));
    EXPECT_EQ(SetListedFeeSchedule(*plan, 6), store::kLocked);
    EXPECT_EQ(plan->plan.listedFeeSchedule(), 0);
    test::writeFile(release, "x");
    // Code 0 confirms that the child really held the lock, so the refusal above had the intended
    // cause.
    EXPECT_EQ(child->wait(), 0);
  }
  EXPECT_EQ(stored().listedFeeSchedule(), 0);

  // Once written, lock mode is back to 0: a later read of ours, with the file still open,
  // locks nothing, so another process can lock the record.
  ASSERT_EQ(SetListedFeeSchedule(*plan, 6), 0);
  // The second child must open the file and then wait, because it has to be started before this
  // process opens the file but may try its lock only after the read below.
  std::filesystem::remove(go);
  auto child = lockInOtherProcess(go, ready, release);  // release exists: locks and ends
  OpenFileSets open{"mcplan"};
  ASSERT_TRUE(open.ok());
  ManagedCarePlanRecord r;
  ASSERT_EQ(findPlanRecord(r), 0);
  EXPECT_EQ(r.listedFeeSchedule(), 6);
  // Lets the child go on while the file is still open here. If the read above had left a lock, the
  // child would fail to read the record and exit with 3.
  test::writeFile(go, "x");
  EXPECT_EQ(child->wait(), 0);
}
#endif

}  // namespace
}  // namespace halv::plan
