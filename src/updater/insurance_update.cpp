#include "updater/insurance_update.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/plan/records.h"
#include "store/plan/search_key.h"
#include "updater/exclusive_open.h"
#include "updater/progress.h"
#include "updater/run_messages.h"
#include "updater/update_files.h"

namespace halv::updater {

using namespace halv::plan;

namespace {

constexpr std::size_t kPlanNumberLength = 7;
constexpr std::size_t kNoteKeyLength = 9;  // plan number and 2-character note number

// A read of the notes of a plan that the engine reports as changed under it (160) starts
// again; with the database held exclusively this is rare, and a bounded number of starts
// keeps a damaged index from holding the run for ever.
constexpr int kMaxNotesRestarts = 10;

void Warn(std::string_view text) { ShowOkMessage(kInsuranceUpdateCaption, text, Icon::Warning); }

// Copies the update record's leading bytes into a zeroed record: the bytes behind them are
// zero on every add.
template <class Record>
void FillFromUpdate(Record& record, const char* update, std::size_t copied) {
  record.zero();
  std::memcpy(record.data(), update, copied);
}

// One family of notes: first ("halv1") or second ("halv2").
struct NotesKind {
  int file;
  int key;
  std::size_t copied;            // update bytes copied into the record
  const char* add_error;         // "%d" message
  const char* first_read_error;  // the first note of a plan cannot be read
  const char* read_error;        // a further note cannot be read
};

constexpr NotesKind kNotes1{kNotes1File,
                            kNotes1Key,
                            44,
                            "(note1):Error adding note record: %d",
                            "Cannot read first notes file.",
                            "Cannot read first notes file"};
constexpr NotesKind kNotes2{kNotes2File,
                            kNotes2Key,
                            57,
                            "(note2):Error adding note record: %d",
                            "Cannot read second notes file",
                            "Cannot read second notes file"};

// Deletes every note of a plan through the notes index.
template <class Record>
void RemoveNotes(const NotesKind& kind, std::string_view plan_number) {
  Record record;
  for (int start = 0;; ++start) {
    record.zero();
    bool found = false;
    SearchKey key(kind.key, plan_number);
    int error = key.walkPrefix(static_cast<int>(kPlanNumberLength), record.data(), [&] {
      found = true;
      int rc = store::DeleteCurrent(kind.file);
      if (rc != 0) Warn(FormatText("Error deleting note record: %d", rc));
    });
    if (error == store::kRecordChanged && start < kMaxNotesRestarts) continue;
    if (error != store::kNoRecord)
      ShowOkMessage(kInsuranceUpdateCaption, found ? kind.read_error : kind.first_read_error,
                    Icon::Error);
    return;
  }
}

// A record that an update record adds, or replaces whole when its key is stored.
struct ReplaceRule {
  int file;
  int key;
  Field key_field;        // where the key lies in the update record
  std::size_t copied;     // update bytes copied into the record
  bool keep_stored_tail;  // a replace keeps the stored bytes behind the copied ones
  void (*after_replace)(std::string_view key);  // once the new record is stored
  const char* add_error;                        // "%d"
  const char* modify_error;                     // "%d,%d": 0 and the error of the replace
};

// A replace rewrites the stored record in place (RewriteCurrent): it is never gone while the
// new one is not yet there, so a refused replace (a damaged update record, a full disk)
// leaves the stored record as it was.
template <class Record>
void AddOrReplace(const ReplaceRule& rule, const char* update) {
  std::string_view key_value(update + rule.key_field.offset, rule.key_field.width);
  Record record;
  int rc = FindEqualInto(rule.key, key_value, record, '\0');
  if (rc == store::kNoRecord) {
    FillFromUpdate(record, update, rule.copied);
    rc = store::InsertRecord(rule.file, record.data());
    if (rc != 0) Warn(FormatText(rule.add_error, rc));
  } else if (rc == 0) {
    if (rule.keep_stored_tail)
      std::memcpy(record.data(), update, rule.copied);
    else
      FillFromUpdate(record, update, rule.copied);
    rc = store::RewriteCurrent(rule.file, record.data());
    if (rc != 0) {
      Warn(FormatText(rule.modify_error, 0, rc));
      return;
    }
    if (rule.after_replace) rule.after_replace(key_value);
  }
  // Any other search result: the update record is passed over without a message.
}

// A replaced employer keeps its reserved bytes 282-285 and loses its fee schedule and
// notes: afterwards the plan has only what the set brings for it. A replace that is refused
// keeps both.
constexpr ReplaceRule kEmployerRule{kEmployerFile,
                                    kEmployerPlanNumberKey,
                                    EmployerRecord::kHalvicPlanNumber,
                                    EmployerRecord::kReserved.offset,
                                    true,
                                    RemovePlanDependents,
                                    "Error adding employer record: %d",
                                    "Error modifying employer record: %d,%d"};
constexpr ReplaceRule kCarrierRule{kCarrierFile,
                                   kCarrierCodeKey,
                                   CarrierRecord::kCarrierCode,
                                   CarrierRecord::kReserved.offset,
                                   false,
                                   nullptr,
                                   "Error adding carrier record: %d",
                                   "Error modifying carrier record: %d,%d"};

void ApplyEmployer(const char* update) { AddOrReplace<EmployerRecord>(kEmployerRule, update); }
void ApplyCarrier(const char* update) { AddOrReplace<CarrierRecord>(kCarrierRule, update); }

void ApplyFeeSchedule(const char* update) {
  FeeScheduleRecord record;
  FillFromUpdate(record, update, FeeScheduleRecord::kReserved.offset);
  // No search: a plan whose fee schedule is stored already is refused by the unique key.
  int rc = store::InsertRecord(kFeeScheduleFile, record.data());
  if (rc != 0) Warn(FormatText("Error adding fee schedule record: %d", rc));
}

// A note is added, or replaces the stored note with its key; never reported as a duplicate.
template <class Record>
void ApplyNote(const NotesKind& kind, const char* update) {
  Record record;
  FillFromUpdate(record, update, kind.copied);
  int rc = store::InsertRecord(kind.file, record.data());
  if (rc == store::kDuplicateKey) {
    // Replaced in place, as the other records are: a refused replace keeps the stored note.
    Record stored;
    rc = FindEqualInto(kind.key, std::string_view(update, kNoteKeyLength), stored, '\0');
    if (rc == 0) rc = store::RewriteCurrent(kind.file, record.data());
  }
  if (rc != 0) {
    Warn(FormatText(kind.add_error, rc));
    std::string where = "[";
    where.append(CutAtZero({update, kPlanNumberLength}));
    where.append("][");
    where.append(CutAtZero({update + kPlanNumberLength, kNoteKeyLength - kPlanNumberLength}));
    where.append("]");
    Warn(where);
  }
}

constexpr std::initializer_list<std::string_view> kInsuranceFileSets = {
    kEmployerFileName, kCarrierFileName, kFeeScheduleFileName, kNotes1FileName, kNotes2FileName};

}  // namespace

bool CountInsuranceRecords(const std::string& folder, bool employers_twice) {
  SetProgressLine("Counting the records...", 1);
  SetRecordsRemaining(0);
  CountUpdateFile(folder + std::string(kDeletePurList), kDeletionEntrySize);
  CountUpdateFile(folder + std::string(kDeleteOldList), kDeletionEntrySize);
  return CountUpdateFamily(folder, kEmployerFamily, kEmployerUpdateSize, employers_twice ? 2 : 1) &&
         CountUpdateFamily(folder, kCarrierFamily, kCarrierUpdateSize) &&
         CountUpdateFamily(folder, kFeeScheduleFamily, kFeeScheduleUpdateSize) &&
         CountUpdateFamily(folder, kNotes1Family, kNotes1UpdateSize) &&
         CountUpdateFamily(folder, kNotes2Family, kNotes2UpdateSize);
}

void RemovePlanDependents(std::string_view plan_number) {
  plan_number = plan_number.substr(0, std::min(plan_number.size(), kPlanNumberLength));

  FeeScheduleRecord fee_schedule;
  if (FindEqualInto(kFeeSchedulePlanNumberKey, plan_number, fee_schedule, '\0') == 0) {
    int rc = store::DeleteCurrent(kFeeScheduleFile);
    if (rc != 0) Warn(FormatText("Error deleting fee schedule record: %d", rc));
  }

  RemoveNotes<NotesRecord1>(kNotes1, plan_number);
  RemoveNotes<NotesRecord2>(kNotes2, plan_number);
}

StepResult LoadEmployerFiles(const std::string& folder) {
  return StepEnded(
      ForEachFamilyRecord(folder, kEmployerFamily, kEmployerUpdateSize, false, ApplyEmployer));
}

StepResult LoadCarrierFiles(const std::string& folder) {
  return StepEnded(
      ForEachFamilyRecord(folder, kCarrierFamily, kCarrierUpdateSize, false, ApplyCarrier));
}

StepResult LoadFeeScheduleFiles(const std::string& folder) {
  return StepEnded(ForEachFamilyRecord(folder, kFeeScheduleFamily, kFeeScheduleUpdateSize, true,
                                       ApplyFeeSchedule));
}

StepResult LoadNotes1Files(const std::string& folder) {
  return StepEnded(ForEachFamilyRecord(folder, kNotes1Family, kNotes1UpdateSize, true,
                                       [](const char* r) { ApplyNote<NotesRecord1>(kNotes1, r); }));
}

StepResult LoadNotes2Files(const std::string& folder) {
  return StepEnded(ForEachFamilyRecord(folder, kNotes2Family, kNotes2UpdateSize, true,
                                       [](const char* r) { ApplyNote<NotesRecord2>(kNotes2, r); }));
}

StepResult ApplyInsuranceDeletions(const std::string& folder) {
  for (std::string_view list : {kDeletePurList, kDeleteOldList}) {
    FileRun run = ForEachUpdateRecord(
        folder + std::string(list), kDeletionEntrySize, false, [](const char* entry) {
          std::string_view plan_number(entry, kPlanNumberLength);
          EmployerRecord record;
          int rc = FindEqualInto(kEmployerPlanNumberKey, plan_number, record, '\0');
          if (rc == 0) {
            rc = store::DeleteCurrent(kEmployerFile);
            if (rc != 0) {
              Warn(FormatText("Error deleting employer record: %d", rc));
              return;
            }
          } else if (rc != store::kNoRecord) {
            return;  // any other search result: passed over
          }
          // Also when the plan is gone already: a run cut short between the employer and its
          // dependents left them behind, and only the list names them again. Left, they would
          // refuse the plan's fee schedule when the plan comes back.
          RemovePlanDependents(plan_number);
        });
    if (run == FileRun::Stopped) return StepResult::Stopped;
  }
  return StepResult::Finished;
}

UpdateResult RunInsuranceUpdate(std::string_view folder_text, const InsuranceUpdateOptions& options,
                                InsuranceUpdateReport* report) {
  InsuranceUpdateReport local;
  InsuranceUpdateReport& r = report ? *report : local;
  r = {};
  const std::string folder = UpdateFolder(folder_text);
  const bool refresh_allowed = options.practice_refresh_allowed && options.practice_refresh;

  ExclusiveSetModes exclusive(kInsuranceFileSets);
  std::optional<OpenFileSets> files;
  files.emplace(kInsuranceFileSets);
  if (!files->ok()) return UpdateResult::Ended;
  if (!OpenProgress(kInsuranceUpdateCaption, "Stop the Update", false)) return UpdateResult::Ended;
  r.files_opened = true;
  WatchDatabaseFaults(kDatabaseFaultText);
  for (int line = 0; line < 3; ++line) SetProgressLine("", line);
  SetStopQuestion("Stop the Update?", kInsuranceUpdateCaption);

  UpdateResult result = UpdateResult::Ended;
  // Each step reports false on a confirmed stop or a fault of the files; the run then ends
  // without "Done!".
  auto steps = [&]() -> bool {
    SetProgressLine("Counting the Records...", 0);
    if (!CountInsuranceRecords(folder, refresh_allowed)) return false;
    if (RecordsRemaining() == 0) {
      result = UpdateResult::NoValidUpdate;
      return true;
    }
    SetProgressLine("Deleting Records...", 0);
    if (ApplyInsuranceDeletions(folder) == StepResult::Stopped) return false;
    SetProgressLine("Processing Employer\n Records...", 0);
    if (LoadEmployerFiles(folder) == StepResult::Stopped) return false;
    SetProgressLine("Processing Carrier\n Records...", 0);
    if (LoadCarrierFiles(folder) == StepResult::Stopped) return false;
    SetProgressLine("Processing Fee\n Schedule Records...", 0);
    if (LoadFeeScheduleFiles(folder) == StepResult::Stopped) return false;
    SetProgressLine("Processing Note\n Records...", 0);
    if (LoadNotes1Files(folder) == StepResult::Stopped ||
        LoadNotes2Files(folder) == StepResult::Stopped)
      return false;
    if (refresh_allowed) {
      SetProgressLine("Updating Kelvora\n Records...", 0);
      if (options.practice_refresh_wanted &&
          options.practice_refresh(folder) == StepResult::Stopped)
        return false;
    }
    return true;
  };
  const bool finished = steps();
  // Closed (and flushed) before the run says how it went: a close that fails is a fault too.
  files.reset();
  r.failed = RunFaulted();
  r.stopped = !finished && !r.failed;
  if (finished && !r.failed && result != UpdateResult::NoValidUpdate) {
    ShowOkMessage(kInsuranceUpdateCaption, "Done!", Icon::Warning);
    r.done = true;
  }
  CloseProgress();
  if (result == UpdateResult::NoValidUpdate && !r.failed)
    ShowOkMessage(kInsuranceUpdateCaption, kNoValidUpdateText, Icon::Error);
  return result;
}

}  // namespace halv::updater
