#include "updater/managed_care_update.h"

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>

#include "common/ui.h"
#include "platform/paths.h"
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

constexpr std::size_t kPlanIdLength = 7;

void Report(std::string_view text, Icon icon) {
  ShowOkMessage(kManagedCareUpdateCaption, text, icon);
}

// The record files of the set, in the order of the run and of its counting.
struct CountedFamily {
  std::string_view base;
  std::size_t record_size;
};
constexpr CountedFamily kCountedFamilies[] = {
    {kProcedureCodeFamily, kProcedureCodeUpdateSize},
    {kModifierFamily, kModifierUpdateSize},
    {kAdministratorFamily, kAdministratorUpdateSize},
    {kPlanFamily, kPlanUpdateSize},
    {kFeeLineFamily, kFeeLineUpdateSize},
    {kPlanCodeFamily, kPlanCodeUpdateSize},
};

struct DeletionList {
  std::string_view name;
  std::size_t entry_size;
};
constexpr DeletionList kDeletionLists[] = {
    {kPlanDeletionList, kPlanDeletionSize},
    {kPlanCodeDeletionList, kPlanCodeDeletionSize},
    {kAdministratorDeletionList, kAdministratorDeletionSize},
};

// The members of a numbered family: every number from 001 to 999 that opens; a missing
// number is passed over, so a family with a gap is read whole. False when stopped.
bool ForEachMemberRecord(const std::string& folder, std::string_view base, std::size_t record_size,
                         const std::function<void(const char* record)>& apply) {
  // The folder is listed once rather than 999 names tried one by one.
  for (int n : FamilyNumbersPresent(folder, base)) {
    if (ForEachUpdateRecord(FamilyFileName(folder, base, n), record_size, false, apply) ==
        FileRun::Stopped)
      return false;
  }
  return true;
}

// Every fee line of a plan, through the plan-id index.
void DeleteFeeLinesOfPlan(std::string_view plan_id, Icon icon) {
  FeeLineRecord fee;
  fee.zero();
  SearchKey(kFeeLinePlanIdKey, plan_id.substr(0, kPlanIdLength))
      .walkPrefix(static_cast<int>(kPlanIdLength), fee.data(), [&] {
        int rc = store::DeleteCurrent(kFeeLineFile);
        if (rc != 0) Report(FormatText("Error deleting Fee record: %d", rc), icon);
      });
}

// A record that an update record adds, or replaces whole when its key is stored.
struct ReplaceOrAddRule {
  int file;
  int key;
  Field key_field;
  const char* add_error;     // "%d"
  const char* modify_error;  // "%d": the error of the replace
};

// A replace rewrites the stored record in place (RewriteCurrent): it is never gone while the
// new one is not yet there, so a refused replace leaves the stored record as it was.
template <class Record>
void ReplaceOrAdd(const ReplaceOrAddRule& rule, const char* update) {
  Record record;
  int rc = FindEqualInto(rule.key,
                         std::string_view(update + rule.key_field.offset, rule.key_field.width),
                         record, '\0');
  if (rc != 0 && rc != store::kNoRecord) return;  // any other search result: passed over
  std::memcpy(record.data(), update, Record::kLength);
  if (rc == store::kNoRecord) {
    rc = store::InsertRecord(rule.file, record.data());
    if (rc != 0) Report(FormatText(rule.add_error, rc), Icon::Warning);
  } else {
    rc = store::RewriteCurrent(rule.file, record.data());
    if (rc != 0) Report(FormatText(rule.modify_error, rc), Icon::Warning);
  }
}

constexpr ReplaceOrAddRule kProcedureCodeRule{
    kProcedureCodeFile, kProcedureCodeKey, ProcedureCodeRecord::kProcedureCode,
    "Error adding ADA code record: %d", "Error modifying ADA code record: %d"};
constexpr ReplaceOrAddRule kModifierRule{kModifierFile, kModifierKey, ModifierRecord::kModifier,
                                         "Error adding Modifier record: %d",
                                         "Error modifying Modifier record: %d"};
constexpr ReplaceOrAddRule kAdministratorRule{
    kAdministratorFile, kAdministratorIdKey, AdministratorRecord::kId,
    "Error adding Administrator record: %d", "Error modifying Administrator record: %d"};
// Key 35: plan id, procedure code and modifier (bytes 0-12).
constexpr ReplaceOrAddRule kFeeLineRule{kFeeLineFile, kFeeLineKey, Field{0, 13},
                                        "Error adding Fee record: %d",
                                        "Error modifying Fee record: %d"};
