// The managed care update run against a real database: the six loaders with their
// replace-or-add rule, the whole-table replace of ADA codes and modifiers, plans with their
// fees, the administrator-name pass, family gaps, counting, messages and stopping.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/isam.h"
#include "updater/managed_care_update.h"
#include "updater/progress.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;

// Runs the whole managed care update on a real plan database and checks the stored records, the
// messages and the progress texts. A test stores the old state with insert, writes numbered update
// files, calls run and reads the tables back through the fixture's helpers. The scripted progress
// window both records what the run shows and decides whether Stop is pressed, while the report
// tells how the run ended. Deletions come first, then ADA codes, modifiers, administrators, plans,
// fees and plan codes; the administrator-name pass follows the plans. Several tests rely on that
// order.
constexpr std::string_view kCaption = "Kelvora Halvic Managed Care Update";

// Helpers return table contents as plain strings, so one comparison covers number, order and
// content of the records, and a failure prints the rows.
class ManagedCareUpdateTest : public PlanDatabaseFixture {
 protected:
  void run(ManagedCarePackage package = ManagedCarePackage::Update) {
    RunManagedCareUpdate(updateFolder(), package, &report);
  }
  // Every message but "Done!".
  std::vector<std::string> problems() const {
    // Leaves out the closing "Done!", so an empty result means that the run reported nothing on
    // the way. It does not show that the run finished; report.done does.
    std::vector<std::string> texts;
    for (const auto& t : ui.messageTexts()) {
      if (t != "Done!") texts.push_back(t);
    }
    return texts;
  }
  std::optional<ManagedCarePlanRecord> plan(std::string_view id) {
    return find<ManagedCarePlanRecord>("mcplan", kManagedCarePlanIdKey, id);
  }
  // The fee lines of a plan as "code.modifier copay", in key order.
  std::vector<std::string> fees(std::string_view id) {
    std::vector<std::string> lines;
    // The prefix length 7 is the full plan id. Key order puts a blank modifier before "01" or "PM"
    // under the same code, which the expected lists rely on.
    for (const FeeLineRecord& r :
         PlanRecordsWithPrefix<FeeLineRecord>("mcfee", kFeeLinePlanIdKey, id, 7)) {
      lines.push_back(std::string(r.procedureCodeTrimmed()) + "." +
                      std::string(r.modifierTrimmed()) + " " + std::string(r.coPayTrimmed()));
    }
    return lines;
  }
  // A whole table in key order, one row per record.
  template <class Record>
  std::vector<std::string> table(std::string_view set, int key, std::string (*row)(const Record&)) {
    // The set is opened for this read alone, so call it outside a run.
    OpenFileSets open{set};
    EXPECT_TRUE(open.ok());
    std::vector<std::string> rows;
    Record r;
    // Any result but 0 ends the walk, an engine error as well as the end of the table; a failed
    // read therefore shows up as missing rows.
    for (int rc = store::FindFirst(key, r.data()); rc == 0; rc = store::FindNext(key, r.data())) {
      rows.push_back(row(r));
    }
    return rows;
  }
  // "code flag description" per ADA code.
  std::vector<std::string> adaTable() {
    // The record type is named because a lambda does not let the compiler deduce it through the
    // function pointer parameter. For the same reason the lambda must not capture anything.
    return table<ProcedureCodeRecord>("mcada", kProcedureCodeKey, [](const ProcedureCodeRecord& r) {
      // Code and flag are not trimmed. A blank flag leaves three blanks in the row: separator,
      // flag, separator, as in "0120   RECALL EXAM".
      return std::string(r.procedureCode()) + " " + std::string(r.standardFlag()) + " " +
             std::string(r.descriptionTrimmed());
    });
  }
  std::vector<std::string> modifierTable() {
    return table<ModifierRecord>("mcmod", kModifierKey, [](const ModifierRecord& r) {
      return std::string(r.modifier()) + " " + std::string(r.descriptionTrimmed());
    });
  }
  // Built by length because a string literal compared as text would end at its first zero byte.
  // Tells a field of zeros from one of blanks.
  static std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

  // Besides recording, it steers the run: press_stop is asked at each look at the Stop button,
  // stop_answer replies to the question, and open_result = false makes the window fail to open.
  ProgressUi ui;
  ManagedCareUpdateReport report;
};

