// Whole-folder work for the updater's update sources: listing the files a removable disk or
// an update folder holds, copying one into another folder, and emptying a scratch folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halv::platform {

// The names of the regular files in `folder` (no folders, links, pipes or devices), in
// byte-wise name order. Nothing when the folder cannot be read.
std::optional<std::vector<std::string>> listRegularFiles(const std::string& folder);

// Copies the regular file `from` to `to`, replacing a file of that name: the bytes go to a
// new file beside `to` first, which is then renamed over it, so `to` is never written
// through a link standing there and is never left half-written. The new file gets `mode`.
// Returns 0, or the system's error number of the failing step (`from` that is not a
// regular file: EINVAL).
int copyRegularFile(const std::string& from, const std::string& to, unsigned mode = 0600);

// Whether `path` is a folder itself (a link to a folder does not count, with or without a
// final "/" after its name).
bool isRealFolder(const std::string& path);

// Removes everything inside `folder` (links are removed, never followed); the folder stays.
// False when something could not be removed or the folder could not be read.
bool removeFolderContents(const std::string& folder);

}  // namespace halv::platform