constexpr ReplaceOrAddRule kPlanCodeRule{kPlanCodeFile, kPlanCodeKey, PlanCodeRecord::kPlanCode,
                                         "Error adding Plan Code record: %d",
                                         "Error modifying Plan Code record: %d"};

// A table that every run replaces whole: ADA codes or modifiers.
struct WholeTable {
  const ReplaceOrAddRule& rule;
  std::string_view file_name;
  std::size_t update_size;
  const char* delete_error;  // "%d"
};

// Deletes every stored record of the table, in physical order.
template <class Record>
void ClearTable(const WholeTable& table) {
  Record record;
  record.zero();
  int rc = store::FindFirst(table.rule.file, record.data());
  while (rc == 0) {
    int deleted = store::DeleteCurrent(table.rule.file);
    if (deleted != 0) Report(FormatText(table.delete_error, deleted), Icon::Error);
    rc = store::FindNext(table.rule.file, record.data());
  }
}

// Whether the file opens and holds at least one whole update record; a file that is there
// but cannot be read is a fault of the run.
bool HoldsWholeRecord(const std::string& path, std::size_t record_size) {
  std::uint64_t size = 0;
  bool unreadable = false;
  if (UpdateFileSize(path, &size, &unreadable)) return size >= record_size;
  if (unreadable) ReportUnreadableUpdateFile(path);
  return false;
}

template <class Record>
StepResult ReplaceTable(const WholeTable& table, const std::string& folder) {
  const std::string path = folder + std::string(table.file_name);
  // A package without the file, or with nothing in it, would leave the table empty until
  // the next package brings one: the stored table stays as it is then.
  if (!HoldsWholeRecord(path, table.update_size)) return StepResult::Finished;
  ClearTable<Record>(table);
  FileRun run = ForEachUpdateRecord(path, table.update_size, false, [&](const char* update) {
    ReplaceOrAdd<Record>(table.rule, update);
  });
  return StepEnded(run != FileRun::Stopped);
}

constexpr WholeTable kProcedureCodeTable{kProcedureCodeRule, kProcedureCodeUpdateFile,
                                         kProcedureCodeUpdateSize,
                                         "Error deleting ADA code record: %d"};
constexpr WholeTable kModifierTable{kModifierRule, kModifierUpdateFile, kModifierUpdateSize,
                                    "Error deleting Modifier record: %d"};

// A plan record from its update record: bytes 0-381, the plan number without blanks at
// either end and left-aligned, the administrator name and reserved byte 0, and the listed
// fee schedule as given.
void FillPlan(ManagedCarePlanRecord& plan, const char* update, const char listed[4]) {
  plan.zero();
  std::memcpy(plan.data(), update, ManagedCarePlanRecord::kAdministratorName.offset);
  const std::string number(plan.carrierPlanNumberTrimmed());
  plan.setCarrierPlanNumber(number);
  std::memcpy(plan.data() + ManagedCarePlanRecord::kListedFeeSchedule.offset, listed,
              ManagedCarePlanRecord::kListedFeeSchedule.width);
}

void ApplyPlan(const char* update) {
  const std::string_view plan_id(update, kPlanIdLength);
  ManagedCarePlanRecord plan;
  int rc = FindEqualInto(kManagedCarePlanIdKey, plan_id, plan, '\0');
  if (rc == store::kNoRecord) {
    const char none[4] = {};
    FillPlan(plan, update, none);
    rc = store::InsertRecord(kManagedCarePlanFile, plan.data());
    if (rc != 0) {
      Report(FormatText("Error adding Plan record: %d", rc), Icon::Warning);
      return;
    }
  } else if (rc == 0) {
    // The listed fee schedule is the office's own choice: it survives the replace. The plan
    // is rewritten in place; a refused replace keeps it, and its fees, as they were.
    char listed[4];
    std::memcpy(listed, plan.data() + ManagedCarePlanRecord::kListedFeeSchedule.offset, 4);
    FillPlan(plan, update, listed);
    rc = store::RewriteCurrent(kManagedCarePlanFile, plan.data());
    if (rc != 0) {
      Report(FormatText("Error modifying Plan record: %d", rc), Icon::Warning);
      return;
    }
  } else {
    return;  // any other search result: passed over
  }
  // The plan has only the fees that the set's fee files bring for it.
  DeleteFeeLinesOfPlan(plan_id, Icon::Warning);
}