TEST_F(ManagedCareUpdateTest, AppliesEveryKindOfRecordInOrder) {
  writeUpdate("ada.001", McUpdate(ProcedureCode("0120", "RECALL EXAM")));
  writeUpdate("modifier.001", McUpdate(Modifier("PM", "PREMOLAR")));
  writeUpdate("admin.001", McUpdate(Administrator("AD00001", "LAKESHORE DENTAL HMO")));
  ManagedCarePlanRecord delivered = McPlan("M100001", "LAKESHORE PLUS");
  // Two leading blanks, so that the stored number differs from the delivered one and the change
  // can be seen.
  delivered.set(ManagedCarePlanRecord::kCarrierPlanNumber, "  AB12");  // as delivered
  writeUpdate("plans.001", McUpdate(delivered));
  writeUpdate("fee.001", Concat(McUpdate(FeeLine("M100001", "0120", "", "5.00")),
                                McUpdate(FeeLine("M100001", "0120", "PM", "7.00"))));
  writeUpdate("pcode.001", McUpdate(PlanCode("C00001", "CAPITATION PLUS CO-PAYMENTS")));

  run();
  EXPECT_TRUE(report.files_opened);
  EXPECT_TRUE(report.done);
  EXPECT_FALSE(report.stopped);
  ASSERT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
  EXPECT_EQ(ui.messages[0].caption, kCaption);
  EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
  ASSERT_EQ(ui.openings.size(), 1u);
  EXPECT_EQ(ui.openings[0].title, kCaption);
  EXPECT_EQ(ui.openings[0].stop_text, "Stop the Update");
  EXPECT_TRUE(ui.openings[0].stop_button);
  // Every step shows its text even when it has nothing to do: "Deleting Records..." appears
  // although this set has no lists. The name pass has no text of its own and runs under the plan
  // text.
  EXPECT_EQ(
      ui.lineTexts(0),
      (std::vector<std::string>{
          "", "Counting the Records...", "Deleting Records...", "Processing ADA code\n Records...",
          "Processing Modifier\n Records...", "Processing Administrator\n Records...",
          "Processing Plan\n Records...", "Processing Fee Schedule\n Records...",
          "Processing Plan Code\n Records...", "Updating Kelvora\n Records..."}));

  auto stored = plan("M100001");
  ASSERT_TRUE(stored);
  // The carrier plan number takes bytes 37 to 46 and is the one delivered field that changes. The
  // bytes before it and those from 47 up to 382, where the delivered part ends, must arrive
  // untouched.
  EXPECT_EQ(stored->raw().substr(0, 37), delivered.raw().substr(0, 37));
  EXPECT_EQ(stored->carrierPlanNumber(), "AB12      ");
  EXPECT_EQ(stored->raw().substr(47, 382 - 47), delivered.raw().substr(47, 382 - 47));
  // The administrator-name pass filled the name; the reserved byte and the listed fee
  // schedule of a new plan are zero.
  EXPECT_EQ(stored->administratorNameTrimmed(), "LAKESHORE DENTAL HMO");
  EXPECT_EQ(stored->reserved(), Zeros(1));
  EXPECT_EQ(stored->get(ManagedCarePlanRecord::kListedFeeSchedule), Zeros(4));
  EXPECT_EQ(fees("M100001"), (std::vector<std::string>{"0120. 5.00", "0120.PM 7.00"}));
  EXPECT_EQ(adaTable(), std::vector<std::string>{"0120   RECALL EXAM"});
  EXPECT_EQ(modifierTable(), std::vector<std::string>{"PM PREMOLAR"});
  auto code = find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->textTrimmed(), "CAPITATION PLUS CO-PAYMENTS");
  expectAllSound();
}

// Leading blanks are dropped and the field is filled up to 10 bytes again: "  AB12    " becomes
// "AB12      ". Blanks inside the number stay, and a full or all-blank field is unchanged.
TEST_F(ManagedCareUpdateTest, PlanNumberIsNormalised) {
  const std::pair<std::string, std::string> cases[] = {
      {"  AB12    ", "AB12      "}, {"AB12", "AB12      "},       {"   X", "X         "},
      {"          ", "          "}, {"A B C     ", "A B C     "}, {"1234567890", "1234567890"},
  };
  std::string plans;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index is the last digit of the 7-byte id, so the table can hold at most ten cases before
    // the ids grow too long.
    ManagedCarePlanRecord r = McPlan("M10000" + std::to_string(i), "N");
    r.set(ManagedCarePlanRecord::kCarrierPlanNumber, cases[i].first);
    plans += McUpdate(r);
  }
  writeUpdate("plans.001", plans);
  run();
  EXPECT_EQ(problems(), std::vector<std::string>{});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto stored = plan("M10000" + std::to_string(i));
    ASSERT_TRUE(stored) << i;
    EXPECT_EQ(stored->carrierPlanNumber(), cases[i].second) << "[" << cases[i].first << "]";
  }
  expectAllSound();
}

