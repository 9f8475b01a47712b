// halvdb update --insurance FOLDER: the updater's insurance update run on the database,
// without windows. The database is held exclusively, as the updater holds it. Messages of
// the run come out as "caption: text" on stderr, progress on stdout; nobody is asked
// whether to stop.
//
// Exit codes: 0 after "Done!", 2 when the folder holds no valid update ("A valid database
// for the Halvic update cannot be found."), 1 otherwise (database in use, files that cannot
// be opened).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/ui.h"
#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "updater/insurance_update.h"

namespace halv::halvdb {
namespace {

// The exit code of a run that found nothing to apply.
constexpr int kExitNoValidUpdate = 2;

// Progress as "[line] text" on stdout, each text on one line. The records-remaining figure
// changes every ten records; only every thousandth is printed, so that a large set does not
// flood the terminal or a log.
class UpdateTextUi : public TextUserInterface {
 public:
  UpdateTextUi() : TextUserInterface(true) {}
  void progress(int line, std::string_view text) override {
    if (text.empty()) return;
    if (line == 1 && IsFigure(text) && !text.ends_with("000") && text != "0") return;
    std::string one_line;
    for (char c : text) {
      if (c != '\n') one_line += c;
    }
    TextUserInterface::progress(line, one_line);
  }

 private:
  static bool IsFigure(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  }
};

struct UpdateCommandOptions {
  std::string insurance;  // update folder of an insurance set
};

int RunUpdate(const UpdateCommandOptions& options) {
  Session session(Access::Write);
  if (!session.ok()) return kExitFailure;
  UpdateTextUi ui;
  UserInterface* previous = setUserInterface(&ui);
  updater::InsuranceUpdateReport report;
  // The practice refresh needs the interface program; halvdb runs as when it is not allowed.
  int result = updater::RunInsuranceUpdate(options.insurance, {}, &report);
  std::fflush(stdout);
  setUserInterface(previous);
  if (result == 2) return kExitNoValidUpdate;
  return report.done ? kExitOk : kExitFailure;
}

Command SetupUpdate(CLI::App& app) {
  auto options = std::make_shared<UpdateCommandOptions>();
  auto* sub = app.add_subcommand("update", "Apply an update set to the database, as the updater does");
  sub->add_option("--insurance", options->insurance,
                  "Folder of an insurance update set (emplr.001, carr.001, ..., delete.pur)")
      ->type_name("FOLDER")
      ->check(CLI::Validator(
          [](std::string& value) { return value.empty() ? std::string("an empty folder name") : std::string(); },
          "FOLDER"));
  // One kind of update per run.
  sub->require_option(1);
  return {sub, [options] { return RunUpdate(*options); }};
}

const CommandRegistrar kRegistrar{"update", SetupUpdate};

}  // namespace
}  // namespace halv::halvdb
