// halvdb settings get|set|unset|list: the settings an installation writes, written through
// the settings store exactly where the programs read them, as `git config` does for git.
//
// Each setting keeps the section, key and INI argument its readers pass, and how they read
// it: through the settings store (the user hive, the machine hive, then the INI file: a set
// writes the user hive and the INI file, as the programs' own writes do) or from the INI file
// alone (the practice library's settings in "KELVORA.INI"). With --system a set or unset
// works on the machine hive instead, which every user of the workstation reads after their
// own hive: the administrator's way to set HALVPATH once for all of them.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"
#include "halvdb/registry.h"
#include "halvdb/session.h"

namespace halv::halvdb {
namespace {

enum class Store {
  Setting,  // ReadSetting: user hive, machine hive, then the INI file
  Profile,  // ReadProfileString: the INI file alone
};

enum class Kind {
  AbsoluteFolder,  // read as a folder; a relative one would follow each program's start folder
  Folder,          // a relative folder lies below KELVORA_HOME
  Number,          // a whole number from `low` to `high`, as the reader accepts it
  Printer,         // "device,driver,port", none of them empty
};

struct KnownSetting {
  const char* name;  // as halvdb shows it; typed in any case
  const char* section;
  const char* key;
  const char* ini;
  Store store;
  Kind kind;
  long low = 0, high = 0;
};

// The order of `list`.
constexpr KnownSetting kSettings[] = {
    {"HALVPATH", "GENERAL", "HALVPATH", "KELVORA", Store::Setting, Kind::AbsoluteFolder},
    {"EXEPATH", "GENERAL", "EXEPATH", "KELVORA", Store::Setting, Kind::AbsoluteFolder},
    {"DATAPATH", "KVDATA", "DATAPATH", "KELVORA.INI", Store::Profile, Kind::Folder},
    {"RETRY", "KVDATA", "RETRY", "KELVORA.INI", Store::Profile, Kind::Number, 0, 100000},
    {"PAUSE", "KVDATA", "PAUSE", "KELVORA.INI", Store::Profile, Kind::Number, 0, 200},
    {"HalvicCodes", "General", "HalvicCodes", "KELVORA.INI", Store::Profile, Kind::Number, 2, 4},
    {"CDT4Codes", "General", "CDT4Codes", "KELVORA.INI", Store::Profile, Kind::Number, 0, 1},
    {"Printer", "Report", "Printer", "KELVORA.INI", Store::Setting, Kind::Printer},
    {"PACKAGETIMEOUT", "GENERAL", "PACKAGETIMEOUT", "KELVORA.INI", Store::Setting, Kind::Number, 1,
     86400},
};

const KnownSetting* Find(std::string_view name) {
  for (const KnownSetting& s : kSettings)
    if (name == s.name) return &s;
  return nullptr;
}

std::optional<SettingLocation> Locate(const KnownSetting& s) {
  return s.store == Store::Setting ? LocateSetting(s.section, s.key, s.ini)
                                   : LocateProfileString(s.section, s.key, s.ini);
}

std::string Shown(const SettingLocation& where, bool origin) {
  return origin ? where.path + "\t" + where.value : where.value;
}

int Usage(const std::string& text) {
  std::fprintf(stderr, "halvdb: %s\n", text.c_str());
  return kExitUsage;
}

// A usage error for a value the programs would not read as meant; empty when it is fine.
std::string Problem(const KnownSetting& s, const std::string& value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f)
      return "a setting's value holds no line breaks or control characters";
  if (value.empty()) return std::string(s.name) + " cannot be empty (use unset)";
  switch (s.kind) {
    case Kind::AbsoluteFolder:
      if (value.front() != '/')
        return std::string(s.name) +
               " must be an absolute folder: the programs would look for a relative one in "
               "whatever folder they start in";
      break;
    case Kind::Folder:
      break;
    case Kind::Number: {
      long n = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (error != std::errc() || end != value.data() + value.size() || n < s.low || n > s.high)
        return std::string(s.name) + " is a whole number from " + std::to_string(s.low) + " to " +
               std::to_string(s.high);
      break;
    }
    case Kind::Printer: {
      const std::size_t first = value.find(',');
      const std::size_t second = first == std::string::npos ? first : value.find(',', first + 1);
      const auto blank = [](std::string_view part) {
        return part.find_first_not_of(" \t") == std::string_view::npos;
      };
      const std::string_view v = value;
      if (second == std::string::npos || blank(v.substr(0, first)) ||
          blank(v.substr(first + 1, second - first - 1)) || blank(v.substr(second + 1)))
        return "Printer is DEVICE,DRIVER,PORT (driver PDF: the port is the PDF file)";
      break;
    }
  }
  return {};
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Set(const KnownSetting& s, const std::string& value) {
  if (std::string problem = Problem(s, value); !problem.empty()) return Usage(problem);
  const std::string target = s.store == Store::Setting ? userHivePath() : ProfileWritePath(s.ini);
  if (target.empty()) return Fail("no settings folder (KELVORA_HOME, HOME)");
  bool written = s.store == Store::Setting
                     ? WriteSetting(s.section, s.key, value.c_str(), s.ini) == 1
                     : WriteProfileString(s.section, s.key, value.c_str(), s.ini);
  // What counts is what the programs now read: a hive that cannot be written still leaves the
  // value in the INI file behind it, which they read when the hive has none.
  const std::optional<SettingLocation> now = Locate(s);
  if (!now || now->value != value)
    return Fail("cannot write " + std::string(s.name) + " into " + target);
  if (!written)
    std::fprintf(stderr, "halvdb: note: %s could not be written; %s is in %s\n", target.c_str(),
                 s.name, now->path.c_str());
  if (s.kind == Kind::AbsoluteFolder && !IsFolder(value))
    std::fprintf(stderr, "halvdb: note: %s is not a folder (yet)\n", value.c_str());
  return kExitOk;
}

int Unset(const KnownSetting& s) {
  if (!Locate(s)) return Fail(std::string(s.name) + " is not set");
  if (s.store == Store::Setting)
    WriteSetting(s.section, s.key, nullptr, s.ini);
  else
    WriteProfileString(s.section, s.key, nullptr, s.ini);
  if (const std::optional<SettingLocation> left = Locate(s)) {
    return Fail(std::string(s.name) + " is still set in " + left->path +
                (left->place == SettingLocation::Place::MachineHive
                     ? " (the machine's settings: halvdb settings unset --system)"
                     : ""));
  }
  return kExitOk;
}

// The machine hive: only settings the programs read through the hives live there.
std::string SystemProblem(const KnownSetting& s) {
  if (s.store == Store::Setting) return {};
  return std::string(s.name) + " is read from each user's " + s.ini +
         " only; --system does not apply";
}

// A value of this user's own hive comes first for this user: said, since it hides the
// machine's value the administrator just changed.
void NoteUserValue(const KnownSetting& s) {
  const std::optional<SettingLocation> now = Locate(s);
  if (now && now->place == SettingLocation::Place::UserHive)
    std::fprintf(stderr, "halvdb: note: this user's own %s=%s (in %s) comes first for this user\n",
                 s.name, now->value.c_str(), now->path.c_str());
}

int SetSystem(const KnownSetting& s, const std::string& value) {
  if (std::string problem = SystemProblem(s); !problem.empty()) return Usage(problem);
  if (std::string problem = Problem(s, value); !problem.empty()) return Usage(problem);
  if (!WriteMachineSetting(s.section, s.key, value.c_str()))
    return Fail("cannot write " + std::string(s.name) + " into " + machineHivePath());
  NoteUserValue(s);
  if (s.kind == Kind::AbsoluteFolder && !IsFolder(value))
    std::fprintf(stderr, "halvdb: note: %s is not a folder (yet)\n", value.c_str());
  return kExitOk;
}

int UnsetSystem(const KnownSetting& s) {
  if (std::string problem = SystemProblem(s); !problem.empty()) return Usage(problem);
  if (!WriteMachineSetting(s.section, s.key, nullptr)) {
    const std::optional<SettingLocation> now = Locate(s);
    if (now && now->place == SettingLocation::Place::MachineHive)
      return Fail("cannot write " + std::string(s.name) + " into " + machineHivePath());
    return Fail(std::string(s.name) + " is not set in " + machineHivePath());
  }
  NoteUserValue(s);
  return kExitOk;
}

Command SetupSettings(CLI::App& app) {
  auto* sub = app.add_subcommand(
      "settings", "Show and change the settings the programs read (HALVPATH, DATAPATH, ...)");
  std::vector<std::string> names;
  for (const KnownSetting& s : kSettings) names.push_back(s.name);
  auto name = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();
  auto origin = std::make_shared<bool>(false);
  auto system = std::make_shared<bool>(false);
  const auto add_name = [&](CLI::App* command) {
    command->add_option("NAME", *name, "The setting")
        ->required()
        ->transform(CLI::IsMember(names, CLI::ignore_case));
  };

  auto* get = sub->add_subcommand("get", "Print a setting's value as the programs read it");
  add_name(get);
  get->add_flag("--show-origin", *origin, "Print the file it comes from first, and a tab");
  auto* set = sub->add_subcommand("set", "Write a setting where the programs read it");
  add_name(set);
  set->add_option("VALUE", *value, "The new value")->required();
  const char* system_help = "The machine's settings (every user's, after their own)";
  set->add_flag("--system", *system, system_help);
  auto* unset = sub->add_subcommand("unset", "Remove a setting from the user's settings");
  add_name(unset);
  unset->add_flag("--system", *system, system_help);
  auto* list = sub->add_subcommand("list", "Print every setting that has a value, NAME=VALUE");
  list->add_flag("--show-origin", *origin, "Print the file each comes from first, and a tab");
  sub->require_subcommand(1);

  return {sub, [=] {
            if (list->parsed()) {
              for (const KnownSetting& s : kSettings) {
                if (const std::optional<SettingLocation> where = Locate(s)) {
                  const std::string line = *origin ? where->path + "\t" : std::string();
                  std::printf("%s%s=%s\n", line.c_str(), s.name, where->value.c_str());
                }
              }
              return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
            }
            const KnownSetting* s = Find(*name);
            if (s == nullptr) return Usage("unknown setting " + *name);
            if (get->parsed()) {
              const std::optional<SettingLocation> where = Locate(*s);
              if (!where) return Fail(std::string(s->name) + " is not set");
              std::printf("%s\n", Shown(*where, *origin).c_str());
              return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
            }
            if (set->parsed()) return *system ? SetSystem(*s, *value) : Set(*s, *value);
            return *system ? UnsetSystem(*s) : Unset(*s);
          }};
}

const CommandRegistrar kRegistrar{"settings", SetupSettings};

}  // namespace
}  // namespace halv::halvdb