TEST_F(ManagedCareUpdateTest, ReplacedPlanKeepsItsListedFeeScheduleAndLosesEveryFee) {
  ManagedCarePlanRecord old = McPlan(
      "M100001", "OLD NAME", {.administrator = "AD00001", .administrator_name = "OLD ADMIN"});
  // A value other than 0, since the builder sets 0 in the incoming plan. Finding 417 afterwards
  // proves that it was taken over from the stored record.
  old.setListedFeeSchedule(417);
  insert("mcplan", std::vector{old, McPlan("M100002", "NEIGHBOUR")});
  insert("mcfee",
         std::vector{FeeLine("M100001", "0120", "", "1.00"), FeeLine("M100001", "0150", "", "2.00"),
                     FeeLine("M100001", "2140", "PM", "3.00"),
                     FeeLine("M100002", "0120", "", "9.00")});

  writeUpdate("plans.001", Concat(McUpdate(McPlan("M100001", "NEW NAME")),
                                  McUpdate(McPlan("M100003", "NEW PLAN"))));
  // The one fee the set brings for M100001. Its old line for 0150 is replaced at 2.50, while 0120
  // and 2140 are not in the set and have to disappear with the old plan.
  writeUpdate("fee.001", McUpdate(FeeLine("M100001", "0150", "", "2.50")));
  run();
  EXPECT_EQ(problems(), std::vector<std::string>{});

  auto replaced = plan("M100001");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->planNameTrimmed(), "NEW NAME");
  EXPECT_EQ(replaced->listedFeeSchedule(), 417);
  // No administrator record: the name written as zeros stays so.
  EXPECT_EQ(replaced->administratorName(), Zeros(35));
  EXPECT_EQ(fees("M100001"), std::vector<std::string>{"0150. 2.50"});
  auto added = plan("M100003");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->listedFeeSchedule(), 0);
  // A plan the set does not touch keeps its fees.
  EXPECT_EQ(fees("M100002"), std::vector<std::string>{"0120. 9.00"});
  // The replaced plan, its neighbour and the new one: replacing must not leave a second record for
  // M100001.
  EXPECT_EQ(count("mcplan"), 3);
  expectAllSound();
}

TEST_F(ManagedCareUpdateTest, AdministratorNamePass) {
  // Stored plans that the set does not touch, and what their administrators look like.
  AdministratorRecord nameless = Administrator("AD00002", "");
  // Zeros instead of blanks in the name. The pass must treat such an administrator like a missing
  // one and not copy the zeros over a plan's name.
  nameless.fillField(AdministratorRecord::kName, '\0');
  insert("mcadmin", std::vector{nameless, Administrator("AD00003", "OLD THREE ADMIN"),
                                Administrator("AD00005", "FIVE ADMIN")});
  // A plan of administrator `id` that carries `name`.
  auto administered = [](const char* plan_id, const char* plan_name, const char* id,
                         const char* name = "") {
    return McPlan(plan_id, plan_name, {.administrator = id, .administrator_name = name});
  };
  // Names such as "KEPT ONE" match no administrator, so a plan that still has one afterwards was
  // left alone by the pass.
  insert("mcplan",
         std::vector{administered("M100001", "MISSING ADMIN", "AD00001", "KEPT ONE"),
                     administered("M100002", "NAMELESS ADMIN", "AD00002", "KEPT TWO"),
                     administered("M100003", "RENAMED ADMIN", "AD00003", "OLD THREE ADMIN"),
                     administered("M100005", "SAME ADMIN", "AD00005", "FIVE ADMIN")});
  writeUpdate("admin.001", McUpdate(Administrator("AD00003", "NEW THREE ADMIN")));
  // These plans arrive without an administrator name, because their update records end before that
  // field. Whatever they carry after the run comes from the pass.
  writeUpdate("plans.001",
              Concat(McUpdate(administered("M100004", "SET PLAN, ADMIN MISSING", "AD00004")),
                     McUpdate(administered("M100006", "SET PLAN, SHARED ADMIN", "AD00005")),
                     McUpdate(administered("M100007", "SET PLAN, NAMELESS", "AD00002"))));
  run();
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(plan("M100001")->administratorNameTrimmed(), "KEPT ONE");
  EXPECT_EQ(plan("M100002")->administratorNameTrimmed(), "KEPT TWO");
  // The plan is not in the set, yet it gets the new name: the pass goes over all stored plans, and
  // after the administrators have been loaded.
  EXPECT_EQ(plan("M100003")->administratorNameTrimmed(), "NEW THREE ADMIN");
  EXPECT_EQ(plan("M100005")->administratorNameTrimmed(), "FIVE ADMIN");
  // Plans from the set have no earlier name to keep, so a missing or nameless administrator leaves
  // the zeros they were stored with.
  EXPECT_EQ(plan("M100004")->administratorName(), Zeros(35));
  // AD00005 is not in the set either; the name comes from the administrator already stored.
  EXPECT_EQ(plan("M100006")->administratorNameTrimmed(), "FIVE ADMIN");
  EXPECT_EQ(plan("M100007")->administratorName(), Zeros(35));
  // Key 21 (administrator name + plan id) follows every rewrite.
  expectAllSound();
}

