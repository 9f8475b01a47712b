// The insurance update run against a real database: adds, replaces, dependents, the
// families' file rules, messages, progress and stopping.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/isam.h"
#include "updater/insurance_update.h"
#include "updater/progress.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using namespace halv::plan;

// Both the title of the progress window and the caption of every message of the run.
constexpr std::string_view kCaption = "Kelvora Halvic Insurance Update";

// Keeps the outcome of a run in `report` and what was shown in `ui`. `ui` goes on collecting over
// all runs of a test, so a test with several runs clears the lists it compares or allows for the
// earlier entries.
class InsuranceUpdateTest : public PlanDatabaseFixture {
 protected:
  UpdateResult run(const InsuranceUpdateOptions& options = {}) {
    return RunInsuranceUpdate(updateFolder(), options, &report);
  }
  // Every message but "Done!".
  std::vector<std::string> problems() const {
    // An empty result means that nothing went wrong on the way, not that the run finished: a
    // missing "Done!" does not show here. The stop question would be listed as a problem.
    std::vector<std::string> texts;
    for (const auto& t : ui.messageTexts()) {
      if (t != "Done!") texts.push_back(t);
    }
    return texts;
  }
  std::string employerName(std::string_view plan) {
    auto r = find<EmployerRecord>("halve", kEmployerPlanNumberKey, plan);
    return r ? std::string(r->employerNameTrimmed()) : "<none>";
  }
  std::vector<std::string> notes1Of(std::string_view plan) {
    std::vector<std::string> texts;
    // Looks up each number by its full key, 1000001 and 5 giving "100000105", so the texts come in
    // number order whatever order they were stored in. Notes numbered above 20 are not seen.
    for (int n = 1; n <= 20; ++n) {
      char number[3];
      std::snprintf(number, sizeof number, "%02d", n);
      if (auto r = find<NotesRecord1>("halv1", kNotes1Key, std::string(plan) + number)) {
        texts.push_back(std::string(r->noteTextTrimmed()));
      }
    }
    return texts;
  }

  ProgressUi ui;
  InsuranceUpdateReport report;
};

TEST_F(InsuranceUpdateTest, AddsEveryKindOfRecordWithZeroReservedBytes) {
  writeUpdate("emplr.001", Concat(Update(Employer("1000001", "HARROW CREEK FOODS")),
                                  Update(Employer("1000002", "PINECREST LOGISTICS"))));
  writeUpdate("carr.001", Update(Carrier("CAR001", "KEYSTONE MUTUAL DENTAL")));
  writeUpdate("feesch.001", Update(FeeSchedule("1000001", "D0120", "0004500")));
  writeUpdate("notes1.001", Update(Note1("1000001", "01", "FLUORIDE TO AGE 19")));
  writeUpdate("notes2.001", Update(Note2("1000001", "01", "XRAYS REQUIRED WITH ALL CLAIMS")));

  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_TRUE(report.done);
  // The list is compared whole, so any complaint besides "Done!" fails the test.
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
  EXPECT_EQ(ui.messages[0].caption, kCaption);
  EXPECT_EQ(ui.messages[0].icon, Icon::Warning);

  auto employer = find<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000001");
  ASSERT_TRUE(employer);
  // Compares the first 282 bytes with the record as built; the reserved bytes are checked on their
  // own.
  EXPECT_EQ(employer->raw().substr(0, 282),
            Employer("1000001", "HARROW CREEK FOODS").raw().substr(0, 282));
  EXPECT_EQ(employer->reserved(), std::string(4, '\0'));
  EXPECT_EQ(employerName("1000002"), "PINECREST LOGISTICS");

  auto carrier = find<CarrierRecord>("halvc", kCarrierCodeKey, "CAR001");
  ASSERT_TRUE(carrier);
  EXPECT_EQ(carrier->carrierNameTrimmed(), "KEYSTONE MUTUAL DENTAL");
  EXPECT_EQ(carrier->reserved(), std::string(4, '\0'));

  auto fee = find<FeeScheduleRecord>("halvf", kFeeSchedulePlanNumberKey, "1000001");
  ASSERT_TRUE(fee);
  EXPECT_EQ(fee->amount(FeeColumn::Preventive, 0), "0004500");
  EXPECT_EQ(fee->reserved(), std::string(5, '\0'));

  // Both note tables use the same key, plan and note number, so one string finds a record in each.
  auto n1 = find<NotesRecord1>("halv1", kNotes1Key, "100000101");
  auto n2 = find<NotesRecord2>("halv2", kNotes2Key, "100000101");
  ASSERT_TRUE(n1 && n2);
  EXPECT_EQ(n1->noteTextTrimmed(), "FLUORIDE TO AGE 19");
  EXPECT_EQ(n1->reserved(), std::string(4, '\0'));
  EXPECT_EQ(n2->noteTextTrimmed(), "XRAYS REQUIRED WITH ALL CLAIMS");
  EXPECT_EQ(n2->reserved(), std::string(5, '\0'));
  expectAllSound();
}

