#include "common/settings.h"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace halv {
namespace {

using platform::equalsIgnoringCase;
using platform::FileStatus;
using platform::joinPath;

constexpr char kUserHiveName[] = "user.reg";
constexpr char kMachineHiveName[] = "machine.reg";

// First line of a hive file the programs create.
constexpr char kHiveHeader[] =
    "; Kelvora settings hive. \"[key path]\" starts a key, \"name=value\" lines follow;"
    " %XX stands for the byte with hex code XX.\n";

// Blanks as the profile rules see them (0x1A is the end-of-file mark of old DOS editors).
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Hive fields (key paths, value names, values) escape every byte that could end or change
// a line's meaning, and every byte outside printable ASCII, as %XX; a blank at either end is
// escaped too, so the reader may drop raw blanks around fields that a hand edit added.
std::string escapeHiveField(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto u = static_cast<unsigned char>(s[i]);
    bool edge_blank = u == ' ' && (i == 0 || i + 1 == s.size());
    if (u < 0x20 || u >= 0x7F || std::strchr("%=[];#", u) != nullptr || edge_blank) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += static_cast<char>(u);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" that does not start a valid escape stands for itself (damaged or hand-edited files).
std::string unescapeHiveField(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

enum class Dialect {
  Ini,   // Windows profile lines: raw text, ";" comments, quotes around values dropped
  Hive,  // settings hive lines: %XX escapes, ";" and "#" comments
};

// A profile or hive file as lines, edited in place: every line an edit does not touch keeps
// its bytes. The line grammar of both dialects:
//   [name]        starts a section (an INI section, or a hive key path); text after "]" is
//                 ignored, a missing "]" is tolerated
//   name=value    an entry of the section above it; blanks around name and value dropped
//   ;...          a comment (hive: "#..." too)
// Anything else (lines without "=", entries before the first section, a UTF-8 byte order
// mark) is kept but means nothing. A file that starts with a UTF-16 byte order mark is
// another encoding: it reads as empty and is never rewritten.
class ProfileText {
 public:
  ProfileText(std::string text, Dialect dialect) : text_(std::move(text)), dialect_(dialect) {
    parse();
  }

  const std::string& text() const { return text_; }

  std::optional<std::string> get(std::string_view section, std::string_view key) const {
    std::optional<std::size_t> header = firstSection(section);
    if (!header) return std::nullopt;
    for (std::size_t i = *header + 1; i < sectionEnd(*header); ++i)
      if (isEntry(lines_[i], key)) return lines_[i].value;
    return std::nullopt;
  }

  // Sets the first entry of `key` in the first section of its name, else adds the entry at
  // the end of that section, else adds the section at the end of the file.
  bool set(std::string_view section, std::string_view key, std::string_view value) {
    if (foreign_) return false;
    if (std::optional<std::size_t> header = firstSection(section)) {
      std::size_t last = *header;
      for (std::size_t i = *header + 1; i < sectionEnd(*header); ++i) {
        const Line& line = lines_[i];
        if (isEntry(line, key)) {  // keep the spelling the file already uses
          splice(line.begin, line.end, entryText(line.name, value));
          return true;
        }
        if (!line.blank) last = i;
      }
      const Line& after = lines_[last];
      splice(after.next, after.next, (after.terminated ? "" : eol_) + entryText(key, value) + eol_);
      return true;
    }
    std::string add;
    if (!lines_.empty() && !lines_.back().terminated) add += eol_;
    if (!lines_.empty() && !lines_.back().blank) add += eol_;  // a blank line between sections
    add += sectionText(section) + eol_ + entryText(key, value) + eol_;
    splice(text_.size(), text_.size(), add);
    return true;
  }

  // Removes every entry of `key` in every section of the name. True when one was there.
  bool removeKey(std::string_view section, std::string_view key) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t h = 0; h < lines_.size(); ++h) {
      if (!isSection(lines_[h], section)) continue;
      for (std::size_t i = h + 1; i < sectionEnd(h); ++i)
        if (isEntry(lines_[i], key)) ranges.emplace_back(lines_[i].begin, lines_[i].next);
    }
    return erase(ranges);
  }

  // Removes every section of the name with all its lines. True when one was there.
  bool removeSection(std::string_view section) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t h = 0; h < lines_.size(); ++h) {
      if (!isSection(lines_[h], section)) continue;
      std::size_t end = sectionEnd(h);
      ranges.emplace_back(lines_[h].begin, end < lines_.size() ? lines_[end].begin : text_.size());
    }
    return erase(ranges);
  }

  // Whether a section named `section` + "\" + something exists (a registry subkey).
  bool hasSubsections(std::string_view section) const {
    for (const Line& line : lines_) {
      if (line.kind != Line::Section || line.name.size() <= section.size() + 1) continue;
      if (equalsIgnoringCase(std::string_view(line.name).substr(0, section.size()), section) &&
          line.name[section.size()] == '\\')
        return true;
    }
    return false;
  }

 private:
  struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    std::size_t begin = 0;  // first byte
    std::size_t end = 0;    // end of the content: before "\r\n" or "\n"
    std::size_t next = 0;   // first byte of the next line
    bool terminated = false;
    bool blank = true;
    std::string name, value;  // decoded
  };

  void parse() {
    lines_.clear();
    eol_ = "\n";
    foreign_ = text_.rfind("\xFF\xFE", 0) == 0 || text_.rfind("\xFE\xFF", 0) == 0;
    if (foreign_) return;
    std::size_t pos = text_.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    bool eol_seen = false;
    while (pos < text_.size()) {
      Line line;
      line.begin = pos;
      std::size_t nl = text_.find('\n', pos);
      if (nl == std::string::npos) {
        line.end = line.next = text_.size();
      } else {
        line.terminated = true;
        line.next = nl + 1;
        line.end = (nl > pos && text_[nl - 1] == '\r') ? nl - 1 : nl;
        if (!eol_seen) eol_ = text_.substr(line.end, line.next - line.end);  // follow the file
        eol_seen = true;
      }
      classify(line);
      pos = line.next;
      lines_.push_back(std::move(line));
    }
  }

  void classify(Line& line) const {
    std::string_view s = trim(std::string_view(text_).substr(line.begin, line.end - line.begin));
    line.blank = s.empty();
    if (s.empty() || s[0] == ';' || (dialect_ == Dialect::Hive && s[0] == '#')) return;
    if (s[0] == '[') {
      std::size_t close = s.find(']');
      line.kind = Line::Section;
      line.name = decode(trim(s.substr(1, close == std::string_view::npos ? close : close - 1)));
      return;
    }
    std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return;
    line.kind = Line::Entry;
    line.name = decode(trim(s.substr(0, eq)));
    std::string_view value = trim(s.substr(eq + 1));
    if (dialect_ == Dialect::Ini && value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
        value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    line.value = decode(value);
  }

  std::string decode(std::string_view s) const {
    return dialect_ == Dialect::Hive ? unescapeHiveField(s) : std::string(s);
  }
  std::string encode(std::string_view s) const {
    return dialect_ == Dialect::Hive ? escapeHiveField(s) : std::string(s);
  }
  std::string sectionText(std::string_view name) const { return "[" + encode(name) + "]"; }
  std::string entryText(std::string_view key, std::string_view value) const {
    return encode(key) + "=" + encode(value);
  }

  static bool isSection(const Line& line, std::string_view name) {
    return line.kind == Line::Section && equalsIgnoringCase(line.name, name);
  }
  static bool isEntry(const Line& line, std::string_view key) {
    return line.kind == Line::Entry && equalsIgnoringCase(line.name, key);
  }

  std::optional<std::size_t> firstSection(std::string_view name) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (isSection(lines_[i], name)) return i;
    return std::nullopt;
  }

  // Index of the line that ends the section starting at `header`: the next section or the end.
  std::size_t sectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
    return i;
  }

  void splice(std::size_t from, std::size_t to, const std::string& with) {
    text_.replace(from, to - from, with);
    parse();
  }

  // `ranges` come in file order and do not overlap; erase from the back keeps offsets valid.
  bool erase(const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    if (foreign_ || ranges.empty()) return false;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
      text_.erase(it->first, it->second - it->first);
    parse();
    return true;
  }

  std::string text_;
  Dialect dialect_;
  std::vector<Line> lines_;
  std::string eol_;
  bool foreign_ = false;
};