TEST_F(ManagedCareUpdateTest, AdaCodesAndModifiersAreReplacedWhole) {
  insert("mcada", std::vector{ProcedureCode("0120", "OLD RECALL"), ProcedureCode("0150", "OLD NEW"),
                              ProcedureCode("9999", "GONE")});
  insert("mcmod", std::vector{Modifier("PM", "OLD"), Modifier("ZZ", "GONE")});
  // The codes are out of order and 0120 comes twice. The old 9999 is not among them and must go,
  // unlike in the replace-or-add tables, where untouched records stay.
  writeUpdate("ada.001", Concat(McUpdate(ProcedureCode("0150", "EXAM, NEW PATIENT")),
                                McUpdate(ProcedureCode("0120", "FIRST")),
                                McUpdate(ProcedureCode("9986", "MISSED APPOINTMENT", "N")),
                                McUpdate(ProcedureCode("0120", "RECALL EXAM"))));
  writeUpdate("modifier.001",
              Concat(McUpdate(Modifier("PM", "PREMOLAR")), McUpdate(Modifier("MO", "MOLAR"))));
  run();
  EXPECT_EQ(problems(), std::vector<std::string>{});
  // The later of two records with one code is stored.
  EXPECT_EQ(adaTable(), (std::vector<std::string>{"0120   RECALL EXAM", "0150   EXAM, NEW PATIENT",
                                                  "9986 N MISSED APPOINTMENT"}));
  EXPECT_EQ(modifierTable(), (std::vector<std::string>{"MO MOLAR", "PM PREMOLAR"}));
  expectAllSound();
}

TEST_F(ManagedCareUpdateTest, TableStaysWhenItsFileIsMissingOrHoldsNoRecord) {
  // Each case gives the loaders nothing to load. Emptying the old table before a first record is
  // known to exist would fail here.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"no files", {}},
      {"empty files", {{"ada.001", ""}, {"modifier.001", ""}}},
      {"less than a record",
       {{"ada.001", std::string(38, 'x')}, {"modifier.001", std::string(15, 'x')}}},
      {"folders", {{"ada.001/x", "x"}, {"modifier.001/x", "x"}}},
      {"only later numbers",
       {{"ada.002", McUpdate(ProcedureCode("0999", "NOT READ"))},
        {"modifier.002", McUpdate(Modifier("QQ", "NOT READ"))}}},
  };
  // Stored once for all cases, so the rows have to survive each run to be there for the next.
  insert("mcada", std::vector{ProcedureCode("0120", "RECALL EXAM")});
  insert("mcmod", std::vector{Modifier("PM", "PREMOLAR")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(updateFolder());
    std::filesystem::create_directory(updateFolder());
    for (const auto& [name, bytes] : c.files) {
      // Needed for "ada.001/x", which makes ada.001 a folder. For a plain name the parent is the
      // update folder, which exists already.
      std::filesystem::create_directories(
          std::filesystem::path(updateFolder() + "/" + name).parent_path());
      writeUpdate(name, bytes);
    }
    run();
    EXPECT_TRUE(report.done);
    EXPECT_EQ(adaTable(), std::vector<std::string>{"0120   RECALL EXAM"});
    EXPECT_EQ(modifierTable(), std::vector<std::string>{"PM PREMOLAR"});
  }
}

