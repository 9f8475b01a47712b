// The "Database Update" command from the update source up to the run: an update folder,
// numbered insurance diskettes copied into the database folder, or managed care packages
// whose program unpacks the files into the unpack folder "upmc"; then the insurance or the
// managed care run, and the clean-up of every copied or unpacked file. Qt-free: the update
// source dialog is asked through a callable, the user is reached through common/ui.h.
//
// The engine is started, the file names carry the database folder and the lock file is held
// (OpenPlanDatabase for the updater).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/managed_care_update.h"
#include "updater/run_result.h"

namespace halv::updater {

enum class UpdateKind { Insurance, ManagedCare };

// What the update source dialog hands over when OK is pressed.
struct UpdateRequest {
  UpdateKind kind = UpdateKind::Insurance;
  bool practice_refresh_wanted = true;  // the refresh box was checked
  std::string update_path;              // what the path field held (at most 259 characters)
};

// What the program adds to the command.
struct UpdateSourceHooks {
  // The practice refresh of the insurance run (see InsuranceUpdateOptions), given the update
  // folder: Finished when done, Stopped when stopped. Unset: the real one, RunPracticeRefresh
  // through "Hvlink Ins2" (practice_refresh.h).
  std::function<StepResult(const std::string& folder)> practice_refresh;
};

// At most this many names in the copied-file table of one command.
inline constexpr std::size_t kCopiedFileLimit = 300;
// The unpack folder of managed care packages, inside the database folder.
inline constexpr std::string_view kUnpackFolderName = "upmc";
// The package programs and the file that turns the practice refresh off.
inline constexpr std::string_view kFullPackageProgram = "MCFULL.EXE";
inline constexpr std::string_view kUpdatePackageProgram = "MCUPDATE.EXE";
inline constexpr std::string_view kNoRefreshMarker = "DISK.ID";
// Setting (section "GENERAL") with the seconds a package program may run before it is ended.
inline constexpr std::string_view kPackageTimeoutSetting = "PACKAGETIMEOUT";
inline constexpr unsigned kDefaultPackageTimeoutSeconds = 600;

// How long a package program may run: setting PACKAGETIMEOUT of "GENERAL" (seconds, 1 to
// 86400, INI fallback "KELVORA.INI"), else the default; in milliseconds.
unsigned long PackageTimeoutMilliseconds();

// The whole command: `ask_source` shows the update source dialog (nothing: Cancel), then the
// source and the run: NoValidUpdate when no valid update was found (the program calls it
// again then), Ended in every other case (done, cancelled, stopped).
UpdateResult RunDatabaseUpdateCommand(
    const std::function<std::optional<UpdateRequest>()>& ask_source,
    const UpdateSourceHooks& hooks = {});

// The command after the dialog: an update path shorter than 2 characters ends it (Ended).
UpdateResult RunUpdateFromSource(const UpdateRequest& request, const UpdateSourceHooks& hooks = {});

// Diskette mode: the update path begins with "A:" or "B:" (either case).
bool IsDisketteMode(std::string_view update_path);

// The folder an update path stands for, with a final "/". In diskette mode the drive letter
// is the folder of key "A" or "B" in section "Drives" of "KELVORA.INI" (defaults
// "/media/floppy0" and "/media/floppy1") and the rest of the path, its "\" read as "/", is
// taken inside it; any other path is used as it is.
std::string SourceFolder(std::string_view update_path);

// The database folder the running program uses, with a final "/": the folder in front of the
// open database's file names, else setting "halvpath" of "GENERAL". Empty when neither
// names one.
std::string DatabaseFolder();

// A name that stands for one of the database's own files ("halve.dat", "MCFEE.IDX", the
// ".dat55"/".idx55" an earlier conversion kept): never replaced or deleted by an update.
bool IsDatabaseFileName(std::string_view name);

// The disk number of an insurance disk marker ("DISK02OF.03": begins with "disk", "of" as
// its 7th and 8th characters, the number 7 to 5 characters before its end); nothing for any
// other name.
std::optional<int> InsuranceDiskNumber(std::string_view name);

// A managed care package marker ("mcfc01.01", "MCMC02.03"): its package kind and disk number.
struct PackageMarker {
  ManagedCarePackage package = ManagedCarePackage::Update;
  int disk = 0;
};
std::optional<PackageMarker> ManagedCarePackageMarker(std::string_view name);

// The groups of update file names among `names` that differ only in case, each sorted
// (the first is the one the runs read). `is_update_file` tells the names of the kind.
std::vector<std::vector<std::string>> CaseDuplicates(
    const std::vector<std::string>& names,
    const std::function<bool(std::string_view)>& is_update_file);

// Whether `name` (any case) is one the insurance run reads: a member 001 to 999 of the
// employer, carrier, fee schedule or notes families, or a deletion list.
bool IsInsuranceUpdateFileName(std::string_view name);

}  // namespace halv::updater