// One entry of a managed care deletion list: the record with that key, if stored.
template <class Record>
void DeleteByKey(int file, int key_number, std::string_view key_value, const char* error) {
  Record record;
  if (FindEqualInto(key_number, key_value, record, '\0') != 0) return;
  int rc = store::DeleteCurrent(file);
  if (rc != 0) Report(FormatText(error, rc), Icon::Error);
}

void DeletePlanEntry(const char* entry) {
  const std::string_view plan_id(entry, kPlanIdLength);
  DeleteByKey<ManagedCarePlanRecord>(kManagedCarePlanFile, kManagedCarePlanIdKey, plan_id,
                                     "Error deleting plan record: %d");
  // Fees stored under the number go too, whether or not the plan was there.
  DeleteFeeLinesOfPlan(plan_id, Icon::Error);
}

void DeletePlanCodeEntry(const char* entry) {
  DeleteByKey<PlanCodeRecord>(kPlanCodeFile, kPlanCodeKey,
                              std::string_view(entry, PlanCodeRecord::kPlanCode.width),
                              "Error deleting plan code record: %d");
}

void DeleteAdministratorEntry(const char* entry) {
  DeleteByKey<AdministratorRecord>(kAdministratorFile, kAdministratorIdKey,
                                   std::string_view(entry, AdministratorRecord::kId.width),
                                   "Error deleting administration record: %d");
}

constexpr std::initializer_list<std::string_view> kManagedCareFileSets = {
    kManagedCarePlanFileName, kPlanCodeFileName,      kProcedureCodeFileName,
    kModifierFileName,        kAdministratorFileName, kFeeLineFileName};

}  // namespace

bool IsManagedCareUpdateFileName(std::string_view name) {
  // Sets copied from Windows may spell their names in any case ("PLANS.001").
  auto is = [&](std::string_view known) { return platform::equalsIgnoringCase(name, known); };
  bool known = is(kProcedureCodeUpdateFile) || is(kModifierUpdateFile);
  for (const DeletionList& list : kDeletionLists) known = known || is(list.name);
  for (std::string_view base :
       {kAdministratorFamily, kPlanFamily, kFeeLineFamily, kPlanCodeFamily}) {
    known = known || FamilyMemberNumber(name, base) != 0;
  }
  return known;
}

bool HoldsManagedCareUpdate(std::string_view folder_text) {
  const std::string folder = UpdateFolder(folder_text);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string name = entry.path().filename().string();
    std::uint64_t size = 0;
    if (IsManagedCareUpdateFileName(name) && UpdateFileSize(folder + name, &size)) return true;
  }
  return false;
}

bool CountManagedCareRecords(const std::string& folder, ManagedCarePackage package) {
  SetProgressLine("Counting the records...", 1);
  SetRecordsRemaining(0);
  for (const DeletionList& list : kDeletionLists)
    CountUpdateFile(folder + std::string(list.name), list.entry_size);
  for (const CountedFamily& family : kCountedFamilies) {
    // An update package counts its plans twice.
    const int times = family.base == kPlanFamily && package == ManagedCarePackage::Update ? 2 : 1;
    if (!CountUpdateFamily(folder, family.base, family.record_size, times)) return false;
  }
  return true;
}

StepResult ApplyManagedCareDeletions(const std::string& folder) {
  void (*const apply[])(const char*) = {DeletePlanEntry, DeletePlanCodeEntry,
                                        DeleteAdministratorEntry};
  for (std::size_t i = 0; i < std::size(kDeletionLists); ++i) {
    const DeletionList& list = kDeletionLists[i];
    if (ForEachUpdateRecord(folder + std::string(list.name), list.entry_size, false, apply[i]) ==
        FileRun::Stopped)
      return StepResult::Stopped;
  }
  return StepResult::Finished;
}

StepResult LoadProcedureCodeFile(const std::string& folder) {
  return ReplaceTable<ProcedureCodeRecord>(kProcedureCodeTable, folder);
}

StepResult LoadModifierFile(const std::string& folder) {
  return ReplaceTable<ModifierRecord>(kModifierTable, folder);
}

StepResult LoadAdministratorFiles(const std::string& folder) {
  return StepEnded(ForEachMemberRecord(
      folder, kAdministratorFamily, kAdministratorUpdateSize,
      [](const char* r) { ReplaceOrAdd<AdministratorRecord>(kAdministratorRule, r); }));
}

StepResult LoadPlanFiles(const std::string& folder) {
  return StepEnded(ForEachMemberRecord(folder, kPlanFamily, kPlanUpdateSize, ApplyPlan));
}