TEST_F(ManagedCareUpdateTest, NumberedFamiliesAreReadPastMissingNumbers) {
  // No family here starts at 001, so a loader that gave up at the first missing number would read
  // nothing. Members go up to 999; plans.1000 has four digits and is passed over.
  writeUpdate("plans.002", McUpdate(McPlan("M100002", "FROM TWO")));
  writeUpdate("plans.999", McUpdate(McPlan("M100999", "FROM LAST")));
  writeUpdate("admin.003", McUpdate(Administrator("AD00001", "FROM THREE")));
  writeUpdate("fee.005", McUpdate(FeeLine("M100002", "0120", "", "5.00")));
  writeUpdate("pcode.010", McUpdate(PlanCode("C00001", "FROM TEN")));
  writeUpdate("plans.1000", McUpdate(McPlan("M101000", "NOT A MEMBER")));
  run();
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(plan("M100002")->planNameTrimmed(), "FROM TWO");
  // The name comes from admin.003 and the plan from plans.002: the numbers of different families
  // need not match.
  EXPECT_EQ(plan("M100002")->administratorNameTrimmed(), "FROM THREE");
  EXPECT_TRUE(plan("M100999"));
  EXPECT_FALSE(plan("M101000"));
  EXPECT_EQ(fees("M100002"), std::vector<std::string>{"0120. 5.00"});
  EXPECT_TRUE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001"));
}

TEST_F(ManagedCareUpdateTest, ReplaceOrAddForAdministratorsFeesAndPlanCodes) {
  insert("mcadmin", std::vector{Administrator("AD00001", "OLD")});
  // No plan M100001 is stored: fee lines are loaded without looking for their plan.
  insert("mcfee", std::vector{FeeLine("M100001", "0120", "", "1.00")});
  insert("mcpcode", std::vector{PlanCode("C00001", "OLD")});
  AdministratorRecord admin = Administrator("AD00001", "NEW");
  // Filled so that the comparison of all bytes below would notice a loader that blanks this field
  // or copies field by field without it.
  admin.setUnused("CARRIED AS IS");
  writeUpdate("admin.001", McUpdate(admin));
  // Plan, code and modifier together identify a fee. The two lines with a blank modifier are one
  // record, which goes from 1.00 to 2.00 to 4.00, while modifier "01" adds a second one.
  writeUpdate("fee.001", Concat(McUpdate(FeeLine("M100001", "0120", "", "2.00")),
                                McUpdate(FeeLine("M100001", "0120", "01", "3.00")),
                                McUpdate(FeeLine("M100001", "0120", "", "4.00"))));
  writeUpdate("pcode.001",
              Concat(McUpdate(PlanCode("C00001", "NEW")), McUpdate(PlanCode("C00002", "TWO"))));
  run();
  EXPECT_EQ(problems(), std::vector<std::string>{});
  auto stored = find<AdministratorRecord>("mcadmin", kAdministratorIdKey, "AD00001");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->raw(), admin.raw());
  EXPECT_EQ(fees("M100001"), (std::vector<std::string>{"0120. 4.00", "0120.01 3.00"}));
  EXPECT_EQ(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001")->textTrimmed(), "NEW");
  EXPECT_EQ(count("mcpcode"), 2);
  expectAllSound();
}

