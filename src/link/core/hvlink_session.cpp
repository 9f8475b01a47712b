/*
 * Carries one run of the interface program from start-up to close. The start opens the practice
 * database and session, then settles the code form, and opens the channel last. Imports then run
 * either at once (single mode) or when the channel brings the command (batch mode), and each one
 * passes its result to the interface file. Everything ends in close(), whose flag the polling and
 * import steps check before they touch the session again.
 */
#include "link/core/hvlink_session.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/version.h"
#include "exchange/interface_file.h"
#include "link/core/code_version.h"
#include "link/core/hvlink_steps.h"
#include "link/core/insurance_import.h"
#include "link/core/managed_care_import.h"
#include "link/core/practice_db.h"
#include "platform/file.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"

namespace halv::link {

HvlinkSession::HvlinkSession(CommandMode mode, bool unattended)
    : mode_(mode), unattended_(unattended) {}

HvlinkSession::~HvlinkSession() {
  // The session has to end before the database under it is closed. By now the derived part of the
  // object is gone, so the closed_loop() reached from here is the empty one of this class.
  if (!closed_) close();
  practice::KDB_CloseDataBase();
}

bool HvlinkSession::start() {
  // The practice database and the session.
  // Every way out says why: a location too long for the buffer or the library is told as
  // such, not ended in silence or taken for a database that is not there.
  char location[1024];
  if (practice::KVR_DatabaseLocation(location, sizeof location) == 0) {
    // An empty folder means that no database was found; a folder that is known but gives no usable
    // location is reported as a start error instead.
    if (practice::PracticeDatabaseFolder().empty())
      practice::KVR_DBFindErr();
    else
      practice::KVR_DBStartErr();
    return false;
  }
  const int init = practice::KDB_InitDataBase(location);
  if (init != practice::kInitReady) {
    if (init == practice::kInitNotFound)
      practice::KVR_DBFindErr();
    else
      practice::KVR_DBStartErr();
    return false;
  }
  if (DbStartSession() != practice::kKdbOk) return false;
  session_ = true;
  // On failure the session is ended here and session_ cleared, so the close() that the destructor
  // still runs does not end it a second time.
  if (!DbOpenChecked(kSlotAccessMode)) {
    DbEndSession();
    session_ = false;
    return false;
  }

  // The code form, asked once when the settings do not tell.
  CodeForm form = SettleCodeForm();
  if (form == CodeForm::Ask) {
    int answer = kCodeVersionCancelled;
    if (unattended_) {
      userInterface().message(
          kHvlinkDialogCaption,
          "The version of the ADA codes is not set and nobody can be asked. Set \"HalvicCodes\" "
          "in section \"General\" of KELVORA.INI to 2 (CDT-2) or 4 (CDT-3, CDT-4 or later), or "
          "\"CDT4Codes\" to 1. The plan was not imported.",
          Icon::Warning, Buttons::Ok);
    } else {
      answer = askCodeVersion();
    }
    // An unattended run arrives with the cancelled answer, so it takes the same way out as a
    // person who cancels: no setting is stored, the result is written for the waiting side, and
    // start() gives false.
    form = StoreCodeVersionAnswer(answer);
    if (form == CodeForm::Ask) {
      exchange::WriteResult(mode_.kind, kResultNotUpdated);
      close();
      return false;
    }
  }
  d_codes_ = form == CodeForm::DCodes;

  // The channel: only now, with the start-up settled, is the program present, so nobody
  // hands it a plan while it still settles the code form.
  switch (channel_.listen()) {
    case platform::LocalListener::Result::Listening:
      break;
    case platform::LocalListener::Result::InUse:
      userInterface().message(exchange::kHvlinkCaption,
                              "Hvlink is already running; this start ends without importing.",
                              Icon::Warning, Buttons::Ok);
      close();
      return false;
    case platform::LocalListener::Result::Failed:
      userInterface().message(exchange::kHvlinkCaption,
                              "Hvlink cannot open its channel in the runtime folder.",
                              Icon::Warning, Buttons::Ok);
      close();
      return false;
  }
  // Single mode imports without waiting for a command; batch mode leaves this false and is driven
  // by pollChannel() alone.
  import_pending_ = !mode_.batch;
  return true;
}

void HvlinkSession::pollChannel() {
  for (const channel::ChannelServer::Received& r : channel_.poll()) {
    // One poll can bring several commands. Once one of them has closed the program, the rest are
    // dropped, since the practice session they would need has ended.
    if (closed_) return;
    if (r.command == channel::ChannelCommand::Import) {
      importCommand();
      // The word back: the result is in the interface file.
      if (r.connection != 0) channel_.answer(r.connection);
    } else {
      close();
    }
  }
}

int HvlinkSession::runImport() { return RunImportFor(mode_, d_codes_, rejected_); }

void HvlinkSession::importCommand() {
  import_pending_ = false;
  if (closed_) return;
  // In batch mode the same list serves import after import, so codes rejected for the previous
  // plan must not show up with this one.
  rejected_.ClearRejectedCodes();
  busy(true);
  const int result = runImport();
  busy(false);
  if (IsResultCode(result)) HandBackResult(mode_.kind, result);
  // The result is handed back before the list is shown, so the interface file does not wait for a
  // person to dismiss a dialog. Batch runs show no list.
  if ((result == kResultAdded || result == kResultUpdated) && !mode_.batch) showRejectedCodes();
  if (!mode_.batch) close();
}

void HvlinkSession::showRejectedCodes() {
  char first[RejectedCodes::kMaxChars + 1];
  rejected_.RewindRejectedCodes();
  rejected_.NextRejectedCode(first, sizeof first);
  if (first[0] == '\0') return;
  std::vector<std::string> codes = rejected_.entries();
  if (unattended_) {
    std::sort(codes.begin(), codes.end());
    std::fprintf(stderr, "%s: The following ADA codes were unable to be imported into Kelvora.\n",
                 kHvlinkDialogCaption);
    for (const std::string& code : codes)
      std::fprintf(stderr, "  %s\n", PrintableCode(code).c_str());
    std::fflush(stderr);
    return;
  }
  showRejectedCodesDialog(codes);
}

void HvlinkSession::close() {
  // The flag is set before anything is torn down, so a second call, even one made from
  // closed_loop(), returns at once.
  if (closed_) return;
  closed_ = true;
  import_pending_ = false;
  if (session_) DbEndSession();
  session_ = false;
  channel_.close();
  closed_loop();
}

int RunUnattendedHvlink(int argc, char** argv) {
  if (std::optional<int> answered = AnswerVersionOrHelp(argc, argv, "Hvlink", kHvlinkUsage))
    return *answered;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<CommandMode> mode = ParseCommandLine(arguments);
  if (!mode) return 0;
  UnattendedUserInterface text;
  setUserInterface(&text);
  {
    // The inner block destroys the session while `text` is still the user interface, so messages
    // during its clean-up have somewhere to go; only then is the interface reset.
    HvlinkSession session(*mode, true);
    if (session.start()) {
      // In single mode importCommand() closes the session, so the loop below is never entered; in
      // batch mode it polls until a command closes the program.
      if (session.importPending()) session.importCommand();
      while (!session.closed()) {
        session.pollChannel();
        if (!session.closed()) platform::sleepMilliseconds(kChannelPollMs);
      }
    }
  }
  setUserInterface(nullptr);
  return 0;
}

}  // namespace halv::link
