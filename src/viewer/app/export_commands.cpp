#include "viewer/app/export_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include "platform/file.h"
#include "platform/paths.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/dialog_support.h"
#include "viewer/app/export_dialogs.h"
#include "viewer/app/main_window.h"
#include "viewer/app/qt_text.h"

namespace halv::viewer {

namespace {

// How long one look at Hvlink's channel may take: a local connection is made or refused at
// once, so this only bounds a stuck peer.
constexpr int kChannelLookMs = 200;

bool ChannelAnswers() {
  const std::string folder = platform::runtimeFolder();
  if (folder.empty()) return false;
  QLocalSocket socket;
  socket.connectToServer(ToQt(platform::joinPath(folder, "HvLink")));
  const bool answered = socket.waitForConnected(kChannelLookMs);
  socket.abort();
  return answered;
}

}  // namespace

QtExportHost::QtExportHost(MainWindow* const& window, ExportOptions options)
    : window_(window), options_(std::move(options)) {}

std::optional<ManagedCareConfirmation> QtExportHost::confirmManagedCare(bool ask_missing_codes) {
  ManagedCareConfirmDialog dialog(ask_missing_codes, window_);
  if (dialog.exec() != 1) return std::nullopt;
  return dialog.confirmation();
}

bool QtExportHost::selectListedFeeSchedule() {
  ListedFeeDialog dialog(plan::CurrentManagedCarePlan(), window_);
  return dialog.exec() == 1;
}

void QtExportHost::startHvlink(std::string_view command_word) {
  const QString folder =
      options_.program_folder.isEmpty() ? QCoreApplication::applicationDirPath() : options_.program_folder;
  // By absolute path from our own folder, never through PATH; the word is the one argument.
  // Whether it started is seen by the result check.
  QProcess::startDetached(QDir(folder).absoluteFilePath(QStringLiteral("Hvlink")), {ToQt(command_word)});
}

void QtExportHost::pause(unsigned ms) {
  WaitCursor wait;
  platform::sleepMilliseconds(options_.pause_ms.value_or(ms));
}

void QtExportHost::postResultCheck(int delay_ms) {
  if (!window_) return;
  if (delay_ms <= 0) {
    window_->postCommand(kCmdExportResult);
    return;
  }
  MainWindow* window = window_;
  QTimer::singleShot(delay_ms, window, [window] { window->command(kCmdExportResult); });
}

bool QtExportHost::hvlinkRunning() {
  return options_.hvlink_running ? options_.hvlink_running() : ChannelAnswers();
}

void AddExportCommands(ViewerExtensions& extensions, MainWindow* const& window, ExportOptions options) {
  auto host = std::make_shared<QtExportHost>(window, std::move(options));
  auto plan_export = std::shared_ptr<PlanExport>(new PlanExport(*host), [host](PlanExport* p) { delete p; });
  extensions.commands[kCmdAddPlan] = [&window, plan_export] {
    if (window) plan_export->addPlan(window->mode());
  };
  extensions.commands[kCmdExportResult] = [&window, plan_export] {
    if (window) plan_export->checkResult(window->mode());
  };
}

}  // namespace halv::viewer
