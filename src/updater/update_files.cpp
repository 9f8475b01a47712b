#include "updater/update_files.h"

#include <cstdio>
#include <cstring>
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

bool UpdateFileSize(const std::string& path, std::uint64_t* size) {
  platform::InputFile f;
  if (!f.open(path)) return false;
  *size = f.size();
  return true;
}

FileRun ForEachUpdateRecord(const std::string& path, std::size_t record_size, bool skip_repeats,
                            const std::function<void(const char* record)>& apply) {
  platform::InputFile file;
  if (!file.open(path)) return FileRun::NotOpened;
  std::vector<char> record(record_size), previous(record_size, '\0');
  for (;;) {
    if (UpdateCheckpoint()) return FileRun::Stopped;
    // A short read ends the file before any comparison: at the end of the file the buffer
    // may still hold the previous record, and taking it for a repeat would read for ever.
    if (file.read(record.data(), record_size) < record_size) return FileRun::Finished;
    if (skip_repeats) {
      if (std::memcmp(record.data(), previous.data(), record_size) == 0) continue;
      previous = record;
    }
    apply(record.data());
  }
}

bool ForEachFamilyRecord(const std::string& folder, std::string_view base,
                         std::size_t record_size, bool skip_repeats,
                         const std::function<void(const char* record)>& apply) {
  for (int n = 1; n <= kLastFamilyNumber; ++n) {
    FileRun run = ForEachUpdateRecord(FamilyFileName(folder, base, n), record_size, skip_repeats,
                                      apply);
    if (run == FileRun::NotOpened) break;
    if (run == FileRun::Stopped) return false;
  }
  return true;
}

}  // namespace halv::updater
