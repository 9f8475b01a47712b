#include "viewer/app/export_commands.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>

#include "channel/channel.h"
#include "platform/file.h"
#include "platform/local_socket.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/dialog_support.h"
#include "viewer/app/export_dialogs.h"
#include "viewer/app/main_window.h"
#include "viewer/app/qt_text.h"
#include "viewer/core/current_plan.h"

namespace halv::viewer {

QtExportHost::QtExportHost(MainWindow* const& window, ExportOptions options)
    : window_(window), options_(std::move(options)) {
  check_.setSingleShot(true);
  QObject::connect(&check_, &QTimer::timeout, [this] {
    if (window_) window_->command(kCmdExportResult);
  });
}

QtExportHost::~QtExportHost() {
  waitOver();
  end_notifier_.reset();
  platform::closeDescriptor(hvlink_end_);
}

std::optional<ManagedCareConfirmation> QtExportHost::confirmManagedCare(bool ask_missing_codes) {
  ManagedCareConfirmDialog dialog(ask_missing_codes, window_);
  if (dialog.exec() != 1) return std::nullopt;
  return dialog.confirmation();
}

bool QtExportHost::selectListedFeeSchedule() {
  ListedFeeDialog dialog(viewer::CurrentManagedCarePlan(), window_);
  return dialog.exec() == 1;
}

void QtExportHost::startHvlink(std::string_view command_word) {
  reapHvlink();
  // By absolute path from our own folder, never through PATH or a shell; the word is the one
  // argument. Whether it started is seen by the result check.
  const std::string program = options_.program_folder.isEmpty()
                                  ? platform::siblingProgram("Hvlink")
                                  : platform::joinPath(FromQt(options_.program_folder), "Hvlink");
  if (!program.empty()) hvlink_ = platform::startProgram(program, {std::string(command_word)});
  if (!waiting_) QApplication::setOverrideCursor(Qt::WaitCursor);
  waiting_ = true;
  watchHvlinkEnd();
}

void QtExportHost::watchHvlinkEnd() {
  end_notifier_.reset();
  platform::closeDescriptor(hvlink_end_);
  hvlink_end_ = hvlink_ > 0 ? platform::processEndDescriptor(hvlink_) : -1;
  if (hvlink_end_ < 0) return;  // the periodic check alone finds the end
  end_notifier_ = std::make_unique<QSocketNotifier>(hvlink_end_, QSocketNotifier::Read);
  QObject::connect(end_notifier_.get(), &QSocketNotifier::activated, [this] {
    end_notifier_->setEnabled(false);
    postResultCheck(0);
  });
}

void QtExportHost::waitOver() {
  if (waiting_) QApplication::restoreOverrideCursor();
  waiting_ = false;
}

bool QtExportHost::reapHvlink() {
  if (hvlink_ > 0 && platform::programEnded(hvlink_)) hvlink_ = -1;
  return hvlink_ > 0;
}

void QtExportHost::postResultCheck(int delay_ms) {
  if (!window_) return;
  check_.start(std::max(delay_ms, 0));
}

bool QtExportHost::hvlinkRunning() {
  // The program we started counts as at work until it has ended, also before its channel
  // listens (its start-up, a question included, comes first).
  const bool child_running = reapHvlink();
  if (options_.hvlink_running) return options_.hvlink_running() || child_running;
  return channel::HvlinkPresent() || child_running;
}

void AddExportCommands(ViewerExtensions& extensions, MainWindow* const& window,
                       ExportOptions options) {
  auto host = std::make_shared<QtExportHost>(window, std::move(options));
  auto plan_export =
      std::shared_ptr<PlanExport>(new PlanExport(*host), [host](PlanExport* p) { delete p; });
  extensions.commands[kCmdAddPlan] = [&window, plan_export] {
    if (window) plan_export->addPlan(window->mode());
  };
  extensions.commands[kCmdExportResult] = [&window, plan_export] {
    if (window) plan_export->checkResult(window->mode());
  };
}

}  // namespace halv::viewer
