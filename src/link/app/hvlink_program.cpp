#include "link/app/hvlink_program.h"

#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ui.h"
#include "common/version.h"
#include "exchange/interface_file.h"
#include "link/app/code_dialogs.h"
#include "link/core/code_version.h"
#include "link/core/hvlink_steps.h"
#include "link/core/insurance_import.h"
#include "link/core/managed_care_import.h"
#include "link/core/practice_db.h"
#include "platform/display.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"
#include "qtcommon/qt_user_interface.h"

namespace halv::link {

namespace {

// How long a start waits for another interface program on the channel to go (a batch one
// whose updater has just ended closes by itself within moments) before it gives up.
constexpr int kOtherProgramWaitMs = 5000;
// Where the system gives no descriptor for the starter's end: how often it is looked at.
constexpr int kStarterLookMs = 1000;

// Without a display the platform falls back to offscreen rather than failing to start. The
// updater's refresh tells the two forms apart the same way (platform/display.h).
void ChooseHeadlessPlatformWhenNoDisplay() {
  if (std::getenv("QT_QPA_PLATFORM") != nullptr) return;
  if (!platform::displayPresent()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// True once no other interface program holds the channel, waiting at most `ms` for it to
// hang up.
bool OtherProgramGone(int ms) {
  channel::ChannelClient other;
  if (!other.connect()) return !channel::HvlinkPresent();
  return other.waitForHangUp(ms);
}

}  // namespace

HvlinkProgram::HvlinkProgram(CommandMode mode, bool unattended)
    : mode_(mode), unattended_(unattended) {
  starter_timer_.setInterval(kStarterLookMs);
  connect(&starter_timer_, &QTimer::timeout, this, [this] {
    if (platform::parentProcess() != starter_) requestClose();
  });
}

HvlinkProgram::~HvlinkProgram() {
  // Covers starts that failed before reaching close(), and ends the session before the database
  // under it is closed.
  if (!closed_) close();
  practice::KDB_CloseDataBase();
}

bool HvlinkProgram::start() {
  // No window of ours keeps the program alive: it ends on the close request (or, in single
  // mode, after its one import), never because a message box was the last window to close.
  if (QGuiApplication::instance() != nullptr) QGuiApplication::setQuitOnLastWindowClosed(false);

  // The practice database and the session.
  // Every way out says why: a location too long for the buffer or the library is told as
  // such, not ended in silence or taken for a database that is not there.
  char location[1024];
  if (practice::KVR_DatabaseLocation(location, sizeof location) == 0) {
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
  if (!DbOpenChecked(kSlotAccessMode)) {
    DbEndSession();
    session_ = false;
    return false;
  }

  // Another interface program at work: a start that could not import would only fail, so
  // give it a moment to finish (a batch one whose starter has gone ends by itself).
  if (channel::HvlinkPresent() && !OtherProgramGone(kOtherProgramWaitMs)) {
    userInterface().message(exchange::kHvlinkCaption,
                            "Hvlink is already running; this start ends without importing.",
                            Icon::Warning, Buttons::Ok);
    close();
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
      answer = AskCodeVersion();
    }
    form = StoreCodeVersionAnswer(answer);
    if (form == CodeForm::Ask) {
      exchange::WriteResult(mode_.kind, kResultNotUpdated);
      close();
      return false;
    }
  }
  d_codes_ = form == CodeForm::DCodes;

  // The channel: only now, with the start-up settled, is the program present, so nobody
  // hands it a plan while it still asks its question.
  if (!openChannel()) return false;
  watchChannel();
  if (mode_.batch) watchStarter();
  if (!mode_.batch) {
    queue_.push_back({channel::ChannelCommand::Import, 0});
    QTimer::singleShot(0, this, [this] { drain(); });
  }
  return true;
}

bool HvlinkProgram::openChannel() {
  for (int attempt = 0;; ++attempt) {
    switch (channel_.listen()) {
      case platform::LocalListener::Result::Listening:
        return true;
      case platform::LocalListener::Result::InUse:
        // Another one came up while this one settled its start-up.
        if (attempt == 0 && OtherProgramGone(kOtherProgramWaitMs)) continue;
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
  }
}

void HvlinkProgram::watchChannel() {
  listen_notifier_ =
      std::make_unique<QSocketNotifier>(channel_.descriptor(), QSocketNotifier::Read);
  connect(listen_notifier_.get(), &QSocketNotifier::activated, this, [this] { onChannel(); });
}

void HvlinkProgram::watchStarter() {
  starter_ = platform::parentProcess();
  starter_end_ = platform::processEndDescriptor(starter_);
  // The starter may have ended before the descriptor was had (its end then is not told).
  if (platform::parentProcess() != starter_ || starter_ <= 1) {
    requestClose();
    return;
  }
  if (starter_end_ < 0) {
    starter_timer_.start();
    return;
  }
  starter_notifier_ = std::make_unique<QSocketNotifier>(starter_end_, QSocketNotifier::Read);
  connect(starter_notifier_.get(), &QSocketNotifier::activated, this, [this] {
    starter_notifier_->setEnabled(false);
    requestClose();
  });
}

void HvlinkProgram::onChannel() {
  if (closed_) return;
  for (const channel::ChannelServer::Received& r : channel_.poll()) queue_.push_back(r);
  // One notifier per open connection: new ones watched, those of dropped ones let go.
  const std::vector<int> open = channel_.connectionDescriptors();
  for (auto it = connection_notifiers_.begin(); it != connection_notifiers_.end();) {
    if (std::find(open.begin(), open.end(), it->first) != open.end()) {
      ++it;
      continue;
    }
    // Possibly the notifier whose signal runs this: let it go once the signal is done.
    it->second->setEnabled(false);
    it->second.release()->deleteLater();
    it = connection_notifiers_.erase(it);
  }
  for (int fd : open) {
    if (connection_notifiers_.count(fd) != 0) continue;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] { onChannel(); });
    connection_notifiers_.emplace(fd, std::move(notifier));
  }
  drain();
}

void HvlinkProgram::drain() {
  if (busy_) return;
  busy_ = true;
  while (!queue_.empty() && !closed_) {
    const channel::ChannelServer::Received next = queue_.front();
    queue_.pop_front();
    if (next.command == channel::ChannelCommand::Import) {
      importCommand();
      if (next.connection != 0) channel_.answer(next.connection);
    } else {
      close();
    }
  }
  busy_ = false;
}

void HvlinkProgram::requestClose() {
  queue_.push_back({channel::ChannelCommand::Close, 0});
  QTimer::singleShot(0, this, [this] { drain(); });
}

int HvlinkProgram::runImport() { return RunImportFor(mode_, d_codes_, rejected_); }

void HvlinkProgram::importCommand() {
  if (closed_) return;
  rejected_.ClearRejectedCodes();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int result = runImport();
  QApplication::restoreOverrideCursor();
  if (IsResultCode(result)) HandBackResult(mode_.kind, result);
  if ((result == kResultAdded || result == kResultUpdated) && !mode_.batch) showRejectedCodes();
  if (!mode_.batch) close();
}

void HvlinkProgram::showRejectedCodes() {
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
  RejectedCodesDialog dialog(codes);
  dialog.exec();
}

void HvlinkProgram::close() {
  if (closed_) return;
  closed_ = true;
  // The notifiers go once their signal is done: close() may run inside one of them (a close
  // request read when the listening socket woke the program).
  auto let_go = [](std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
  };
  starter_timer_.stop();
  let_go(starter_notifier_);
  platform::closeDescriptor(starter_end_);
  starter_end_ = -1;
  let_go(listen_notifier_);
  for (auto& [fd, notifier] : connection_notifiers_) let_go(notifier);
  connection_notifiers_.clear();
  if (session_) DbEndSession();
  session_ = false;
  channel_.close();
  if (QCoreApplication::instance() != nullptr) QCoreApplication::exit(0);
}

int RunHvlink(int argc, char** argv) {
  // Answered before Qt starts: no display is needed for them.
  if (std::optional<int> answered = AnswerVersionOrHelp(argc, argv, "Hvlink", kHvlinkUsage))
    return *answered;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::optional<CommandMode> mode = ParseCommandLine(arguments);
  if (!mode) return 0;

  ChooseHeadlessPlatformWhenNoDisplay();
  QApplication app(argc, argv);
  const QString platform = QGuiApplication::platformName();
  const bool unattended =
      platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal");
  qt::QtUserInterface windows;
  UnattendedUserInterface text;
  setUserInterface(unattended ? static_cast<UserInterface*>(&text) : &windows);

  {
    HvlinkProgram program(*mode, unattended);
    if (program.start()) app.exec();
  }
  setUserInterface(nullptr);
  return 0;
}

}  // namespace halv::link
