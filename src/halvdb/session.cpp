/*
 * Settles which database a command uses and holds it open while the command works. Parsing the
 * command line fills one shared options object, so the folder and a Session must be asked for only
 * after parsing. RunWithPlanFiles opens a shared Session, tries the file sets, then runs the
 * caller's function inside that Session; a file set that does not open ends in Fail.
 */
#include "halvdb/session.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "common/ui.h"
#include "halvdb/registry.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "store/plan/records.h"

namespace halv::halvdb {

GlobalOptions& Options() {
  static GlobalOptions options;
  return options;
}

void AddGlobalOptions(CLI::App& app) {
  app.add_option_function<std::string>(
         "--db",
         [](const std::string& dir) {
           Options().db = dir;
           Options().db_given = true;
         },
         "Database folder (default: the setting HALVPATH, as the programs read it)")
      ->type_name("DIR");
}

void InstallTextUi() {
  // Static because the installed pointer is still used after this function returns.
  static TextUserInterface ui;
  setUserInterface(&ui);
}

std::string DatabaseFolder() {
  return Options().db_given ? Options().db : plan::ReadDatabaseDirectory();
}

Session::Session(Access access) {
  const auto kind = access == Access::Read ? plan::ProgramKind::Viewer : plan::ProgramKind::Updater;
  ok_ = Options().db_given ? plan::OpenPlanDatabase(kind, Options().db)
                           : plan::OpenPlanDatabase(kind);
}

Session::~Session() {
  if (ok_) plan::ClosePlanDatabase();
}

void AddPlanIdArgument(CLI::App& sub, std::string& target, const std::string& name,
                       const std::string& help) {
  constexpr std::size_t kIdLength = 7;
  sub.add_option(name, target, help)
      ->required()
      ->transform(CLI::Validator(
          [](std::string& value) -> std::string {
            // The length is checked before the padding, since resize would silently cut a longer
            // id; "AB1" becomes "AB1" and four blanks.
            if (value.empty() || value.size() > kIdLength) return "must be 1 to 7 characters";
            value.resize(kIdLength, ' ');
            return {};
          },
          "ID"));
}

int RunWithPlanFiles(std::initializer_list<std::string_view> sets, std::string_view what,
                     const std::function<int()>& show) {
  Session session(Access::Read);
  if (!session.ok()) return kExitFailure;
  {
    // A trial open only: the inner block closes the sets before `show` runs, while the session
    // stays open until `show` has returned.
    plan::OpenFileSets files(sets);
    if (!files.ok()) {
      return Fail("cannot open the " + std::string(what) + " files (error " +
                  std::to_string(files.error()) + ")");
    }
  }
  return show();
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two UTF-8 bytes for 0x80 and above: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string FieldOut(std::string_view raw) { return Latin1ToUtf8(plan::FieldText(raw)); }

int Fail(std::string_view text) {
  std::fprintf(stderr, "halvdb: %.*s\n", static_cast<int>(text.size()), text.data());
  return kExitFailure;
}

int LoadFailed(std::string_view what, std::string_view id, int rc) {
  // A missing record passes as kExitOk, so the caller must still check that a plan was loaded.
  if (rc == store::kOk || rc == store::kNoRecord) return kExitOk;
  std::string kind(what);
  std::replace(kind.begin(), kind.end(), '-', ' ');
  return Fail(plan::LoadFailureText(kind, id, rc));
}

}  // namespace halv::halvdb
