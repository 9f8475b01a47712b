/*
 * Lists, copies, tests and empties folders through Win32 calls and std::filesystem, widening paths
 * on the way in and narrowing names on the way out. Failures come back in the return value:
 * nothing for an unreadable folder, an errno number from the copy, false from the other two. Apart
 * from the random generator that the copy keeps between calls, no state is held.
 */
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/folder_files.h"
#include "platform/paths.h"
#include "platform/win32_text.h"

namespace halv::platform {

using win32::widePath;

std::optional<std::vector<std::string>> listRegularFiles(const std::string& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE h =
      ::FindFirstFileW(widePath(joinPath(folder.empty() ? "." : folder, "*")).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty drive root has no "." entry, so the pattern can match nothing there: that is an
    // empty list, not a failure.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return std::nullopt;
  }
  std::vector<std::string> names;
  do {
    // `continue` in a do-while jumps to the condition, so a skipped entry still advances the
    // search.
    if (found.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
      continue;
    names.push_back(win32::narrowPath(found.cFileName));
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// CopyFileW to a fresh name beside `to` (it fails when that name exists), then a move over
// `to` with write-through. Windows has no mode bits to give the copy.
int copyRegularFile(const std::string& from, const std::string& to, unsigned /*mode*/) {
  const DWORD a = win32::attributesOf(from);
  if (a == INVALID_FILE_ATTRIBUTES) return win32::errnoOf(::GetLastError());
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return EINVAL;
  static std::mt19937_64 random{std::random_device{}()};
  std::string temp;
  bool copied = false;
  for (int attempt = 0; attempt < 100 && !copied; ++attempt) {
    temp = to + ".copy" + std::to_string(random() % 1000000000u);
    copied = ::CopyFileW(widePath(from).c_str(), widePath(temp).c_str(), TRUE) != 0;
    // Only a name already taken is worth another draw; any other error would meet the next name
    // too.
    if (!copied && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!copied) return win32::errnoOf(::GetLastError());
  if (!::MoveFileExW(widePath(temp).c_str(), widePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Read before the delete below, which may overwrite the last error.
    const int error = win32::errnoOf(::GetLastError());
    ::DeleteFileW(widePath(temp).c_str());
    return error;
  }
  return 0;
}

bool isRealFolder(const std::string& path) {
  std::string name = path;
  // "D:\sets\" becomes "D:\sets", but "D:\" keeps its separator, since "D:" alone means the
  // current folder of that drive.
  while (name.size() > 1 && (name.back() == '/' || name.back() == '\\') &&
         name[name.size() - 2] != ':')
    name.pop_back();
  const DWORD a = win32::attributesOf(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
         !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool removeFolderContents(const std::string& folder) {
  std::error_code ec;
  // Entries are gathered before the first removal, so the iterator never walks a folder that is
  // changing.
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(widePath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) return false;
  bool ok = true;
  for (const auto& entry : entries) {
    std::error_code rc;
    std::filesystem::remove_all(entry, rc);
    if (rc) ok = false;
  }
  return ok;
}

}  // namespace halv::platform