TEST_F(InsuranceUpdateTest, ReplacedEmployerKeepsReservedBytesAndLosesItsDependents) {
  EmployerRecord old = Employer("1000001", "OLD NAME");
  // The mark exists only in the stored record. Finding it after the run proves that the replace
  // carried it over, since the update cannot have brought it.
  old.set(EmployerRecord::kReserved, "ABCD");
  insert("halve", std::vector{old, Employer("1000002", "NEIGHBOUR")});
  insert("halvf", std::vector{FeeSchedule("1000001", "D0120", "0001000"),
                              FeeSchedule("1000002", "D0120", "0002000")});
  insert("halv1", std::vector{Note1("1000001", "01", "A"), Note1("1000001", "02", "B"),
                              Note1("1000002", "01", "KEEP")});
  insert("halv2", std::vector{Note2("1000001", "01", "C"), Note2("1000002", "01", "KEEP")});

  // The update brings the employer alone, so whatever the plan loses was removed by the replace
  // and not overwritten by a later step.
  writeUpdate("emplr.001", Update(Employer("1000001", "NEW NAME")));
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_EQ(problems(), std::vector<std::string>{});

  auto replaced = find<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000001");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->employerNameTrimmed(), "NEW NAME");
  EXPECT_EQ(replaced->reserved(), "ABCD");
  EXPECT_FALSE(find<FeeScheduleRecord>("halvf", kFeeSchedulePlanNumberKey, "1000001"));
  EXPECT_TRUE(notes1Of("1000001").empty());
  EXPECT_FALSE(find<NotesRecord2>("halv2", kNotes2Key, "100000101"));
  // The neighbour keeps everything.
  EXPECT_TRUE(find<FeeScheduleRecord>("halvf", kFeeSchedulePlanNumberKey, "1000002"));
  EXPECT_EQ(notes1Of("1000002"), std::vector<std::string>{"KEEP"});
  EXPECT_TRUE(find<NotesRecord2>("halv2", kNotes2Key, "100000201"));
  // Two and not three: the new record took the place of the old one instead of joining it.
  EXPECT_EQ(count("halve"), 2);
  expectAllSound();
}

// Depends on the order of the steps. The old dependents go while the employers are applied, and
// the fee schedules and notes of the set are stored after that; the other way round, the new ones
// would be removed too.
TEST_F(InsuranceUpdateTest, ReplacedEmployerGetsWhatTheSetBrings) {
  insert("halve", std::vector{Employer("1000001", "OLD")});
  insert("halvf", std::vector{FeeSchedule("1000001", "D0120", "0001000")});
  insert("halv1", std::vector{Note1("1000001", "01", "OLD 1"), Note1("1000001", "02", "OLD 2")});
  writeUpdate("emplr.001", Update(Employer("1000001", "NEW")));
  // A fee schedule left over from the old employer would make this add fail with error 2, so the
  // empty problem list also shows that the old one was gone in time.
  writeUpdate("feesch.001", Update(FeeSchedule("1000001", "D0150", "NOT COV")));
  writeUpdate("notes1.001", Update(Note1("1000001", "05", "NEW 5")));
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  auto fee = find<FeeScheduleRecord>("halvf", kFeeSchedulePlanNumberKey, "1000001");
  ASSERT_TRUE(fee);
  EXPECT_EQ(fee->code(FeeColumn::Preventive, 0), "D0150");
  // Notes 01 and 02 went with the old employer, although the set brings nothing under those
  // numbers.
  EXPECT_EQ(notes1Of("1000001"), std::vector<std::string>{"NEW 5"});
}

