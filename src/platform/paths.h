// The folders the programs keep their settings and runtime files in, and the name rules
// that let Windows-style names (case-insensitive, "\" separated) work on this platform.
//
//   KELVORA_HOME     stands for the Windows directory: INI files, user settings hive,
//                    interface files. Default $XDG_CONFIG_HOME/kelvora, else
//                    ~/.config/kelvora. Created with mode 0700 when missing.
//   KELVORA_SYSCONF  machine-wide state (the machine settings hive). Default /etc/kelvora.
//                    Never created by the programs.
//   runtime folder   per-user sockets: $XDG_RUNTIME_DIR/kelvora, else $KELVORA_HOME/run.
//                    Mode 0700, owned by the user.
//
// Every folder comes back without a final "/" and absolute: a relative KELVORA_HOME or
// KELVORA_SYSCONF is taken from the current folder the first time the value is seen and
// kept for the rest of the run, so that a later change of folder moves no setting.
#pragma once

#include <string>
#include <string_view>

namespace halv::platform {

// KELVORA_HOME, created (with missing parents, mode 0700) on first use. Empty only when no
// home folder can be found at all.
std::string kelvoraHome();

// KELVORA_SYSCONF, as configured; not created.
std::string kelvoraSysconf();

// The per-user runtime folder, created with mode 0700. Empty when it cannot be made private:
// the path is not a folder (a symlink counts as not a folder), or belongs to another user.
std::string runtimeFolder();

// `folder` with a final "/" added when it lacks one; an empty text stays empty.
std::string withFinalSlash(std::string_view folder);

// `name` inside `folder` ("/" + name for the root folder).
std::string joinPath(const std::string& folder, const std::string& name);

// The spelling under which `name` exists in `folder`, compared without regard to ASCII
// case; `name` itself when nothing matches. When several entries differ only by case, the
// byte-wise smallest wins whatever spelling was asked for, so every spelling of one name
// resolves to the same file.
std::string resolveNameInFolder(const std::string& folder, std::string_view name);

// Whether `path` is a folder (or a link to one).
bool isFolder(const std::string& path);

// Whether anything stands at `path`: a file, a folder, or a link (a dangling one included).
// A name that cannot be looked at (no search right on its folder) counts as taken, so that
// callers that create only where nothing is never write over what they cannot see.
bool nameTaken(const std::string& path);

// Why this user cannot write at `path`: EACCES or EPERM (no write right on the file, or no
// write and search right on the folder), EROFS (a read-only file system or share); 0 when
// writing is allowed, when nothing stands there, or when the cause is another one. A file is
// opened for writing to find out (nothing is written, nothing locked); the fault seam's
// opens cover it.
int writeRefusal(const std::string& path);

// The path under which the file `path` is found: `path` itself when anything stands there,
// else the one entry of its folder whose name equals the last part of `path` without regard
// to ASCII case (resolveNameInFolder picks among several), else `path` unchanged. For files
// that may come from Windows with their names in any case ("HALVE.DAT" for "halve.dat").
std::string resolveExistingPath(const std::string& path);

// Creates `folder` and its missing parents with `mode`. True when it is a folder afterwards.
bool makeFolders(const std::string& folder, unsigned mode = 0700);

// Whether `path` names its place without the current folder: "/..." here; on Windows also
// "C:/...", "C:\\..." and "//server/share" (either separator).
bool isAbsolutePath(std::string_view path);

// ASCII-only case-insensitive equality (bytes above 127 compare exactly).
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace halv::platform