StepResult LoadFeeLineFiles(const std::string& folder) {
  return StepEnded(
      ForEachMemberRecord(folder, kFeeLineFamily, kFeeLineUpdateSize,
                          [](const char* r) { ReplaceOrAdd<FeeLineRecord>(kFeeLineRule, r); }));
}

StepResult LoadPlanCodeFiles(const std::string& folder) {
  return StepEnded(
      ForEachMemberRecord(folder, kPlanCodeFamily, kPlanCodeUpdateSize,
                          [](const char* r) { ReplaceOrAdd<PlanCodeRecord>(kPlanCodeRule, r); }));
}

StepResult UpdateAdministratorNames() {
  AddRecordsRemaining(store::ActiveRecordCount(kManagedCarePlanFile));
  ManagedCarePlanRecord plan;
  AdministratorRecord administrator;
  plan.zero();
  administrator.zero();
  const Field plan_admin = ManagedCarePlanRecord::kAdministratorId;
  const Field plan_name = ManagedCarePlanRecord::kAdministratorName;
  const Field admin_name = AdministratorRecord::kName;
  // Plans come in administrator order, so each administrator is read once per run.
  for (int rc = store::FindFirst(kManagedCareAdministratorIdKey, plan.data()); rc == 0;
       rc = store::FindNext(kManagedCareAdministratorIdKey, plan.data())) {
    if (plan.get(plan_admin) != administrator.get(AdministratorRecord::kId)) {
      // No such administrator: the buffer stays clear, and the plan keeps its name.
      FindEqualInto(kAdministratorIdKey, plan.get(plan_admin), administrator, '\0');
    }
    if (administrator.get(admin_name)[0] != '\0' &&
        administrator.get(admin_name) != plan.get(plan_name)) {
      std::memcpy(plan.data() + plan_name.offset, administrator.data() + admin_name.offset,
                  plan_name.width);
      store::RewriteCurrent(kManagedCarePlanFile, plan.data());
    }
    if (UpdateCheckpoint()) return StepResult::Stopped;
  }
  return StepResult::Finished;
}

void RunManagedCareUpdate(std::string_view folder_text, ManagedCarePackage package,
                          ManagedCareUpdateReport* report) {
  ManagedCareUpdateReport local;
  ManagedCareUpdateReport& r = report ? *report : local;
  r = {};
  const std::string folder = UpdateFolder(folder_text);

  ExclusiveSetModes exclusive(kManagedCareFileSets);
  std::optional<OpenFileSets> files;
  files.emplace(kManagedCareFileSets);
  if (!files->ok()) return;
  if (!OpenProgress(kManagedCareUpdateCaption, "Stop the Update", false)) return;
  r.files_opened = true;
  WatchDatabaseFaults(kDatabaseFaultText);
  for (int line = 0; line < 3; ++line) SetProgressLine("", line);
  SetStopQuestion("Stop the Update?", kManagedCareUpdateCaption);

  struct Step {
    const char* line;
    StepResult (*run)(const std::string& folder);
  };
  static constexpr Step kSteps[] = {
      {"Deleting Records...", ApplyManagedCareDeletions},
      {"Processing ADA code\n Records...", LoadProcedureCodeFile},
      {"Processing Modifier\n Records...", LoadModifierFile},
      {"Processing Administrator\n Records...", LoadAdministratorFiles},
      {"Processing Plan\n Records...",
       [](const std::string& f) {
         return LoadPlanFiles(f) == StepResult::Finished ? UpdateAdministratorNames()
                                                         : StepResult::Stopped;
       }},
      {"Processing Fee Schedule\n Records...", LoadFeeLineFiles},
      {"Processing Plan Code\n Records...", LoadPlanCodeFiles},
  };
  // Each step reports Stopped on a confirmed stop or a fault of the files; the run then ends
  // without "Done!".
  auto steps = [&]() -> bool {
    SetProgressLine("Counting the Records...", 0);
    if (!CountManagedCareRecords(folder, package)) return false;
    for (const Step& step : kSteps) {
      SetProgressLine(step.line, 0);
      if (step.run(folder) == StepResult::Stopped) return false;
    }
    // Managed care runs never refresh the practice system; the stage is only shown.
    SetProgressLine("Updating Kelvora\n Records...", 0);
    return true;
  };
  const bool finished = steps();
  // Closed (and flushed) before the run says how it went: a close that fails is a fault too.
  files.reset();
  r.failed = RunFaulted();
  r.stopped = !finished && !r.failed;
  if (finished && !r.failed) {
    Report("Done!", Icon::Warning);
    r.done = true;
  }
  CloseProgress();
}

}  // namespace halv::updater
