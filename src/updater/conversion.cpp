#include "updater/conversion.h"

#include <memory>
#include <vector>

#include "common/ui.h"
#include "platform/file.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/plan/records.h"
#include "updater/exclusive_open.h"
#include "updater/progress.h"
#include "updater/run_messages.h"
#include "updater/update_files.h"

namespace halv::updater {

using namespace halv::plan;

namespace {

// The sets the conversion moves aside and creates anew, in the order of both: the lock
// file (recreated, nothing copied) and the five insurance sets.
constexpr std::string_view kReplacedSets[] = {kLockFileName,        kEmployerFileName,
                                              kFeeScheduleFileName, kCarrierFileName,
                                              kNotes1FileName,      kNotes2FileName};

constexpr std::string_view kOldDataSuffix = ".dat55";
constexpr std::string_view kOldIndexSuffix = ".idx55";

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : "\n") + n;
  return text;
}

// One file of the database and the name it has while it is aside.
struct AsideFile {
  enum class State {
    Untouched,  // not looked at yet: whatever stands under its name is not ours to touch
    Absent,     // there was no such file: a new one under its name is the conversion's own
    Moved,      // it stands under the aside name
  };
  std::string name;    // as we spell it; new files get this name
  std::string actual;  // the old file's own name (a copy from Windows may spell it otherwise)
  std::string aside;
  State state = State::Untouched;
};

// The old file back under its own name, replacing the new one. A rename cannot put a folder
// in place of a file, and a new file of another spelling would stay beside it: the new file
// goes first then.
bool PutBack(const AsideFile& f) {
  if (f.actual != f.name) platform::removeFile(f.name);
  if (platform::renameFile(f.aside, f.actual)) return true;
  platform::removeFile(f.actual);
  return platform::renameFile(f.aside, f.actual);
}

// The old files of the replaced sets: their data files, and their index files where the set
// has indexes. Every step is checked, so that an old file is never deleted or overwritten
// unless the new one replaced it for good, and only files this conversion made are deleted.
class OldFiles {
 public:
  OldFiles() {
    for (std::string_view set : kReplacedSets) {
      const FileSetDefinition& def = *FindPlanFileSet(set);
      const std::string base = def.file_name;
      files_.push_back({base + ".dat", base + ".dat", base + std::string(kOldDataSuffix)});
      if (def.index_count > 0)
        files_.push_back({base + ".idx", base + ".idx", base + std::string(kOldIndexSuffix)});
    }
  }

  // The aside names that exist: left by a conversion that never put them back.
  std::vector<std::string> leftAside() const {
    std::vector<std::string> found;
    for (const AsideFile& f : files_) {
      if (platform::nameTaken(f.aside)) found.push_back(f.aside);
    }
    return found;
  }

  // Renames every existing old file to its aside name. A rename that fails puts back those
  // already moved and touches no other; false then, with the name that could not be moved
  // and the aside names of files that could not be put back.
  bool moveAside(std::string* failed, std::vector<std::string>* kept) {
    for (AsideFile& f : files_) {
      f.actual = platform::resolveExistingPath(f.name);
      if (!platform::nameTaken(f.actual)) {
        f.state = AsideFile::State::Absent;
        continue;
      }
      if (!platform::renameFile(f.actual, f.aside)) {
        *failed = f.actual;
        *kept = restore();
        return false;
      }
      f.state = AsideFile::State::Moved;
    }
    return true;
  }

  // The old files back under their names, the new ones gone. Returns the aside names that
  // could not be put back (they keep the old data).
  std::vector<std::string> restore() {
    std::vector<std::string> kept;
    for (AsideFile& f : files_) {
      switch (f.state) {
        case AsideFile::State::Untouched:
          break;  // never moved: the old file is where it always was
        case AsideFile::State::Absent:
          platform::removeFile(f.name);  // a new file where there was none
          break;
        case AsideFile::State::Moved:
          if (PutBack(f))
            f.state = AsideFile::State::Untouched;
          else
            kept.push_back(f.aside);
          break;
      }
    }
    return kept;
  }

  // The new files on the disk: every one opens and flushes. False when one does not; the
  // old files must stay then.
  bool newFilesOnDisk() const {
    for (const AsideFile& f : files_) {
      std::unique_ptr<platform::File> file;
      if (platform::File::open(f.name, platform::Create::OpenExisting, platform::Share::Exclusive,
                               file) != platform::FileStatus::Ok ||
          file->sync() != platform::FileStatus::Ok)
        return false;
    }
    return true;
  }

  // After a conversion that went well and whose new files are on the disk: the old ones go.
  void removeOld() {
    for (AsideFile& f : files_) {
      if (f.state == AsideFile::State::Moved) platform::removeFile(f.aside);
      f.state = AsideFile::State::Untouched;
    }
  }

 private:
  std::vector<AsideFile> files_;
};

enum class SetResult { Converted, Failed, Stopped };

