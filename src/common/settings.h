// The settings store. Every setting of the system belongs to the practice system's
// configuration: the registry key "Software\Kelvora Dental Systems, Inc.\KELVORA\<section>"
// first, the practice system's INI file behind it.
//
// On Windows the two hives are the registry's HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
// (platform/registry.h). On Linux they are text files with the same key/value model:
//   current user   $KELVORA_HOME/user.reg
//   local machine  $KELVORA_SYSCONF/machine.reg
// Their format is described in docs/settings.md and at ProfileText in settings.cpp.
//
// INI files follow the Windows profile rules. A file argument without a folder names a file
// in KELVORA_HOME (the stand-in for the Windows directory), found without regard to case;
// "\" in a file argument is the folder separator "/". A relative folder part is taken below
// KELVORA_HOME as well, so no setting ever depends on the current directory.
//
// All writes replace their file atomically while holding the file's lock for the whole
// read-modify-write, so programs writing different settings at the same moment lose nothing.
// Damaged files never stop a read: whatever can be understood is used, the rest ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace halv {

// Key of the practice system's settings; a section's key is this followed by its name.
inline constexpr char kSettingsKeyPrefix[] = "Software\\Kelvora Dental Systems, Inc.\\KELVORA\\";

// The INI argument with the special meaning: "KELVORA.ini" is read and "KELVORA.INI" written
// (one file, since names resolve without regard to case).
inline constexpr char kPracticeIniArgument[] = "KELVORA\\";

// Reads setting `key` of `section` into `buffer`: the current user's hive, else the machine
// hive, else the INI file named by `ini` (see kPracticeIniArgument), else `default_value`
// (null = ""), with the INI rules for the default (trailing blanks dropped). A text longer
// than the buffer is cut to buffer_size - 1 bytes, wherever it was found. Returns the length
// of the text now in the buffer; 0 with nothing written when there is no buffer.
std::size_t ReadSetting(const char* section, const char* key, const char* default_value,
                        char* buffer, std::size_t buffer_size, const char* ini);

// Writes setting `key` of `section`: into the current user's hive (no key: delete the
// section's key; no value: delete the value) and, in every case, into the INI file named by
// `ini` with the INI rules. Returns 1 when the hive part succeeded, else 0. Deleting what is
// not there counts as a failure of the hive part, as a registry delete does.
int WriteSetting(const char* section, const char* key, const char* value, const char* ini);

// The administrator's write of the machine hive ($KELVORA_SYSCONF/machine.reg, halvdb
// settings --system): `key` of `section` set to `value`, or deleted when there is no value.
// The programs themselves never write it. The folder is made when missing (mode 0755) and a
// new hive gets mode 0644, since every user of the machine reads it. True when the hive now
// holds the change; deleting what is not there is false, as for WriteSetting.
bool WriteMachineSetting(const char* section, const char* key, const char* value);

// Windows profile read: value of `key` in `section` of INI file `file`, blanks around it
// dropped and one pair of enclosing quotes (" or ') removed; else `default_value` (null = "")
// without its trailing blanks. Cut to buffer_size - 1 bytes. Returns the length of the text
// in the buffer. Sections and keys compare without regard to case; the first section of the
// name and its first key of the name count.
std::size_t ReadProfileString(const char* section, const char* key, const char* default_value,
                              char* buffer, std::size_t buffer_size, const char* file);

// Windows profile write: sets `key` of `section` to `value`; no value deletes the key, no key
// deletes the section (every section and key of that name, so nothing of it can surface
// later). The rest of the file is kept byte for byte. A file that would not change is not
// written (so deleting from a missing file creates none). Returns false, leaving the file as
// it was, when the file cannot be read or written, or when the entry cannot be expressed in an
// INI line (line breaks anywhere, "]" in a section, "=" in a key, a key starting with "[" or
// ";"): writing it anyway would change other settings of the file.
bool WriteProfileString(const char* section, const char* key, const char* value, const char* file);

// Where a read finds a value, for tools that show it (halvdb settings): the same places in
// the same order as ReadSetting (user hive, machine hive, the INI file as read) or, for
// LocateProfileString, the INI file alone. The value is whole (never cut to a buffer); `path`
// is the file it came from. Nothing when no place has it (a default is no place).
struct SettingLocation {
  enum class Place { UserHive, MachineHive, IniFile };
  Place place;
  std::string path;
  std::string value;
};
std::optional<SettingLocation> LocateSetting(const char* section, const char* key, const char* ini);
std::optional<SettingLocation> LocateProfileString(const char* section, const char* key,
                                                   const char* file);

// The file a write of INI argument `ini` goes to (see kPracticeIniArgument), resolved as the
// write resolves it; empty when the argument names no file.
std::string ProfileWritePath(const char* ini);

// The hive files, for tools and tests (on Windows the registry hives' names).
std::string userHivePath();
std::string machineHivePath();

}  // namespace halv