TEST_F(InsuranceUpdateTest, ReplacedCarrierIsWholeAndZeroesItsReservedBytes) {
  CarrierRecord old = Carrier("CAR001", "OLD CARRIER");
  // Set in the stored record and blank in the update: a field-by-field merge would keep it, a
  // whole replace clears it.
  old.setCity("OLDTOWN");
  old.set(CarrierRecord::kReserved, "WXYZ");
  insert("halvc", std::vector{old});
  writeUpdate("carr.001", Update(Carrier("CAR001", "NEW CARRIER")));
  EXPECT_EQ(run(), UpdateResult::Ended);
  auto carrier = find<CarrierRecord>("halvc", kCarrierCodeKey, "CAR001");
  ASSERT_TRUE(carrier);
  EXPECT_EQ(carrier->carrierNameTrimmed(), "NEW CARRIER");
  EXPECT_EQ(carrier->cityTrimmed(), "");
  // Here the reserved bytes are zeroed, while a replaced employer keeps them.
  EXPECT_EQ(carrier->reserved(), std::string(4, '\0'));
  EXPECT_EQ(count("halvc"), 1);
}

TEST_F(InsuranceUpdateTest, RepeatedRecordsInFeeScheduleAndNotesFiles) {
  const auto fee = Update(FeeSchedule("1000001", "D0120", "0004500"));
  const auto other_fee = Update(FeeSchedule("1000002", "D0120", "BY RPT"));
  const auto note = Update(Note1("1000001", "01", "FIRST TEXT"));
  const auto other_note = Update(Note1("1000001", "02", "SECOND"));
  const auto note2 = Update(Note2("1000001", "01", "TEXT"));
  // Consecutive repeats give one record; a repeat later in the file is an add error for a
  // fee schedule and a quiet replace for a note.
  writeUpdate("feesch.001", Concat(fee, fee, other_fee, fee));
  writeUpdate("notes1.001", Concat(note, note, other_note, note));
  writeUpdate("notes2.001", Concat(note2, note2));
  EXPECT_EQ(run(), UpdateResult::Ended);
  // In the order fee, fee, other, fee the second equals the one before it and is skipped. The
  // fourth follows `other_fee`, so it is tried and meets the stored 1000001: 2 is the code for a
  // key that is already there.
  EXPECT_EQ(problems(), std::vector<std::string>{"Error adding fee schedule record: 2"});
  EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
  EXPECT_EQ(count("halvf"), 2);
  // The late repeat of note 01 replaced the record with the same text, so each note is there once
  // and no message came.
  EXPECT_EQ(notes1Of("1000001"), (std::vector<std::string>{"FIRST TEXT", "SECOND"}));
  EXPECT_EQ(count("halv2"), 1);
  expectAllSound();
}

TEST_F(InsuranceUpdateTest, RepeatsAreOnlySkippedWithinOneFile) {
  const auto fee = Update(FeeSchedule("1000001", "D0120", "0004500"));
  writeUpdate("feesch.001", fee);
  writeUpdate("feesch.002", fee);  // the previous record starts over with each file
  EXPECT_EQ(run(), UpdateResult::Ended);
  // The same two records in a row within one file would have given no message.
  EXPECT_EQ(problems(), std::vector<std::string>{"Error adding fee schedule record: 2"});
}

