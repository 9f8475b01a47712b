// What the commands of halvdb share: the global options, the database folder, the session
// that holds the lock file for a command's run, and text conversion for the output.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "halvdb/registry.h"

namespace CLI {
class App;
}

namespace halv::halvdb {

// The eleven data file sets in the order of the updater's "All Files" rebuild; the lock file
// "datalok" is not among them.
inline constexpr std::array<std::string_view, 11> kDataSets = {
    "halve",   "halvc", "halvf", "halv1",   "halv2", "mcplan",
    "mcpcode", "mcada", "mcmod", "mcadmin", "mcfee"};

// Options given before (or after) the command.
struct GlobalOptions {
  std::string db;  // --db DIR
  bool db_given = false;
};
GlobalOptions& Options();

// Adds the global options to the application (main.cpp does this once).
void AddGlobalOptions(CLI::App& app);

// Installs the text user interface: messages of the core as "caption: text" on stderr.
void InstallTextUi();

// The database folder: --db when given, else "HALVPATH" found exactly as the programs find
// it. Empty when neither gives one.
std::string DatabaseFolder();

// How a command holds the lock file for its run.
enum class Access {
  Read,   // shared, as the viewer does: refused while the updater (or a writer) runs
  Write,  // exclusively, as the updater does: refused while any viewer (or reader) runs
};

// Opens the database like the viewer (Read) or the updater (Write) and holds the lock file
// until destroyed. When the open fails, the core has shown its one message (the in-use
// message, say) on stderr and `ok()` is false; nothing is left open.
class Session {
 public:
  explicit Session(Access access);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Adds the positional argument NAME that takes a Halvic plan number or managed-care plan id:
// 1 to 7 characters (anything else is a usage error), padded with blanks to the 7 of the
// key before it lands in `target`.
void AddPlanIdArgument(CLI::App& sub, std::string& target, const std::string& name,
                       const std::string& help);

// "halvdb: <text>" on stderr; returns kExitFailure for `return Fail(...)`.
int Fail(std::string_view text);

// The frame of a command that shows one plan: holds the database shared (as the viewer),
// makes sure the plan's file sets open and closes them again, then runs `show`. The viewer's
// loads are silent about a file that cannot be opened; here that gives "halvdb: cannot open
// the <what> files (error N)" and kExitFailure instead of a misleading "not found".
int RunWithPlanFiles(std::initializer_list<std::string_view> sets, std::string_view what,
                     const std::function<int()>& show);

// A command on one plan: `load` fills a plan (the viewer's loader), then `act` runs on it and
// gives the exit code. A plan that is not there gives "halvdb: <what> plan "<id>" not found"
// and kExitFailure.
// After a plan load that gave `rc`: kExitOk when it was loaded or not found (101), else the
// load failure's text ("insurance" or "managed-care" plan `id`) and kExitFailure.
int LoadFailed(std::string_view what, std::string_view id, int rc);

template <class Plan>
int WithLoadedPlan(std::initializer_list<std::string_view> sets, std::string_view what,
                   const std::string& id, int (*load)(Plan&, std::string_view),
                   const std::function<int(Plan&)>& act) {
  return RunWithPlanFiles(sets, what, [&] {
    auto loaded = std::make_unique<Plan>();  // up to 40 KB: kept off the stack
    const int rc = load(*loaded, id);
    if (int failed = LoadFailed(what, id, rc); failed != kExitOk) return failed;
    if (!loaded->shown()) {
      return Fail(std::string(what) + " plan \"" + id.substr(0, id.find_last_not_of(' ') + 1) +
                  "\" not found");
    }
    return act(*loaded);
  });
}

// A command that shows one plan: the JSON text from `to_json` or the listing of `print` goes
// to stdout.
template <class Plan>
int ShowPlan(std::initializer_list<std::string_view> sets, std::string_view what,
             const std::string& id, bool json, int (*load)(Plan&, std::string_view),
             std::string (*to_json)(const Plan&), void (*print)(const Plan&)) {
  return WithLoadedPlan<Plan>(sets, what, id, load, [&](Plan& loaded) {
    if (json) {
      std::fputs((to_json(loaded) + "\n").c_str(), stdout);
    } else {
      print(loaded);
    }
    return kExitOk;
  });
}

// Record text is single-byte: each byte becomes the Latin-1 character of its value.
std::string Latin1ToUtf8(std::string_view bytes);

// A record field as output text: up to its first zero byte, blanks removed at both ends,
// in UTF-8.
std::string FieldOut(std::string_view raw);

}  // namespace halv::halvdb
