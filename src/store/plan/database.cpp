#include "store/plan/database.h"

#include <string>

#include "common/settings.h"
#include "common/ui.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/plan/records.h"

namespace halv::plan {

namespace {

// The settings buffer of the directory: 259 characters and a terminator.
constexpr std::size_t kDirectoryBufferSize = 260;

void ShowError(ProgramKind kind, const std::string& text) {
  userInterface().message(ProgramCaption(kind), text, Icon::Error, Buttons::Ok);
}

bool IsUpdater(ProgramKind kind) { return kind != ProgramKind::Viewer; }

// Opens the lock file in the kind's mode. The updater clears the shared bit for its own open
// only; the definition keeps its static mode so that a later open in this process (a viewer
// started by a test, say) gets the mode it expects.
int OpenLockFile(ProgramKind kind) {
  FileSetDefinition& lock = *FindPlanFileSet(kLockFileName);
  const auto defined_mode = lock.data_mode;
  if (IsUpdater(kind))
    lock.data_mode = static_cast<std::uint16_t>(defined_mode & ~store::kModeShared);
  int rc = store::OpenFileSet(lock);
  lock.data_mode = defined_mode;
  return rc;
}

std::string ReadOnlyMessage(const std::string& path) {
  return "Cannot open database.  The database folder or its files cannot be written:\n[ " + path +
         " ]";
}

// The folder, or the first file of a set in it, that this user cannot write; empty when
// every one can be.
std::string FirstUnwritable(const std::string& dir) {
  std::string folder = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  if (platform::writeRefusal(folder) != 0) return folder;
  for (const FileSetDefinition& set : PlanFileSets()) {
    for (const std::string& name : FilesOfSet(set)) {
      std::string path = platform::resolveExistingPath(name);
      if (platform::writeRefusal(path) != 0) return path;
    }
  }
  return {};
}

// Steps after the directory is known: probe, then (except in the conversion run) the lock.
bool OpenWithDirectory(ProgramKind kind, std::string_view directory) {
  if (!UsePlanDatabaseDirectory(kind, directory)) {
    ClosePlanDatabase();
    return false;
  }
  const std::string dir = platform::withFinalSlash(directory);
  const std::string_view probe =
      kind == ProgramKind::UpdaterConversion ? kEmployerFileName : kManagedCarePlanFileName;
  // A database copied from Windows may spell its names in any case ("MCPLAN.DAT").
  if (!platform::fileExists(platform::resolveExistingPath(dir + std::string(probe) + ".dat"))) {
    ShowError(kind, "Cannot find database at:\n[ " + dir + " ]");
    ClosePlanDatabase();
    return false;
  }
  // The updater writes the folder (copies, the unpack folder, rebuilds) and every set: a
  // read-only share or files this user may not write are said as such, before anything is
  // opened, instead of failing later in the run.
  if (IsUpdater(kind)) {
    if (const std::string refused = FirstUnwritable(dir); !refused.empty()) {
      ShowError(kind, ReadOnlyMessage(refused));
      ClosePlanDatabase();
      return false;
    }
  }
  if (kind == ProgramKind::UpdaterConversion) return true;

  // Any other failure counts as "held by the other program": a missing or damaged lock file
  // is reported the same way, as the user can do nothing different about it.
  if (OpenLockFile(kind) != 0) {
    const std::string lock = platform::resolveExistingPath(
        std::string(FindPlanFileSet(kLockFileName)->file_name) + ".dat");
    ShowError(kind, platform::writeRefusal(lock) != 0 ? ReadOnlyMessage(lock)
                                                      : std::string(InUseMessage(kind)));
    ClosePlanDatabase();
    return false;
  }
  return true;
}

}  // namespace

int InitPlanEngine() {
  return store::InitISAM(kEngineIndexBuffers, kEngineFiles, kEngineNodeSectors);
}

// Nothing to close when it fails.
bool StartPlanEngine(ProgramKind kind) {
  int rc = InitPlanEngine();
  if (rc != 0) {
    ShowError(kind, "Unable to Initialize database access.\nInitISAM error =[" +
                        std::to_string(rc) + "]");
    return false;
  }
  // A writer has every file set it changes marked as being updated, so that a run cut short
  // leaves files that refuse to open until they are rebuilt.
  if (IsUpdater(kind)) store::SetMarkUpdates(true);
  return true;
}

std::string_view ProgramCaption(ProgramKind kind) {
  return kind == ProgramKind::Viewer ? "Kelvora Halvic Viewer" : "Kelvora Halvic Update";
}

std::string_view InUseMessage(ProgramKind kind) {
  return kind == ProgramKind::Viewer
             ? "Cannot open database.  Halvic Update may be open at another workstation."
             : "Cannot open database.  Halvic Viewer may be open at another workstation.";
}

std::string LoadFailureText(std::string_view kind, std::string_view id, int code) {
  std::string shown_id(FieldText(id));
  return "The " + std::string(kind) + " plan " + shown_id +
         " could not be read from the Halvic database (error " + std::to_string(code) +
         "); it is not shown and nothing of it is handed on.\n"
         "Start Halvic Update and choose Rebuild, All Files.";
}

std::string ReadDatabaseDirectory() {
  char buffer[kDirectoryBufferSize] = {};
  std::size_t n = ReadSetting("GENERAL", "HALVPATH", "", buffer, sizeof buffer, "KELVORA");
  return std::string(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
}

bool UsePlanDatabaseDirectory(ProgramKind kind, std::string_view directory) {
  if (directory.empty()) {
    ShowError(kind, "Unable to find path to Halvic database files.");
    return false;
  }
  const std::string dir = platform::withFinalSlash(directory);
  // A value cut by the settings buffer (259 characters) never fits either, so a truncated
  // setting can never name some other, shorter directory.
  if (!PrefixPlanFileNames(dir)) {
    ShowError(kind, "Path to Halvic database files is too long:\n[ " + dir + " ]");
    return false;
  }
  return true;
}

bool OpenPlanDatabase(ProgramKind kind) {
  if (!StartPlanEngine(kind)) return false;
  return OpenWithDirectory(kind, ReadDatabaseDirectory());
}

bool OpenPlanDatabase(ProgramKind kind, std::string_view directory) {
  if (!StartPlanEngine(kind)) return false;
  return OpenWithDirectory(kind, directory);
}

void ClosePlanDatabase() {
  store::CloseFileSet(*FindPlanFileSet(kLockFileName));
  store::ShutISAM();
}

std::vector<std::string> FilesOfSet(const store::FileSetDefinition& set) {
  std::vector<std::string> files{std::string(set.file_name) + ".dat"};
  if (set.index_count > 0) files.push_back(std::string(set.file_name) + ".idx");
  return files;
}

CreatedDatabase CreatePlanDatabase() {
  CreatedDatabase result;
  auto& sets = PlanFileSets();
  for (const FileSetDefinition& set : sets) {
    for (const std::string& file : FilesOfSet(set)) {
      const std::string found = platform::resolveExistingPath(file);  // in any case
      if (platform::nameTaken(found)) result.existing.push_back(found);
    }
  }
  if (!result.existing.empty()) {
    result.error = store::kFileExists;
    return result;
  }

  std::vector<FileSetDefinition*> order;
  for (std::size_t i = 1; i < sets.size(); ++i) order.push_back(&sets[i]);
  order.push_back(&sets[0]);

  std::vector<FileSetDefinition*> made;  // sets with files this call created
  for (FileSetDefinition* set : order) {
    int rc = store::CreateFileSet(*set);
    // The set's files did not exist a moment ago: whatever of them exists now was made by
    // this call, unless the engine found them there (19: another create at the same moment).
    if (rc != store::kFileExists) made.push_back(set);
    if (rc == 0) rc = store::CloseFileSet(*set);
    if (rc != 0) {
      for (FileSetDefinition* m : made) {
        store::CloseFileSet(*m);
        for (const std::string& file : FilesOfSet(*m)) platform::removeFile(file);
      }
      result.error = rc;
      result.failed_set = set->file_name;
      return result;
    }
  }
  return result;
}

}  // namespace halv::plan