// No employer comes with these notes, so nothing removed the stored ones beforehand: the note step
// itself has to replace a record that has the same plan and number.
TEST_F(InsuranceUpdateTest, ExistingNoteIsReplacedNotReported) {
  insert("halv1", std::vector{Note1("1000001", "01", "STORED ONE")});
  insert("halv2", std::vector{Note2("1000001", "03", "STORED THREE")});
  writeUpdate("notes1.001", Update(Note1("1000001", "01", "DELIVERED ONE")));
  writeUpdate("notes2.001", Update(Note2("1000001", "03", "DELIVERED THREE")));
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(notes1Of("1000001"), std::vector<std::string>{"DELIVERED ONE"});
  auto n2 = find<NotesRecord2>("halv2", kNotes2Key, "100000103");
  ASSERT_TRUE(n2);
  EXPECT_EQ(n2->noteTextTrimmed(), "DELIVERED THREE");
  EXPECT_EQ(count("halv1"), 1);
  EXPECT_EQ(count("halv2"), 1);
}

TEST_F(InsuranceUpdateTest, FamilyEndsAtTheFirstMissingNumber) {
  writeUpdate("emplr.001", Update(Employer("1000001", "ONE")));
  // Never reached, because emplr.002 is missing. The notes file below fares the same, as its
  // family has no 001.
  writeUpdate("emplr.003", Update(Employer("1000003", "THREE")));
  writeUpdate("notes1.002", Update(Note1("1000001", "01", "NO 001 BEFORE ME")));
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_EQ(employerName("1000001"), "ONE");
  EXPECT_EQ(employerName("1000003"), "<none>");
  EXPECT_EQ(count("halv1"), 0);
}

