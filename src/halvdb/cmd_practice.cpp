// halvdb practice create|plan|lock|check|rebuild [--practice DIR]: the practice system's database.
#include <CLI/CLI.hpp>
#include <memory>
#include <vector>

#include "halvdb/practice_commands.h"
#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "practice/files.h"
#include "practice/kvr.h"

namespace halv::halvdb {
namespace {

// Groups the practice subcommands under one command and opens the practice database for them. The
// --practice callback stores its folder in the single object behind Given(), and PracticeFolder()
// reads it from there, so the folder is settled only after parsing. A PracticeSession opens that
// folder and starts a session when constructed, hands out file handles through open(), and closes
// the database when destroyed.
struct PracticeOptions {
  std::string folder;
  bool given = false;
};

PracticeOptions& Given() {
  static PracticeOptions options;
  return options;
}

Command SetupPractice(CLI::App& app) {
  auto* sub = app.add_subcommand("practice", "The practice system's (Kelvora's) database");
  sub->add_option_function<std::string>(
         "--practice",
         [](const std::string& dir) {
           Given().folder = dir;
           Given().given = true;
         },
         "Practice database folder (default: DATAPATH of section KVDATA in KELVORA.INI, else "
         "kvdata in KELVORA_HOME)")
      ->type_name("DIR");
  auto commands = std::make_shared<std::vector<Command>>();
  for (auto setup : {SetupPracticeCreate, SetupPracticePlan, SetupPracticeLock, SetupPracticeCheck,
                     SetupPracticeRebuild}) {
    Command c = setup(*sub);
    c.subcommand->fallthrough();  // "--practice" may also stand after the subcommand
    commands->push_back(c);
  }
  // Exactly one subcommand is demanded at parsing, so the usage result below is only a fallback
  // for when none was parsed.
  sub->require_subcommand(1);
  return {sub, [commands] {
            for (const Command& c : *commands)
              if (c.subcommand->parsed()) return c.run();
            return kExitUsage;
          }};
}

const CommandRegistrar kRegistrar{"practice", SetupPractice};

}  // namespace

// The flag decides, not the text: an empty folder given with --practice is returned as it is and
// does not fall back to the settings.
std::string PracticeFolder() {
  if (Given().given) return Given().folder;
  return practice::PracticeDatabaseFolder();
}

PracticeSession::PracticeSession() {
  const std::string folder = PracticeFolder();
  if (folder.empty()) {
    Fail("no practice database location (set DATAPATH in section KVDATA of KELVORA.INI)");
    return;
  }
  switch (practice::KDB_InitDataBase(folder.c_str())) {
    case practice::kInitReady:
      break;
    case practice::kInitNotFound:
      Fail("no practice database at " + folder);
      return;
    default:
      Fail("cannot open the practice database at " + folder);
      return;
  }
  session_ = practice::KDB_StartSession(1);
  if (!session_) Fail("cannot start a practice database session");
}

// Also runs after a constructor that gave up early, since it returns normally and leaves a
// complete object.
PracticeSession::~PracticeSession() { practice::KDB_CloseDataBase(); }

practice::FileHandle PracticeSession::open(int number) {
  practice::FileHandle h = practice::KDB_OpenFile(session_, number);
  if (!h) {
    // The reason is asked of the session, as a null handle carries none. The null handle is still
    // returned, so callers have to test it.
    Fail("cannot open the " + practice::PracticeFileDescription(number) + " file (error " +
         std::to_string(practice::KDB_GetLastErrorNum(session_)) + ": " +
         practice::PracticeErrorMeaning(practice::KDB_GetLastErrorNum(session_)) + ")");
  }
  return h;
}

}  // namespace halv::halvdb
