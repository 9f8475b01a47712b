#include "updater/update_source.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/settings.h"
#include "common/ui.h"
#include "platform/file.h"
#include "platform/folder_files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "store/plan/filesets.h"
#include "updater/insurance_update.h"
#include "updater/practice_refresh.h"
#include "updater/progress.h"
#include "updater/run_messages.h"
#include "updater/update_files.h"

namespace halv::updater {

namespace {

constexpr char kIniFile[] = "KELVORA.INI";
// Update path and database folder buffers: 259 characters and a terminator.
constexpr std::size_t kPathBufferSize = 260;

constexpr char kInsertDiskText[] = "Insert Halvic update disk #%d in %.2s";
constexpr std::string_view kAnotherDiskText = "Process another diskette?";
constexpr std::string_view kCancelUpdateText = "Do you want to cancel the database update?";
constexpr char kIncorrectDiskText[] =
    "Incorrect disk:  The disk indicates it is disk #%d, not disk #%d";
constexpr char kCopyErrorText[] = "Error [%d] copying file. Cannot perform update!";
constexpr char kPackageNotApplied[] = "Nothing of the package was applied.";

// How often the windows are repainted, and a press of Cancel looked for, while a package
// program runs.
constexpr unsigned kWaitTickMilliseconds = 100;
constexpr char kStopPackageQuestion[] = "Stop %s and cancel the update?";

Answer Ask(std::string_view caption, std::string_view text, Icon icon, Buttons buttons) {
  return userInterface().message(caption, text, icon, buttons);
}

std::string DiskPrompt(int disk, std::string_view update_path) {
  return FormatText(kInsertDiskText, disk, std::string(update_path).c_str());
}

// "Do you want to cancel the database update?" answered Yes.
bool CancelConfirmed(std::string_view caption) {
  return Ask(caption, kCancelUpdateText, Icon::Question, Buttons::YesNo) == Answer::Yes;
}

void NoValidUpdate(std::string_view caption) {
  ShowOkMessage(caption, kNoValidUpdateText, Icon::Error);
}

// Files of a kind that differ only in case: the runs read the first in name order; the user
// is told which, as the other may be the one that was meant.
void ReportCaseDuplicates(const std::vector<std::string>& names,
                          bool (*is_update_file)(std::string_view), std::string_view caption) {
  for (const auto& group : CaseDuplicates(names, is_update_file)) {
    std::string list;
    for (const std::string& name : group) list += (list.empty() ? "" : ", ") + name;
    ShowOkMessage(caption,
                  "These update files have the same name apart from capital letters: " + list +
                      ".\nOnly " + group.front() + " is read.",
                  Icon::Warning);
  }
}

// Scoped wait cursor and status line, both off again on every way out.
class BusyStatus {
 public:
  BusyStatus() { userInterface().busy(true); }
  ~BusyStatus() {
    userInterface().status({});
    userInterface().busy(false);
  }
  void show(std::string_view text) { userInterface().status(text); }
  // A copy would switch the cursor and the status line off a second time when it is destroyed.
  BusyStatus(const BusyStatus&) = delete;
  BusyStatus& operator=(const BusyStatus&) = delete;
};

// ---- insurance ---------------------------------------------------------------------------

class InsuranceSource {
 public:
  InsuranceSource(const UpdateRequest& request, std::string source, std::string database,
                  const UpdateSourceHooks& hooks)
      : request_(request),
        source_(std::move(source)),
        database_(std::move(database)),
        hooks_(hooks) {}

  UpdateResult run() {
    std::string folder = source_;
    if (IsDisketteMode(request_.update_path)) {
      if (!copyDisks()) return finish(result_);
      folder = database_;
    }
    auto listed = platform::listRegularFiles(folder);
    if (!listed || listed->empty()) {
      NoValidUpdate(kInsuranceUpdateCaption);
      return finish(UpdateResult::NoValidUpdate);
    }
    ReportCaseDuplicates(*listed, IsInsuranceUpdateFileName, kInsuranceUpdateCaption);
    InsuranceUpdateOptions options;
    // Exact spelling: only "DISK.ID" itself marks a set that must not refresh the practice.
    options.practice_refresh_allowed =
        std::find(listed->begin(), listed->end(), kNoRefreshMarker) == listed->end();
    options.practice_refresh_wanted = request_.practice_refresh_wanted;
    options.practice_refresh = hooks_.practice_refresh;
    if (!options.practice_refresh) {
      options.practice_refresh = [](const std::string& f) { return RunPracticeRefresh(f); };
    }
    return finish(RunInsuranceUpdate(folder, options));
  }