// The figure for a file is its size divided by the record length, rounded down. A delete list of
// 35 bytes holds three entries of 9, and with one in delete.old that makes 4. The last case puts a
// folder where carr.001 should be, and neither it nor the file inside counts.
TEST_F(InsuranceUpdateTest, CountingTakesWholeRecordsOfEveryFileInOrder) {
  const std::string employer(284, 'e');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    // The expected figures without and with the employers counted double; the other families stay
    // the same. With one record to five in the five families that is 15 and then 16.
    int once, twice;
  } cases[] = {
      {"nothing", {}, 0, 0},
      {"lists",
       {{"delete.pur", std::string(9 * 3 + 8, 'd')}, {"delete.old", std::string(9, 'd')}},
       4,
       4},
      {"employers", {{"emplr.001", employer + employer + "xx"}, {"emplr.002", employer}}, 3, 6},
      {"gap ends a family",
       {{"emplr.001", employer}, {"emplr.003", employer}, {"notes1.002", std::string(46, 'n')}},
       1,
       2},
      {"every family",
       {{"emplr.001", employer},
        {"carr.001", std::string(138 * 2, 'c')},
        {"feesch.001", std::string(885 * 3, 'f')},
        {"notes1.001", std::string(46 * 4, 'n')},
        {"notes2.001", std::string(59 * 5 + 58, 'n')}},
       1 + 2 + 3 + 4 + 5,
       2 + 2 + 3 + 4 + 5},
      {"a folder is no file", {{"carr.001/emplr.001", employer}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(updateFolder());
    std::filesystem::create_directory(updateFolder());
    for (const auto& [name, bytes] : c.files) {
      // Needed for the last case, whose name contains a folder that does not exist yet.
      std::filesystem::create_directories(
          std::filesystem::path(updateFolder() + "/" + name).parent_path());
      writeUpdate(name, bytes);
    }
    // The window must be open before the count, as in a run.
    ASSERT_TRUE(OpenProgress("T", "", false));
    EXPECT_TRUE(CountInsuranceRecords(updateFolder() + "/", false));
    EXPECT_EQ(RecordsRemaining(), c.once);
    // The second count follows in the same window and must start afresh: for the employers case it
    // gives 6, not 3 + 6.
    EXPECT_TRUE(CountInsuranceRecords(updateFolder() + "/", true));
    EXPECT_EQ(RecordsRemaining(), c.twice);
    CloseProgress();
  }
}

TEST_F(InsuranceUpdateTest, TrailingPartOfARecordIsIgnored) {
  std::string bytes =
      Concat(Update(Employer("1000001", "ONE")), Update(Employer("1000002", "TWO")));
  // The third employer is cut off after 200 bytes, and the last note below is one byte short of
  // its 59. Both are passed over without a message.
  writeUpdate("emplr.001", bytes + Update(Employer("1000003", "THREE")).substr(0, 200));
  std::string notes = Update(Note2("1000001", "01", "WHOLE"));
  writeUpdate("notes2.001", notes + notes.substr(0, 58));
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(count("halve"), 2);
  EXPECT_EQ(employerName("1000003"), "<none>");
  EXPECT_EQ(count("halv2"), 1);
}

// Each folder counts as zero records for a different reason: no files, files one or more bytes
// short of a record, and names outside the families, such as a number without three digits or an
// extra ending.
TEST_F(InsuranceUpdateTest, FolderWithNothingToCountIsNoValidUpdate) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"empty folder", {}},
      {"only files shorter than a record",
       {{"emplr.001", std::string(283, 'x')}, {"delete.pur", "1234"}}},
      {"other names",
       {{"emplr.1", std::string(284, 'x')},
        {"emplr.001.bak", std::string(284, 'x')},
        {"DISK.ID", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(updateFolder());
    std::filesystem::create_directory(updateFolder());
    for (const auto& [name, bytes] : c.files) writeUpdate(name, bytes);
    // The cases share one `ui`, so the messages and events of the last case have to go before the
    // exact comparisons.
    ui.messages.clear();
    ui.events.clear();
    EXPECT_EQ(run(), UpdateResult::NoValidUpdate);
    EXPECT_FALSE(report.done);
    ASSERT_EQ(ui.messageTexts(),
              std::vector<std::string>{"A valid database for the Halvic update cannot be found."});
    EXPECT_EQ(ui.messages[0].icon, Icon::Error);
    EXPECT_EQ(ui.messages[0].caption, kCaption);
    // The message comes after the progress window is gone.
    EXPECT_EQ(ui.events.back(), "message: A valid database for the Halvic update cannot be found.");
    // The entry just before the message must be the closing of the window, with nothing between
    // them.
    EXPECT_EQ(ui.events.at(ui.events.size() - 2), "close");
  }
  EXPECT_EQ(count("halve"), 0);
}

TEST_F(InsuranceUpdateTest, FilesThatCannotBeOpenedEndTheRunQuietly) {
  // The update brings employers only, yet a missing fee schedule index is enough to end the run:
  // it needs all its sets open before it starts.
  std::filesystem::remove(dir.file("halvf.idx"));
  writeUpdate("emplr.001", Update(Employer("1000001", "ONE")));
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_FALSE(report.files_opened);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.openings.empty());
  // -1 marks a set that is not open, so whatever had been opened before the failure was closed
  // again.
  for (const auto& set : PlanFileSets()) EXPECT_EQ(set.assigned_number, -1) << set.file_name;
}

TEST_F(InsuranceUpdateTest, ProgressWindowThatCannotOpenEndsTheRun) {
  // The files are already open when the window is refused, so the run has to close them on this
  // way out too.
  ui.open_result = false;
  writeUpdate("emplr.001", Update(Employer("1000001", "ONE")));
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(employerName("1000001"), "<none>");
  for (const auto& set : PlanFileSets()) EXPECT_EQ(set.assigned_number, -1) << set.file_name;
}