// Where a file argument points: a bare name lies in KELVORA_HOME; "\" separates folders.
struct FileLocation {
  std::string folder;
  std::string name;
  bool fold_case;  // resolve the name without regard to case (INI files)
};

std::optional<FileLocation> locateProfile(const char* file) {
  if (!file || !*file) return std::nullopt;
  std::string f(file);
  for (char& c : f)
    if (c == '\\') c = '/';
  std::size_t slash = f.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : f.substr(0, slash);
  std::string name = slash == std::string::npos ? f : f.substr(slash + 1);
  if (slash == 0 || (slash != std::string::npos && !platform::isAbsolutePath(folder) &&
                     platform::isAbsolutePath(f.substr(0, slash + 1)))) {
    folder = f.substr(0, slash + 1);  // the root itself: "/", or "C:/" on Windows
  } else if (folder.empty() || !platform::isAbsolutePath(folder)) {
    std::string home = platform::kelvoraHome();
    if (home.empty()) return std::nullopt;
    folder = folder.empty() ? home : joinPath(home, folder);
  }
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return FileLocation{folder, name, true};
}

std::string pathOf(const FileLocation& where) {
  return joinPath(where.folder, where.fold_case
                                    ? platform::resolveNameInFolder(where.folder, where.name)
                                    : where.name);
}