 private:
  // The clean-up: every copy goes, the last copied first. The database's own files are never
  // in the table; the test here keeps it so whatever the table holds.
  UpdateResult finish(UpdateResult result) {
    for (auto it = copied_.rbegin(); it != copied_.rend(); ++it) {
      if (!IsDatabaseFileName(*it)) platform::removeFile(database_ + *it);
    }
    copied_.clear();
    return result;
  }

  // The disk loop. False when the command ends here (result_ says how).
  bool copyDisks() {
    for (int disk = 1;; ++disk) {
      if (disk > 1 && Ask(kInsuranceUpdateCaption, kAnotherDiskText, Icon::Question,
                          Buttons::YesNo) != Answer::Yes) {
        return true;
      }
      switch (takeDisk(disk)) {
        case DiskOutcome::Copied:
          break;
        case DiskOutcome::Cancelled:
          result_ = UpdateResult::Ended;
          return false;
        case DiskOutcome::Unreadable:
          result_ = UpdateResult::NoValidUpdate;
          return false;
      }
    }
  }

  enum class DiskOutcome { Copied, Cancelled, Unreadable };

  DiskOutcome takeDisk(int disk) {
    for (;;) {
      if (Ask(kInsuranceUpdateCaption, DiskPrompt(disk, request_.update_path), Icon::None,
              Buttons::OkCancel) != Answer::Ok) {
        if (CancelConfirmed(kInsuranceUpdateCaption)) return DiskOutcome::Cancelled;
        continue;
      }
      auto names = platform::listRegularFiles(source_);
      if (!names || names->empty()) {
        NoValidUpdate(kInsuranceUpdateCaption);
        return DiskOutcome::Unreadable;
      }
      const std::size_t first = copied_.size();
      std::vector<std::string> refused, office_files, left_out;
      for (const std::string& name : *names) {
        if (IsDatabaseFileName(name))
          refused.push_back(name);
        else if (isOfficeFile(name))
          office_files.push_back(name);
        else if (copied_.size() < kCopiedFileLimit)
          copied_.push_back(name);
        else
          left_out.push_back(name);
      }
      std::optional<int> marked;
      for (std::size_t i = first; i < copied_.size() && !marked; ++i) {
        marked = InsuranceDiskNumber(copied_[i]);
      }
      if (marked && *marked != disk) {
        copied_.resize(first);
        ShowOkMessage(kInsuranceUpdateCaption, FormatText(kIncorrectDiskText, *marked, disk),
                      Icon::Warning);
        continue;
      }
      for (const std::string& name : refused) {
        ShowOkMessage(kInsuranceUpdateCaption,
                      "The update disk holds a file with the name of a database file: " + name +
                          "\nIt was not copied; the database file stays as it is.",
                      Icon::Warning);
      }
      for (const std::string& name : office_files) {
        ShowOkMessage(
            kInsuranceUpdateCaption,
            "The update disk holds a file with the name of a file in the database folder: " + name +
                "\nIt was not copied; the file in the database folder stays as it is.",
            Icon::Warning);
      }
      // An update file that stands in the database folder already (left by an update cut
      // short) would be read in place of the disk's: nothing of the disks is applied.
      for (const std::string& name : office_files) {
        if (!IsInsuranceUpdateFileName(name)) continue;
        copied_.resize(first);
        ShowOkMessage(kInsuranceUpdateCaption,
                      "The database folder holds an update file that this update did not copy: " +
                          name + "\nRemove it and start the update again. Cannot perform update!",
                      Icon::Error);
        return DiskOutcome::Cancelled;
      }
      if (!left_out.empty()) {
        ShowOkMessage(
            kInsuranceUpdateCaption,
            FormatText("Only %zu update files can be copied in one update. %zu files of disk #%d "
                       "were not copied.",
                       kCopiedFileLimit, left_out.size(), disk),
            Icon::Warning);
      }
      copy(first);
      return DiskOutcome::Copied;
    }
  }