// Copies the live records of one old data file into its new set, which is open.
SetResult CopyRecords(const OldDataFile& old, const std::string& path, int file_number,
                      ConvertedSet& counts, std::string* failure) {
  platform::InputFile in;
  if (!in.open(path)) {
    *failure = "cannot open the old data file " + path;
    return SetResult::Failed;
  }
  // The old header area is not read. Past a header area that is cut short the file simply
  // holds no records. A read the system refuses is no end of the file: the records behind
  // it were never read.
  const std::string unreadable = "cannot read the old data file " + path;
  std::vector<char> header(old.header_size);
  in.read(header.data(), header.size());
  if (in.failed()) {
    *failure = unreadable;
    return SetResult::Failed;
  }
  std::vector<char> record(old.record_size);
  const long expected = in.size() > old.header_size
                            ? static_cast<long>((in.size() - old.header_size) / old.record_size)
                            : 0;
  long remaining = expected, read_count = 0;
  for (;;) {
    std::fill(record.begin(), record.end(), '\0');
    std::size_t n = in.read(record.data(), old.record_size);
    ++read_count;
    --remaining;
    if (in.failed()) {
      *failure = unreadable;
      return SetResult::Failed;
    }
    if (n == 0) return SetResult::Converted;
    if (n < old.record_size) {
      ++counts.partial;
      continue;
    }
    if (record[0] == kDeletedMark) {
      ++counts.deleted;
      continue;
    }
    int rc = store::InsertRecord(file_number, record.data());
    if (rc != 0) {
      *failure = FormatText("error %d adding record %ld of %s", rc, read_count, path.c_str());
      return SetResult::Failed;
    }
    ++counts.copied;
    // The user's events only every hundredth record: the time goes to the records.
    const long figure = expected > 0 ? remaining : read_count;
    if (figure % 100 == 0) {
      SetProgressLine(std::to_string(figure), 1);
      if (CheckStop()) return SetResult::Stopped;
    }
  }
}

SetResult ConvertSet(const OldDataFile& old, ConvertedSet& counts, std::string* failure) {
  SetProgressLine(old.line, 0);
  SetProgressLine("", 1);
  FileSetDefinition& def = *FindPlanFileSet(old.set);
  OpenFileSets open{old.set};
  if (!open.ok()) {
    *failure = FormatText("error %d opening the new %s", open.error(), def.file_name);
    return SetResult::Failed;
  }
  return CopyRecords(old, std::string(def.file_name) + std::string(kOldDataSuffix),
                     def.data_file_number, counts, failure);
}

}  // namespace

bool DatabaseIsCurrent() {
  return platform::nameTaken(platform::resolveExistingPath(
      std::string(FindPlanFileSet(kManagedCarePlanFileName)->file_name) + ".dat"));
}

std::vector<std::string> FilesLeftAside() { return OldFiles().leftAside(); }

int RunConversion(ConversionReport* report) {
  ConversionReport local;
  ConversionReport& r = report ? *report : local;
  r = {};
  if (DatabaseIsCurrent()) {
    r.outcome = ConversionOutcome::AlreadyCurrent;
    return 1;
  }
  OldFiles old_files;
  // An aside file is the only copy of old data when an earlier conversion was cut short
  // (a crash between moving the files aside and putting them back). Deleting it, as a new
  // conversion would before moving the files aside, could lose that data: a person has to
  // look first.
  r.files_aside = old_files.leftAside();
  if (!r.files_aside.empty()) {
    r.outcome = ConversionOutcome::EarlierFilesLeft;
    r.failure = "files of an earlier conversion are still aside";
    ShowOkMessage(kConversionCaption,
                  "Files of an earlier conversion are still in the database folder:\n" +
                      Joined(r.files_aside) + "\nThe conversion was not started.",
                  Icon::Error);
    return 0;
  }
  ShowOkMessage(kConversionCaption, kBackupWarningText, Icon::Warning);

  const unsigned long io_failures = store::IoFailures();
  // Old files that could not be put back keep the old data under their aside names; the
  // user is told which.
  auto tell_kept = [&] {
    if (r.files_aside.empty()) return;
    ShowOkMessage(
        kConversionCaption,
        "The old database files could not be put back. They are kept as:\n" + Joined(r.files_aside),
        Icon::Error);
  };
  std::string failed_name;
  if (!old_files.moveAside(&failed_name, &r.files_aside)) {
    r.failure = "cannot move " + failed_name + " aside";
    tell_kept();
    return 0;
  }

  // From here on every way out either keeps the new sets (success) or puts the old files
  // back.
  auto give_up = [&](ConversionOutcome outcome) {
    CloseProgress();
    r.outcome = outcome;
    r.files_aside = old_files.restore();
    tell_kept();
    return 0;
  };

  for (std::string_view set : kReplacedSets) {
    FileSetDefinition& def = *FindPlanFileSet(set);
    int rc = store::CreateFileSet(def);
    if (rc == 0) rc = store::CloseFileSet(def);
    // Without its lock file no program could open the converted database.
    if (rc != 0) {
      r.failure = FormatText("error %d creating %s", rc, def.file_name);
      return give_up(ConversionOutcome::Failed);
    }
  }

  if (!OpenProgress(kConversionCaption, "Abort Conversion", false)) {
    r.failure = "no progress window";
    return give_up(ConversionOutcome::Failed);
  }
  SetStopQuestion("Stop conversion?", kConversionCaption);

  {
    ExclusiveSetModes exclusive{"halve", "halvc", "halvf", "halv1", "halv2"};
    for (const OldDataFile& old : kOldDataFiles) {
      r.sets.push_back({std::string(old.set)});
      switch (ConvertSet(old, r.sets.back(), &r.failure)) {
        case SetResult::Converted:
          break;
        case SetResult::Failed:
          return give_up(ConversionOutcome::Failed);
        case SetResult::Stopped:
          return give_up(ConversionOutcome::Stopped);
      }
    }
  }

  CloseProgress();
  // Nothing old is deleted before every new file is whole and on the disk: a write or a
  // flush the system refused anywhere (a close included) keeps the old files.
  if (store::IoFailures() != io_failures || !old_files.newFilesOnDisk()) {
    r.failure = "the new files could not be written to the disk";
    return give_up(ConversionOutcome::Failed);
  }
  old_files.removeOld();
  r.outcome = ConversionOutcome::Converted;
  ShowOkMessage(kConversionCaption, "Conversion done!", Icon::None);
  return 1;
}

}  // namespace halv::updater