// One read-modify-write of a file under its lock. `edit` makes its change and returns its
// own result; the file is replaced only when its text changed. False when the lock, the read
// or the write fails: a file that exists but cannot be read is never overwritten.
bool editFile(const FileLocation& where, Dialect dialect, const char* new_file_header,
              const std::function<bool(ProfileText&)>& edit, unsigned new_file_mode = 0600) {
  std::unique_ptr<platform::FileLock> lock;
  if (platform::FileLock::acquire(joinPath(where.folder, where.name), lock) != FileStatus::Ok)
    return false;
  // Resolved under the lock: two writers with different spellings of a new file must not
  // each create their own.
  std::string path = pathOf(where);
  std::string bytes;
  FileStatus st = platform::readWholeFile(path, bytes);
  if (st == FileStatus::NotFound && new_file_header)
    bytes = new_file_header;
  else if (st != FileStatus::Ok && st != FileStatus::NotFound)
    return false;
  ProfileText text(bytes, dialect);
  bool result = edit(text);
  if (text.text() == bytes) return result;
  return platform::replaceFile(path, text.text(), new_file_mode) == FileStatus::Ok && result;
}

std::optional<std::string> readValue(const FileLocation& where, Dialect dialect,
                                     std::string_view section, std::string_view key) {
  std::string bytes;
  if (platform::readWholeFile(pathOf(where), bytes) != FileStatus::Ok) return std::nullopt;
  return ProfileText(std::move(bytes), dialect).get(section, key);
}

// Copies `text` up to its first NUL, cut to the buffer, and terminates it.
std::size_t copyCut(std::string_view text, char* buffer, std::size_t buffer_size) {
  text = text.substr(0, text.find('\0'));
  std::size_t n = std::min(text.size(), buffer_size - 1);
  std::memmove(buffer, text.data(), n);  // the default may come from the caller's buffer
  buffer[n] = '\0';
  return n;
}

std::optional<FileLocation> userHive() {
  std::string home = platform::kelvoraHome();
  if (home.empty()) return std::nullopt;
  return FileLocation{home, kUserHiveName, false};
}

FileLocation machineHive() { return {platform::kelvoraSysconf(), kMachineHiveName, false}; }

std::string sectionKeyPath(const char* section) {
  return std::string(kSettingsKeyPrefix) + section;
}