  // A name taken in the database folder by something this command did not copy there (a
  // file the office keeps beside the database, or one left by a command cut short): a copy
  // would write over it and the clean-up would then delete it.
  bool isOfficeFile(const std::string& name) const {
    if (std::find(copied_.begin(), copied_.end(), name) != copied_.end()) return false;
    return platform::nameTaken(database_ + name);
  }

  void copy(std::size_t first) {
    BusyStatus busy;
    for (std::size_t i = first; i < copied_.size(); ++i) {
      const std::string& name = copied_[i];
      busy.show("\n\n\nCopying:  " + name);
      if (int error = platform::copyRegularFile(source_ + name, database_ + name)) {
        ShowOkMessage(kInsuranceUpdateCaption, FormatText(kCopyErrorText, error), Icon::Error);
      }
    }
  }

  const UpdateRequest& request_;
  const std::string source_, database_;
  const UpdateSourceHooks& hooks_;
  std::vector<std::string> copied_;  // the copied-file table
  UpdateResult result_ = UpdateResult::Ended;
};

// ---- managed care ------------------------------------------------------------------------

class ManagedCareSource {
 public:
  ManagedCareSource(const UpdateRequest& request, std::string source, const std::string& database)
      : request_(request),
        source_(std::move(source)),
        unpack_(database + std::string(kUnpackFolderName) + "/"),
        diskette_(IsDisketteMode(request.update_path)) {}

  UpdateResult run() {
    bool cancelled = false;
    for (int disk = 1; !cancelled; ++disk) {
      if (!diskette_ && disk > 1) break;
      const DiskOutcome outcome = takeDisk(disk);
      if (outcome == DiskOutcome::NoMoreDisks) break;
      if (outcome == DiskOutcome::Cancelled) cancelled = true;
      if (outcome == DiskOutcome::NoValidUpdate || outcome == DiskOutcome::PackageFailed)
        return finish(UpdateResult::NoValidUpdate);
    }
    if (cancelled) return finish(UpdateResult::Ended);
    // A package that did not run, or left nothing the run reads, is no update: the user is
    // taken back to the dialog instead of being told "Done!" for a database left unchanged.
    if (!prepared_ || !HoldsManagedCareUpdate(unpack_)) {
      NoValidUpdate(kManagedCareUpdateCaption);
      return finish(UpdateResult::NoValidUpdate);
    }
    std::vector<std::string> unpacked =
        platform::listRegularFiles(unpack_).value_or(std::vector<std::string>{});
    ReportCaseDuplicates(unpacked, IsManagedCareUpdateFileName, kManagedCareUpdateCaption);
    RunManagedCareUpdate(unpack_, package_);
    return finish(UpdateResult::Ended);
  }

 private:
  enum class DiskOutcome { Unpacked, NoMoreDisks, Cancelled, NoValidUpdate, PackageFailed };

  // The unpacked files go, the folder stays (on every way out, so no later command can
  // apply files left from this one).
  UpdateResult finish(UpdateResult result) {
    if (platform::isRealFolder(unpack_)) platform::removeFolderContents(unpack_);
    return result;
  }