TEST_F(ManagedCareUpdateTest, RefusedAddsAreReportedAndTheRunGoesOn) {
  // A record whose first byte is the deleted mark is refused by the engine (655).
  auto refused = [](std::string bytes) {
    bytes[0] = '\xFF';
    return bytes;
  };
  struct Case {
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"ada.001", refused(McUpdate(ProcedureCode("0120", "X"))),
       "Error adding ADA code record: 655"},
      {"modifier.001", refused(McUpdate(Modifier("PM", "X"))), "Error adding Modifier record: 655"},
      {"admin.001", refused(McUpdate(Administrator("AD00001", "X"))),
       "Error adding Administrator record: 655"},
      {"plans.001", refused(McUpdate(McPlan("M100001", "X"))), "Error adding Plan record: 655"},
      {"fee.001", refused(McUpdate(FeeLine("M100001", "0120", "", "1.00"))),
       "Error adding Fee record: 655"},
      {"pcode.001", refused(McUpdate(PlanCode("C00001", "X"))),
       "Error adding Plan Code record: 655"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    writeUpdate(c.file, c.bytes);
    expected.push_back(c.message);
  }
  // A good plan in the file after the refused one shows that the same loader goes on, not just the
  // loaders after it.
  writeUpdate("plans.002", McUpdate(McPlan("M100002", "GOOD")));
  run();
  expected.push_back("Done!");
  EXPECT_EQ(ui.messageTexts(), expected);
  for (const auto& m : ui.messages) {
    EXPECT_EQ(m.caption, kCaption);
    EXPECT_EQ(m.icon, Icon::Warning);
  }
  EXPECT_TRUE(plan("M100002"));
  expectAllSound();
}

TEST_F(ManagedCareUpdateTest, CountingTakesTheListsAndFamiliesWithThePackageFlag) {
  // Entries are 9 bytes, so these 19 bytes make 2 entries and the odd "x" is not counted.
  writeUpdate("delplan.001", Concat(ListEntry("M1", 7), ListEntry("M2", 7), "x"));
  writeUpdate("delcode.001", ListEntry("C1", 6));
  writeUpdate("deladmin.001", ListEntry("A1", 7));
  writeUpdate("ada.001", std::string(39 * 3, 'a'));
  writeUpdate("ada.002", std::string(39, 'a'));  // counted, never read
  writeUpdate("modifier.001", std::string(16 * 2, 'm'));
  writeUpdate("admin.001", std::string(169, 'a'));
  writeUpdate("plans.001", std::string(384 * 2, 'p'));
  writeUpdate("plans.003", std::string(384 * 5, 'p'));  // counting stops at the gap
  // 174 bytes at 35 a record: 4 records, with the last 34 bytes one short of a fifth.
  writeUpdate("fee.001", std::string(35 * 4 + 34, 'f'));
  writeUpdate("pcode.001", std::string(118, 'c'));
  const int lists = 2 + 1 + 1;
  // In order: ada.001, ada.002, modifier, admin, fee and pcode. The 2 plans are added below, since
  // their share depends on the package.
  const int families = 3 + 1 + 2 + 1 + 4 + 1;
  ASSERT_TRUE(OpenProgress("T", "", false));
  EXPECT_TRUE(CountManagedCareRecords(updateFolder() + "/", ManagedCarePackage::Full));
  // 4 + 12 + 2 = 18. For Update the plans count twice, which gives 20; as the second call does not
  // yield 38, each count starts afresh.
  EXPECT_EQ(RecordsRemaining(), lists + families + 2);
  EXPECT_TRUE(CountManagedCareRecords(updateFolder() + "/", ManagedCarePackage::Update));
  EXPECT_EQ(RecordsRemaining(), lists + families + 2 * 2);
  CloseProgress();
}

// Forty plans take the plan loader past several checkpoints. The plan code comes last in the run,
// so whether it is stored tells if the run got to its end.
class ManagedCareStopTest : public ManagedCareUpdateTest {
 protected:
  void SetUp() override {
    ManagedCareUpdateTest::SetUp();
    std::string plans;
    for (int i = 0; i < 40; ++i) plans += McUpdate(McPlan("M1" + std::to_string(10000 + i), "P"));
    writeUpdate("plans.001", plans);
    writeUpdate("pcode.001", McUpdate(PlanCode("C00001", "LAST")));
  }
};

TEST_F(ManagedCareStopTest, AnsweringNoLetsTheRunGoOn) {
  // Pressed at every look during the plan step, so the question can come more than once. The test
  // therefore checks the first and last message and not their exact number.
  ui.press_stop = [&] { return ui.lineTexts(0).back() == "Processing Plan\n Records..."; };
  ui.stop_answer = Answer::No;
  run();
  EXPECT_TRUE(report.done);
  ASSERT_GE(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "Stop the Update?");
  EXPECT_EQ(ui.messages[0].caption, kCaption);
  EXPECT_EQ(ui.messages[0].icon, Icon::Question);
  EXPECT_EQ(ui.messageTexts().back(), "Done!");
  EXPECT_EQ(count("mcplan"), 40);
  EXPECT_TRUE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001"));
}