const char* iniFileName(const char* ini, bool for_write) {
  if (ini && equalsIgnoringCase(ini, kPracticeIniArgument))
    return for_write ? "KELVORA.INI" : "KELVORA.ini";
  return ini;
}

// What an INI line can carry without changing the meaning of other lines.
bool iniCanHold(std::string_view section, std::string_view key, std::string_view value) {
  return !hasLineBreak(section) && section.find(']') == std::string_view::npos && !key.empty() &&
         !hasLineBreak(key) && key.find('=') == std::string_view::npos && key[0] != '[' &&
         key[0] != ';' && !hasLineBreak(value);
}

// The hives: the system's registry where there is one (Windows), else our hive files.
std::optional<std::string> readHives(const std::string& key_path, const char* key) {
  if (platform::systemRegistry()) {
    for (platform::RegistryHive hive :
         {platform::RegistryHive::CurrentUser, platform::RegistryHive::LocalMachine}) {
      if (std::optional<std::string> value = platform::readRegistryValue(hive, key_path, key))
        return value;
    }
    return std::nullopt;
  }
  std::optional<FileLocation> hives[] = {userHive(), machineHive()};
  for (const std::optional<FileLocation>& hive : hives) {
    if (!hive) continue;
    if (std::optional<std::string> value = readValue(*hive, Dialect::Hive, key_path, key))
      return value;
  }
  return std::nullopt;
}

// No key: delete the section's key (refused while it has subkeys, as the registry refuses);
// no value: delete the value.
bool writeUserHive(const std::string& key_path, const char* key, const char* value) {
  if (platform::systemRegistry()) {
    constexpr auto kUser = platform::RegistryHive::CurrentUser;
    if (!key) return platform::deleteRegistryKey(kUser, key_path);
    if (!value) return platform::deleteRegistryValue(kUser, key_path, key);
    return platform::writeRegistryValue(kUser, key_path, key, value);
  }
  std::optional<FileLocation> hive = userHive();
  if (!hive) return false;
  return editFile(*hive, Dialect::Hive, kHiveHeader, [&](ProfileText& text) {
    if (!key) return !text.hasSubsections(key_path) && text.removeSection(key_path);
    if (!value) return text.removeKey(key_path, key);
    return text.set(key_path, key, value);
  });
}

}  // namespace

std::string userHivePath() {
  if (platform::systemRegistry())
    return platform::registryHiveName(platform::RegistryHive::CurrentUser);
  std::optional<FileLocation> hive = userHive();
  return hive ? pathOf(*hive) : std::string();
}

std::string machineHivePath() {
  if (platform::systemRegistry())
    return platform::registryHiveName(platform::RegistryHive::LocalMachine);
  return pathOf(machineHive());
}

std::size_t ReadProfileString(const char* section, const char* key, const char* default_value,
                              char* buffer, std::size_t buffer_size, const char* file) {
  if (!buffer || buffer_size == 0) return 0;
  if (section && key) {
    if (std::optional<FileLocation> where = locateProfile(file)) {
      if (std::optional<std::string> value =
              readValue(*where, Dialect::Ini, trim(section), trim(key)))
        return copyCut(*value, buffer, buffer_size);
    }
  }
  std::string_view def = default_value ? default_value : "";
  while (!def.empty() && isBlank(def.back())) def.remove_suffix(1);
  return copyCut(def, buffer, buffer_size);
}

bool WriteProfileString(const char* section, const char* key, const char* value, const char* file) {
  std::optional<FileLocation> where = locateProfile(file);
  if (!section || !where) return false;
  std::string_view sec = trim(section);
  if (!key)
    return editFile(*where, Dialect::Ini, nullptr, [&](ProfileText& text) {
      text.removeSection(sec);
      return true;
    });
  std::string_view k = trim(key);
  if (!value)
    return editFile(*where, Dialect::Ini, nullptr, [&](ProfileText& text) {
      text.removeKey(sec, k);
      return true;
    });
  if (!iniCanHold(sec, k, value)) return false;
  return editFile(*where, Dialect::Ini, nullptr,
                  [&](ProfileText& text) { return text.set(sec, k, value); });
}