  DiskOutcome takeDisk(int disk) {
    bool ask_another = diskette_ && disk > 1;
    for (;;) {
      if (ask_another) {
        const Answer a =
            Ask(kManagedCareUpdateCaption, kAnotherDiskText, Icon::Question, Buttons::YesNoCancel);
        if (a == Answer::No) return DiskOutcome::NoMoreDisks;
        if (a != Answer::Yes) {
          if (CancelConfirmed(kManagedCareUpdateCaption)) return DiskOutcome::Cancelled;
          continue;
        }
      }
      if (diskette_ && Ask(kManagedCareUpdateCaption, DiskPrompt(disk, request_.update_path),
                           Icon::None, Buttons::OkCancel) != Answer::Ok) {
        if (CancelConfirmed(kManagedCareUpdateCaption)) return DiskOutcome::Cancelled;
        ask_another = disk > 1;
        continue;
      }
      auto names = platform::listRegularFiles(source_);
      if (!names || names->empty()) {
        NoValidUpdate(kManagedCareUpdateCaption);
        return DiskOutcome::NoValidUpdate;
      }
      bool accepted = false;
      for (const std::string& name : *names) {
        auto marker = ManagedCarePackageMarker(name);
        if (!marker) continue;
        marker_seen_ = true;
        last_number_ = marker->disk;
        if (marker->disk == disk) {
          package_ = marker->package;
          accepted = true;
          break;
        }
      }
      if (!accepted) {
        if (!marker_seen_) {
          NoValidUpdate(kManagedCareUpdateCaption);
          return DiskOutcome::NoValidUpdate;
        }
        ShowOkMessage(kManagedCareUpdateCaption, FormatText(kIncorrectDiskText, last_number_, disk),
                      Icon::Warning);
        // A folder cannot be changed by the user: asking again would never end.
        if (!diskette_) return DiskOutcome::NoValidUpdate;
        ask_another = false;
        continue;
      }
      // A package program that failed may have left part of its set: none of it is applied.
      if (!runPackage()) return DiskOutcome::PackageFailed;
      return DiskOutcome::Unpacked;
    }
  }

  // The unpack folder, made (and emptied) once per command. False with a message when it
  // cannot be made, or is a link or something else than a folder of its own.
  bool prepareUnpackFolder() {
    if (prepared_) return true;
    const std::string folder = unpack_.substr(0, unpack_.size() - 1);
    if (!platform::isFolder(folder)) platform::makeFolders(folder, 0700);
    if (!platform::isRealFolder(folder)) {
      ShowOkMessage(kManagedCareUpdateCaption,
                    "The unpack folder cannot be made: " + folder + "\nCannot perform update!",
                    Icon::Error);
      return false;
    }
    platform::removeFolderContents(folder);
    prepared_ = true;
    return true;
  }

  // Copies the disk's package program into the unpack folder and runs it there. False when
  // it ran and failed: it exited with another status than 0, or was ended at the time-out;
  // the user has been told which program and how. A program that cannot be copied or
  // started unpacks nothing, which the run finds out on its own.
  bool runPackage() {
    BusyStatus busy;
    if (!prepareUnpackFolder()) return true;
    const std::string program(package_ == ManagedCarePackage::Update ? kUpdatePackageProgram
                                                                     : kFullPackageProgram);
    busy.show(FormatText("Copying: %s...", program.c_str()));
    // The program's name in any case, as the disk or folder spells it.
    const std::string from = source_ + platform::resolveNameInFolder(source_, program);
    const std::string copy = unpack_ + program;
    const int error = platform::copyRegularFile(from, copy, 0700);
    busy.show({});
    if (error != 0) {
      ShowOkMessage(kManagedCareUpdateCaption, FormatText(kCopyErrorText, error), Icon::Error);
      return true;
    }
    const std::string running = FormatText("Running %s...", program.c_str());
    busy.show(running);
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(copy, ec).string();
    const std::string folder = std::filesystem::absolute(unpack_, ec).string();
    const unsigned long timeout = PackageTimeoutMilliseconds();
    // The wait can be stopped: a progress window with a Cancel button stands beside the
    // status text while the program runs (a hung program would hold the updater until the
    // time-out otherwise).
    const bool watching = OpenProgress(kManagedCareUpdateCaption, "Cancel", false);
    SetProgressLine(running, 0);
    SetStopQuestion(FormatText(kStopPackageQuestion, program.c_str()), kManagedCareUpdateCaption);
    platform::WatchedRun watched =
        platform::runWatchedProgram(absolute, {}, folder, timeout, kWaitTickMilliseconds, [&] {
          // CheckStop lets the windows repaint; without a progress window the status does.
          if (watching) return CheckStop();
          busy.show(running);
          return false;
        });
    CloseProgress();
    platform::removeFile(copy);
    busy.show({});
    if (!watched.started) {
      ShowOkMessage(
          kManagedCareUpdateCaption,
          FormatText("%s could not be started: error [%d].", program.c_str(), watched.start_error),
          Icon::Error);
      return true;
    }
    if (watched.stopped) {
      ShowOkMessage(kManagedCareUpdateCaption,
                    FormatText("%s was stopped (exit status %d).\n%s", program.c_str(),
                               watched.exit_status, kPackageNotApplied),
                    Icon::Warning);
      return false;
    }
    if (watched.timed_out) {
      ShowOkMessage(
          kManagedCareUpdateCaption,
          FormatText("%s did not finish within %lu seconds and was ended (exit status %d).\n%s",
                     program.c_str(), timeout / 1000, watched.exit_status, kPackageNotApplied),
          Icon::Error);
      return false;
    }
    if (watched.exit_status != 0) {
      ShowOkMessage(kManagedCareUpdateCaption,
                    FormatText("%s failed with exit status %d.\n%s", program.c_str(),
                               watched.exit_status, kPackageNotApplied),
                    Icon::Error);
      return false;
    }
    return true;
  }

