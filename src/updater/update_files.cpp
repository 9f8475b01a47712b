/*
 * Turns a folder, a base name and a number into the path of an update file, then measures or reads
 * that file as a run of equal-sized records. The counting functions are meant to go first, so that
 * the records remaining are known before the reading functions walk the same files. Both resolve
 * the spelling of a path just before opening it, and both tell a file that is absent, which
 * quietly ends a family, from one that cannot be read, which is reported as a fault of the run.
 */
#include "updater/update_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/input_file.h"
#include "platform/paths.h"
#include "updater/progress.h"

namespace halv::updater {

std::string UpdateFolder(std::string_view folder) { return platform::withFinalSlash(folder); }

std::string FamilyFileName(const std::string& folder, std::string_view base, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, ".%03d", number);
  std::string name = folder;
  name.append(base);
  name.append(digits);
  return name;
}

int FamilyMemberNumber(std::string_view name, std::string_view base) {
  // The length test comes first because it makes the index of the dot valid; it also demands
  // exactly three characters after the dot, so "plans.02" is no member.
  if (name.size() != base.size() + 4 || name[base.size()] != '.' ||
      !platform::equalsIgnoringCase(name.substr(0, base.size()), base))
    return 0;
  int n = 0;
  for (char c : name.substr(base.size() + 1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;  // "000" is no member: 0
}

std::vector<int> FamilyNumbersPresent(const std::string& folder, std::string_view base) {
  std::vector<int> numbers;
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, ec);
  if (ec) {
    for (int n = 1; n <= kLastFamilyNumber; ++n) numbers.push_back(n);
    return numbers;
  }
  for (const auto& entry : entries) {
    if (int n = FamilyMemberNumber(entry.path().filename().string(), base)) numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  // On a case-sensitive folder "EMPLR.001" and "emplr.001" both give 1. unique drops only
  // neighbours, hence the sort before it.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::string UpdateFileSpelling(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A file directly under the root needs its own case, since cutting before the slash would leave
  // an empty folder name.
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return path.substr(0, path.size() - name.size()) + platform::resolveNameInFolder(folder, name);
}

bool UpdateFileSize(const std::string& path, std::uint64_t* size, bool* unreadable) {
  platform::InputFile f;
  bool opened = f.open(UpdateFileSpelling(path));
  if (unreadable) *unreadable = !opened && !f.missing();
  if (!opened) return false;
  *size = f.size();
  return true;
}

void ReportUnreadableUpdateFile(const std::string& path) {
  ReportRunFault("The update file " + path + " could not be read. The update did not finish.");
}

bool CountUpdateFile(const std::string& path, std::size_t record_size, int times) {
  std::uint64_t size = 0;
  bool unreadable = false;
  if (!UpdateFileSize(path, &size, &unreadable)) {
    if (unreadable) ReportUnreadableUpdateFile(path);
    return false;
  }
  // The division drops a partial record at the end, just as the reading loop does: 1050 bytes at
  // 100 a record, twice over, add 20. record_size must not be 0.
  AddRecordsRemaining(static_cast<std::int64_t>(size / record_size) * times);
  return true;
}

bool CountUpdateFamily(const std::string& folder, std::string_view base, std::size_t record_size,
                       int times) {
  for (int n = 1; n <= kLastFamilyNumber; ++n) {
    if (!CountUpdateFile(FamilyFileName(folder, base, n), record_size, times)) break;
    if (CheckStop()) return false;
  }
  // The loop breaks for an absent file and an unreadable one alike; only the fault state tells the
  // normal end of the family from a failure.
  return !RunFaulted();
}

FileRun ForEachUpdateRecord(const std::string& path, std::size_t record_size, bool skip_repeats,
                            const std::function<void(const char* record)>& apply) {
  platform::InputFile file;
  if (!file.open(UpdateFileSpelling(path))) {
    if (file.missing()) return FileRun::NotOpened;
    ReportUnreadableUpdateFile(path);
    return FileRun::Stopped;
  }
  std::vector<char> record(record_size), previous(record_size, '\0');
  for (;;) {
    if (UpdateCheckpoint()) return FileRun::Stopped;
    // A short read ends the file before any comparison: at the end of the file the buffer
    // may still hold the previous record, and taking it for a repeat would read for ever.
    if (file.read(record.data(), record_size) < record_size) {
      // A read error is no end: what follows was never read.
      if (!file.failed()) return FileRun::Finished;
      ReportUnreadableUpdateFile(path);
      return FileRun::Stopped;
    }
    if (skip_repeats) {
      // Only neighbours are compared, so A A B A is applied as A B A. A skipped record still
      // passes the checkpoint above.
      if (std::memcmp(record.data(), previous.data(), record_size) == 0) continue;
      previous = record;
    }
    apply(record.data());
  }
}

bool ForEachFamilyRecord(const std::string& folder, std::string_view base, std::size_t record_size,
                         bool skip_repeats, const std::function<void(const char* record)>& apply) {
  for (int n = 1; n <= kLastFamilyNumber; ++n) {
    FileRun run =
        ForEachUpdateRecord(FamilyFileName(folder, base, n), record_size, skip_repeats, apply);
    // A gap ends the family: with 001, 002 and 004 present, 004 is not read, and the counting loop
    // leaves it out too.
    if (run == FileRun::NotOpened) break;
    if (run == FileRun::Stopped) return false;
  }
  return true;
}

}  // namespace halv::updater