std::size_t ReadSetting(const char* section, const char* key, const char* default_value,
                        char* buffer, std::size_t buffer_size, const char* ini) {
  if (!buffer || buffer_size == 0) return 0;
  if (section && key) {
    // A value too long for the buffer is cut here rather than passed over: falling through
    // would hand the caller an older value from a lower place as if it were current.
    if (std::optional<std::string> value = readHives(sectionKeyPath(section), key))
      return copyCut(*value, buffer, buffer_size);
  }
  return ReadProfileString(section, key, default_value, buffer, buffer_size,
                           iniFileName(ini, false));
}

std::optional<SettingLocation> LocateProfileString(const char* section, const char* key,
                                                   const char* file) {
  if (!section || !key) return std::nullopt;
  std::optional<FileLocation> where = locateProfile(file);
  if (!where) return std::nullopt;
  std::optional<std::string> value = readValue(*where, Dialect::Ini, trim(section), trim(key));
  if (!value) return std::nullopt;
  return SettingLocation{SettingLocation::Place::IniFile, pathOf(*where), std::move(*value)};
}

std::optional<SettingLocation> LocateSetting(const char* section, const char* key,
                                             const char* ini) {
  if (!section || !key) return std::nullopt;
  const std::string key_path = sectionKeyPath(section);
  if (platform::systemRegistry()) {
    using platform::RegistryHive;
    const std::pair<RegistryHive, SettingLocation::Place> places[] = {
        {RegistryHive::CurrentUser, SettingLocation::Place::UserHive},
        {RegistryHive::LocalMachine, SettingLocation::Place::MachineHive}};
    for (const auto& [hive, place] : places) {
      if (std::optional<std::string> value = platform::readRegistryValue(hive, key_path, key))
        return SettingLocation{place, platform::registryHiveName(hive) + "\\" + key_path,
                               std::move(*value)};
    }
    return LocateProfileString(section, key, iniFileName(ini, false));
  }
  const std::pair<std::optional<FileLocation>, SettingLocation::Place> hives[] = {
      {userHive(), SettingLocation::Place::UserHive},
      {machineHive(), SettingLocation::Place::MachineHive}};
  for (const auto& [hive, place] : hives) {
    if (!hive) continue;
    if (std::optional<std::string> value = readValue(*hive, Dialect::Hive, key_path, key))
      return SettingLocation{place, pathOf(*hive), std::move(*value)};
  }
  return LocateProfileString(section, key, iniFileName(ini, false));
}

std::string ProfileWritePath(const char* ini) {
  std::optional<FileLocation> where = locateProfile(iniFileName(ini, true));
  return where ? pathOf(*where) : std::string();
}

bool WriteMachineSetting(const char* section, const char* key, const char* value) {
  if (!section || !key) return false;
  if (platform::systemRegistry()) {
    constexpr auto kMachine = platform::RegistryHive::LocalMachine;
    const std::string key_path = sectionKeyPath(section);
    return value ? platform::writeRegistryValue(kMachine, key_path, key, value)
                 : platform::deleteRegistryValue(kMachine, key_path, key);
  }
  const FileLocation hive = machineHive();
  // Every user of the machine reads it: a new folder and a new hive are readable by all.
  if (hive.folder.empty() || !platform::makeFolders(hive.folder, 0755)) return false;
  const std::string key_path = sectionKeyPath(section);
  return editFile(
      hive, Dialect::Hive, kHiveHeader,
      [&](ProfileText& text) {
        return value ? text.set(key_path, key, value) : text.removeKey(key_path, key);
      },
      0644);
}

int WriteSetting(const char* section, const char* key, const char* value, const char* ini) {
  if (!section) return 0;
  const bool hive_ok = writeUserHive(sectionKeyPath(section), key, value);
  WriteProfileString(section, key, value, iniFileName(ini, true));
  return hive_ok ? 1 : 0;
}

}  // namespace halv