  const UpdateRequest& request_;
  const std::string source_, unpack_;
  const bool diskette_;
  ManagedCarePackage package_ = ManagedCarePackage::Update;  // 1 until a package is accepted
  bool marker_seen_ = false;
  int last_number_ = 0;
  // Set only once the folder is made and emptied. run() relies on it too: while it is false,
  // whatever lies in the folder is not from this command.
  bool prepared_ = false;
};

// atoi over a part of a name: leading digits, 0 when there are none.
int NumberIn(std::string_view part) {
  // Both callers pass two characters, so the result is at most 99 and cannot overflow; "02" gives
  // 2 and "3x" gives 3.
  int n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

unsigned long PackageTimeoutMilliseconds() {
  char buffer[32];
  ReadSetting("GENERAL", std::string(kPackageTimeoutSetting).c_str(), "", buffer, sizeof buffer,
              kIniFile);
  char* end = nullptr;
  const long seconds = std::strtol(buffer, &end, 10);
  // Anything but a whole number of seconds up to a day is taken as unset.
  if (end == buffer || *end != '\0' || seconds < 1 || seconds > 86400) {
    return kDefaultPackageTimeoutSeconds * 1000ul;
  }
  return static_cast<unsigned long>(seconds) * 1000ul;
}

bool IsDisketteMode(std::string_view update_path) {
  return update_path.size() >= 2 && update_path[1] == ':' &&
         (update_path[0] == 'A' || update_path[0] == 'a' || update_path[0] == 'B' ||
          update_path[0] == 'b');
}

std::string SourceFolder(std::string_view update_path) {
  if (!IsDisketteMode(update_path)) return platform::withFinalSlash(update_path);
  const bool first = update_path[0] == 'A' || update_path[0] == 'a';
  char drive[kPathBufferSize];
  ReadProfileString("Drives", first ? "A" : "B", first ? "/media/floppy0" : "/media/floppy1", drive,
                    sizeof drive, kIniFile);
  std::string rest(update_path.substr(2));
  std::replace(rest.begin(), rest.end(), '\\', '/');
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return platform::withFinalSlash(platform::withFinalSlash(drive) + rest);
}

std::string DatabaseFolder() {
  // The first file set stands for all: a name such as "/data/halve.dat" gives "/data/". A name
  // without a slash tells no folder, and the setting is asked instead.
  const std::string lock_name = plan::PlanFileSets()[0].file_name;
  const std::size_t slash = lock_name.rfind('/');
  if (slash != std::string::npos) return lock_name.substr(0, slash + 1);
  char buffer[kPathBufferSize];
  ReadSetting("GENERAL", "halvpath", "", buffer, kPathBufferSize - 1, kIniFile);
  return platform::withFinalSlash(buffer);
}

bool IsDatabaseFileName(std::string_view name) {
  // The base names come from the plan file sets, so a set added there is protected here without a
  // change. takeDisk() asks this before copying and finish() before deleting.
  for (std::size_t i = 0; i < plan::kPlanFileSetCount; ++i) {
    const std::string base(plan::PlanFileSetBareName(i));
    for (const char* extension : {".dat", ".idx", ".dat55", ".idx55"}) {
      if (platform::equalsIgnoringCase(name, base + extension)) return true;
    }
  }
  return false;
}

std::optional<int> InsuranceDiskNumber(std::string_view name) {
  if (name.size() < 8 || !platform::equalsIgnoringCase(name.substr(0, 4), "disk") ||
      !platform::equalsIgnoringCase(name.substr(6, 2), "of"))
    return std::nullopt;
  // Counted from the end: "DISK02OF.03" has 11 characters, so the two at index 4 are read and give
  // 2. The length test above keeps the index from going below zero. Characters that are no digits
  // give 0, which matches no disk, as disks count from 1.
  return NumberIn(name.substr(name.size() - 7, 2));
}

std::optional<PackageMarker> ManagedCarePackageMarker(std::string_view name) {
  auto digit = [&](std::size_t i) { return name[i] >= '0' && name[i] <= '9'; };
  if (name.size() < 9 || !digit(4) || !digit(5) || name[6] != '.' || !digit(7) || !digit(8))
    return std::nullopt;
  PackageMarker marker;
  if (platform::equalsIgnoringCase(name.substr(0, 4), "mcfc"))
    marker.package = ManagedCarePackage::Full;
  else if (platform::equalsIgnoringCase(name.substr(0, 4), "mcmc"))
    marker.package = ManagedCarePackage::Update;
  else
    return std::nullopt;
  marker.disk = NumberIn(name.substr(name.size() - 5, 2));
  return marker;
}

bool IsInsuranceUpdateFileName(std::string_view name) {
  if (platform::equalsIgnoringCase(name, kDeletePurList) ||
      platform::equalsIgnoringCase(name, kDeleteOldList))
    return true;
  for (std::string_view base :
       {kEmployerFamily, kCarrierFamily, kFeeScheduleFamily, kNotes1Family, kNotes2Family}) {
    // A number of 0 means no member, so a family name ending in ".000" is not an update file.
    if (FamilyMemberNumber(name, base) != 0) return true;
  }
  return false;
}

std::vector<std::vector<std::string>> CaseDuplicates(
    const std::vector<std::string>& names,
    const std::function<bool(std::string_view)>& is_update_file) {
  // Grouped by the name with its capitals made small.
  std::map<std::string, std::vector<std::string>> by_lowered;
  for (const std::string& name : names) {
    if (!is_update_file(name)) continue;
    std::string lowered = name;
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    by_lowered[lowered].push_back(name);
  }
  std::vector<std::vector<std::string>> groups;
  for (auto& [lowered, group] : by_lowered) {
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end());
    groups.push_back(std::move(group));
  }
  return groups;
}

UpdateResult RunUpdateFromSource(const UpdateRequest& request, const UpdateSourceHooks& hooks) {
  if (request.update_path.size() < 2) return UpdateResult::Ended;
  const std::string database = DatabaseFolder();
  const std::string_view caption =
      request.kind == UpdateKind::Insurance ? kInsuranceUpdateCaption : kManagedCareUpdateCaption;
  // Without a database folder the copies and the unpack folder would land in the root folder.
  if (database.empty() || database == "/") {
    ShowOkMessage(caption, "Unable to find path to Halvic database files.", Icon::Error);
    return UpdateResult::Ended;
  }
  const std::string source = SourceFolder(request.update_path);
  if (request.kind == UpdateKind::Insurance) {
    return InsuranceSource(request, source, database, hooks).run();
  }
  return ManagedCareSource(request, source, database).run();
}

UpdateResult RunDatabaseUpdateCommand(
    const std::function<std::optional<UpdateRequest>()>& ask_source,
    const UpdateSourceHooks& hooks) {
  std::optional<UpdateRequest> request = ask_source();
  if (!request) return UpdateResult::Ended;
  return RunUpdateFromSource(*request, hooks);
}

}  // namespace halv::updater