TEST_F(InsuranceUpdateTest, ProgressShowsEachStepAndCountsDown) {
  std::string employers;
  for (int i = 0; i < 12; ++i) employers += Update(Employer(std::to_string(1000001 + i), "E"));
  writeUpdate("emplr.001", employers);
  // No such plan is stored. The entry deletes nothing but still counts as one of the 14 records.
  writeUpdate("delete.pur", Deletion("1999999"));
  writeUpdate("carr.001", Update(Carrier("CAR001", "C")));
  EXPECT_EQ(run(), UpdateResult::Ended);
  ASSERT_EQ(ui.openings.size(), 1u);
  EXPECT_EQ(ui.openings[0].title, kCaption);
  EXPECT_EQ(ui.openings[0].stop_text, "Stop the Update");
  EXPECT_TRUE(ui.openings[0].stop_button);
  // Every step shows its line, even fee schedules and notes, for which the set has no files.
  EXPECT_EQ(ui.lineTexts(0),
            (std::vector<std::string>{
                "", "Counting the Records...", "Deleting Records...",
                "Processing Employer\n Records...", "Processing Carrier\n Records...",
                "Processing Fee\n Schedule Records...", "Processing Note\n Records..."}));
  // 14 records counted; shown at 10 and 0 of the countdown (the list, 12 employers and one
  // end-of-file look each take one).
  EXPECT_EQ(ui.lineTexts(1), (std::vector<std::string>{"", "Counting the records...", "10", "0"}));
  EXPECT_EQ(ui.lineTexts(2), std::vector<std::string>{""});
  // The stop question was set for the run.
  ui.press_stop = [] { return true; };
  ui.stop_answer = Answer::No;
  EXPECT_EQ(run(), UpdateResult::Ended);
  ASSERT_GE(ui.messages.size(), 2u);
  // The messages were not cleared between the runs: index 0 is still the "Done!" of the first. The
  // question may come more than once, since the button stays pressed, so the final "Done!" is
  // looked for at the end of the list.
  EXPECT_EQ(ui.messages[1].text, "Stop the Update?");
  EXPECT_EQ(ui.messages[1].caption, kCaption);
  EXPECT_EQ(ui.messages.back().text, "Done!");  // No: the run went on to its end
  EXPECT_TRUE(report.done);
}

// Ten employers give a first figure of 10, or 20 when the refresh is allowed and a step is
// supplied. Whether it is wanted makes no difference to the count or to the progress line; it only
// decides whether the step is called.
TEST_F(InsuranceUpdateTest, EmployersCountTwiceWhenThePracticeRefreshMayRun) {
  std::string employers;
  for (int i = 0; i < 10; ++i) employers += Update(Employer(std::to_string(1000001 + i), "E"));
  writeUpdate("emplr.001", employers);
  struct Case {
    bool allowed, wanted, with_step;
    StepResult step_result;
    std::string first_figure;
    bool refresh_line, step_called, done;
  } cases[] = {
      {false, true, true, StepResult::Finished, "10", false, false, true},
      {true, false, true, StepResult::Finished, "20", true, false, true},
      {true, true, true, StepResult::Finished, "20", true, true, true},
      {true, true, true, StepResult::Stopped, "20", true, true,
       false},  // the refresh was stopped: no "Done!"
      {true, true, false, StepResult::Finished, "10", false, false,
       true},  // no refresh step available
  };
  // The cases share one database, so from the second on the employers are replaced instead of
  // added. Neither the figures nor the messages differ for that.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.allowed << c.wanted << c.with_step << static_cast<int>(c.step_result));
    ui.progress_lines.clear();
    ui.messages.clear();
    bool called = false;
    InsuranceUpdateOptions options;
    options.practice_refresh_allowed = c.allowed;
    options.practice_refresh_wanted = c.wanted;
    if (c.with_step) {
      options.practice_refresh = [&](const std::string& folder) {
        called = true;
        // The step receives the folder with a slash at its end, although the run was given it
        // without one.
        EXPECT_EQ(folder, updateFolder() + "/");
        return c.step_result;
      };
    }
    EXPECT_EQ(run(options), UpdateResult::Ended);
    auto line1 = ui.lineTexts(1);
    ASSERT_GE(line1.size(), 3u);
    // Entries 0 and 1 are the blank line and "Counting the records...", so entry 2 is the first
    // figure shown.
    EXPECT_EQ(line1[2], c.first_figure);
    auto line0 = ui.lineTexts(0);
    EXPECT_EQ(line0.back() == "Updating Kelvora\n Records...", c.refresh_line);
    EXPECT_EQ(called, c.step_called);
    EXPECT_EQ(report.done, c.done);
    EXPECT_EQ(!ui.messages.empty() && ui.messages.back().text == "Done!", c.done);
  }
}

