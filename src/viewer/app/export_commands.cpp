#include "viewer/app/export_commands.h"

#include <QTimer>

#include "channel/channel.h"
#include "platform/file.h"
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
    : window_(window), options_(std::move(options)) {}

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
}

bool QtExportHost::reapHvlink() {
  if (hvlink_ > 0 && platform::programEnded(hvlink_)) hvlink_ = -1;
  return hvlink_ > 0;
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
  // The program we started counts as at work until it has ended, also before its channel
  // listens: on a busy machine its start-up may outlast the pause.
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