TEST_F(ManagedCareStopTest, YesEndsTheRunAtTheCheckpoint) {
  ui.press_stop = [&] { return ui.lineTexts(0).back() == "Processing Plan\n Records..."; };
  run();
  EXPECT_TRUE(report.stopped);
  EXPECT_FALSE(report.done);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Stop the Update?"});
  EXPECT_FALSE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001"));
  // Plans loaded before the stop stay stored, as nothing is rolled back. The bounds leave open at
  // which checkpoint the run ended.
  EXPECT_GT(count("mcplan"), 0);
  EXPECT_LT(count("mcplan"), 40);
  expectAllSound();
}

TEST_F(ManagedCareStopTest, StopDuringTheAdministratorNamePass) {
  insert("mcadmin", std::vector{Administrator("AD00001", "NAMED")});
  // 81 records counted (the plans twice). The plan loader looks at 80, 70, 60 and 50 and
  // leaves 40; the pass adds the 40 stored plans and looks at 80 after its first plan.
  int plan_polls = 0;
  ui.press_stop = [&] {
    // The text is tested first, so looks during other steps do not raise the counter. Four looks
    // belong to the loader and the fifth to the pass.
    return ui.lineTexts(0).back() == "Processing Plan\n Records..." && ++plan_polls == 5;
  };
  run();
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(count("mcplan"), 40);
  // The first plan in key order already has its name and the second still has zeros: the stop
  // falls between two plans, never within a rewrite.
  EXPECT_EQ(plan("M110000")->administratorNameTrimmed(), "NAMED");
  EXPECT_EQ(plan("M110001")->administratorName(), Zeros(35));
  EXPECT_FALSE(find<PlanCodeRecord>("mcpcode", kPlanCodeKey, "C00001"));
  expectAllSound();
}

TEST_F(ManagedCareUpdateTest, FilesThatCannotBeOpenedEndTheRunQuietly) {
  writeUpdate("plans.001", McUpdate(McPlan("M100001", "P")));
  // One of the six sets loses its index. The run must give up before it opens the progress window,
  // and close the sets it had opened: -1 marks a set that is not open.
  std::filesystem::remove(dir.file("mcfee.idx"));
  run();
  EXPECT_FALSE(report.files_opened);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.openings.empty());
  for (const auto& set : PlanFileSets()) EXPECT_EQ(set.assigned_number, -1) << set.file_name;
}

TEST_F(ManagedCareUpdateTest, ProgressWindowThatCannotOpenEndsTheRun) {
  writeUpdate("plans.001", McUpdate(McPlan("M100001", "P")));
  ui.open_result = false;
  run();
  // False here too, so this field alone does not tell a failed window from files that could not be
  // opened.
  EXPECT_FALSE(report.files_opened);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(plan("M100001"));
  for (const auto& set : PlanFileSets()) EXPECT_EQ(set.assigned_number, -1) << set.file_name;
}

TEST_F(ManagedCareUpdateTest, HoldsManagedCareUpdateKnowsTheNames) {
  struct Case {
    std::vector<std::string> names;
    bool holds;
  } cases[] = {
      {{}, false},
      {{"emplr.001", "delete.pur", "ada.002", "plans.1", "PLANS.01", "fee.000", "modifier.01"},
       false},
      {{"ada.001"}, true},
      {{"PLANS.001"}, true},  // a set copied from Windows
      {{"Modifier.001"}, true},
      {{"modifier.001"}, true},
      {{"delplan.001"}, true},
      {{"delcode.001"}, true},
      {{"deladmin.001"}, true},
      {{"admin.123"}, true},
      {{"plans.999"}, true},
      {{"fee.004"}, true},
      {{"pcode.002"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    std::filesystem::remove_all(updateFolder());
    std::filesystem::create_directory(updateFolder());
    // The files are empty: the name decides, not the content.
    for (const std::string& name : c.names) writeUpdate(name, "");
    EXPECT_EQ(HoldsManagedCareUpdate(updateFolder()), c.holds);
  }
  EXPECT_FALSE(HoldsManagedCareUpdate(dir.file("missing")));
  std::filesystem::remove_all(updateFolder());
  // A folder with a fitting name is not an update file.
  std::filesystem::create_directories(updateFolder() + "/plans.001");
  EXPECT_FALSE(HoldsManagedCareUpdate(updateFolder()));
}

}  // namespace
}  // namespace halv::updater::test