TEST_F(InsuranceUpdateTest, FilesAreHeldExclusivelyForTheRunOnly) {
  writeUpdate("emplr.001", Update(Employer("1000001", "A")));
  std::vector<int> opens_during_run;
  InsuranceUpdateOptions options;
  options.practice_refresh_allowed = options.practice_refresh_wanted = true;
  // The refresh step serves as a hook here: it is called while the run still holds its files.
  options.practice_refresh = [&](const std::string&) {
    // A second open of each file, as another program would make it.
    for (std::string_view name : {"halve", "halvc", "halvf", "halv1", "halv2"}) {
      // Works on a copy with a file number of its own, so the entry in the table that the run is
      // using stays untouched.
      FileSetDefinition other = *FindPlanFileSet(name);
      other.data_file_number = 40;
      other.assigned_number = -1;
      // Asks for shared access to both data and index, so a refusal can only come from the way the
      // run holds the files.
      other.data_mode = other.index_mode = store::kModeShared;
      int rc = store::OpenFileSet(other);
      if (rc == 0) store::CloseFileSet(other);
      opens_during_run.push_back(rc);
    }
    return StepResult::Finished;
  };
  EXPECT_EQ(run(options), UpdateResult::Ended);
  EXPECT_EQ(opens_during_run, std::vector<int>(5, store::kCannotOpen));
  for (const auto& set : PlanFileSets()) {
    // The run changes the mode in the shared table for its own time and must put it back, or later
    // opens through the table would be exclusive as well.
    EXPECT_EQ(set.data_mode & store::kModeShared, store::kModeShared) << set.file_name;
  }
  EXPECT_EQ(employerName("1000001"), "A");  // and a viewer's shared open works again
}

// The stop falls in the middle step: the employers before it must all be there, the carriers in
// part, and the notes after it not at all.
TEST_F(InsuranceUpdateTest, StopConfirmedAtCheckpointKeepsWhatWasApplied) {
  std::string employers, carriers, notes;
  for (int i = 0; i < 25; ++i) {
    std::string plan = std::to_string(1000001 + i);
    employers += Update(Employer(plan, "E" + plan));
    notes += Update(Note1(plan, "01", "N"));
  }
  for (int i = 0; i < 25; ++i) carriers += Update(Carrier("C" + std::to_string(10000 + i), "C"));
  writeUpdate("emplr.001", employers);
  writeUpdate("carr.001", carriers);
  writeUpdate("notes1.001", notes);
  // Stop is pressed as soon as the carriers are being applied.
  ui.press_stop = [&] {
    auto line0 = ui.lineTexts(0);
    return !line0.empty() && line0.back() == "Processing Carrier\n Records...";
  };
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_TRUE(report.stopped);
  EXPECT_FALSE(report.done);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Stop the Update?"});
  EXPECT_EQ(ui.closes, 1);  // the window went with the stop; the run's close did nothing more
  EXPECT_EQ(count("halve"), 25);
  long carriers_applied = count("halvc");
  EXPECT_LT(carriers_applied, 10);  // the next checkpoint comes within ten records
  EXPECT_EQ(count("halv1"), 0);
  for (const auto& set : PlanFileSets()) EXPECT_EQ(set.assigned_number, -1) << set.file_name;
  expectAllSound();

  // Running the same set again completes it.
  ui.press_stop = nullptr;
  // The stop question of the first run would otherwise be counted as a problem of the second.
  ui.messages.clear();
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_TRUE(report.done);
  // The employers and the first few carriers are already stored, so the second run replaces them,
  // and that must bring no complaint.
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_EQ(count("halve"), 25);
  EXPECT_EQ(count("halvc"), 25);
  EXPECT_EQ(count("halv1"), 25);
}

// A stop during the count ends the run as stopped: the result is Ended, and no message about a
// missing update follows the question.
TEST_F(InsuranceUpdateTest, StopWhileCounting) {
  writeUpdate("emplr.001", Update(Employer("1000001", "A")));
  writeUpdate("emplr.002", Update(Employer("1000002", "B")));
  ui.press_stop = [] { return true; };
  EXPECT_EQ(run(), UpdateResult::Ended);
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Stop the Update?"});
  EXPECT_EQ(count("halve"), 0);
}

TEST_F(InsuranceUpdateTest, RefusedRecordsAreReportedAndTheRunGoesOn) {
  // A record whose first byte is the deleted mark cannot be stored.
  auto marked = [](std::string update) {
    // For employers, fee schedules and notes byte 0 is also the first character of the plan
    // number, so the key changes with it. The carrier code starts at byte 7 and stays whole.
    update[0] = static_cast<char>(0xFF);
    return update;
  };
  writeUpdate("emplr.001",
              Concat(marked(Update(Employer("1000001", "X"))), Update(Employer("1000002", "OK"))));
  writeUpdate("carr.001", marked(Update(Carrier("CAR001", "X"))));
  writeUpdate("feesch.001", marked(Update(FeeSchedule("1000001", "D0120", "1"))));
  writeUpdate("notes1.001", marked(Update(Note1("1000001", "07", "X"))));
  writeUpdate("notes2.001", marked(Update(Note2("1000001", "08", "X"))));
  EXPECT_EQ(run(), UpdateResult::Ended);
  const std::string mark(1, static_cast<char>(0xFF));
  // A refused note gives two messages, the error and then its plan and number. The plan is shown
  // with the mark in its first place.
  EXPECT_EQ(ui.messageTexts(),
            (std::vector<std::string>{
                "Error adding employer record: 655", "Error adding carrier record: 655",
                "Error adding fee schedule record: 655", "(note1):Error adding note record: 655",
                "[" + mark + "000001][07]", "(note2):Error adding note record: 655",
                "[" + mark + "000001][08]", "Done!"}));
  for (const auto& m : ui.messages) {
    EXPECT_EQ(m.caption, kCaption);
    EXPECT_EQ(m.icon, Icon::Warning);
  }
  // This employer stands behind the refused one in the same file, so the run read on past the
  // refusal.
  EXPECT_EQ(employerName("1000002"), "OK");
  expectAllSound();
}

TEST_F(InsuranceUpdateTest, RemovePlanDependentsTakesEveryNoteOfThePlanOnly) {
  std::vector<NotesRecord1> notes1;
  std::vector<NotesRecord2> notes2;
  for (int n = 1; n <= 40; ++n) {
    char number[3];
    std::snprintf(number, sizeof number, "%02d", n);
    notes1.push_back(Note1("1000001", number, "X"));
    notes2.push_back(Note2("1000001", number, "X"));
  }
  // 1000000 and 1000002 are the direct neighbours in key order, so a removal that started too
  // early or ran one record too far would take one of these notes.
  notes1.push_back(Note1("1000000", "01", "BEFORE"));
  notes1.push_back(Note1("1000002", "01", "AFTER"));
  notes2.push_back(Note2("1000002", "01", "AFTER"));
  insert("halv1", notes1);
  insert("halv2", notes2);
  insert("halvf", std::vector{FeeSchedule("1000001", "D0120", "1")});
  {
    // RemovePlanDependents is called directly here, outside a run, so the test has to open the
    // sets itself. They are closed with the block, before the counts.
    OpenFileSets open{"halve", "halvc", "halvf", "halv1", "halv2"};
    ASSERT_TRUE(open.ok());
    RemovePlanDependents("1000001");
    RemovePlanDependents("1000009");  // nothing stored: nothing happens
  }
  EXPECT_TRUE(ui.messages.empty());
  // What is left is one note of each neighbour here and the single neighbour note in the second
  // table; all 40 of the plan are gone from both.
  EXPECT_EQ(count("halv1"), 2);
  EXPECT_EQ(count("halv2"), 1);
  EXPECT_EQ(count("halvf"), 0);
  expectAllSound();
}

}  // namespace
}  // namespace halv::updater::test
