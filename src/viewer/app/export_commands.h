// "A&dd Plan to Kelvora" (32791) and its result check (501) in the window: the viewer core's
// PlanExport over a host that shows the dialogs, starts Hvlink from the viewer's own folder,
// shows the wait cursor while it works, posts 501 and asks Hvlink's channel whether it is at
// work. The end of the Hvlink it started is watched on the event loop: the check runs the
// moment that process is gone.
#pragma once

#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "viewer/core/plan_export.h"

namespace halv::viewer {

class MainWindow;
struct ViewerExtensions;

struct ExportOptions {
  // The folder Hvlink is started from; empty: the viewer's own folder.
  QString program_folder;
  // Whether Hvlink's channel answers; empty: a connection to "HvLink" succeeds.
  std::function<bool()> hvlink_running;
};

// The window's side of the export; `window` is read when a command runs.
class QtExportHost : public ExportHost {
 public:
  QtExportHost(MainWindow* const& window, ExportOptions options);
  ~QtExportHost() override;
  std::optional<ManagedCareConfirmation> confirmManagedCare(bool ask_missing_codes) override;
  bool selectListedFeeSchedule() override;
  void startHvlink(std::string_view command_word) override;
  void waitOver() override;
  void postResultCheck(int delay_ms) override;
  // At work: the channel answers, or the Hvlink this viewer started has not ended yet.
  bool hvlinkRunning() override;

 private:
  // Collects the Hvlink we started once it has ended; true while it still runs.
  bool reapHvlink();
  void watchHvlinkEnd();
  int hvlink_ = -1;      // process id of the Hvlink we started last
  int hvlink_end_ = -1;  // readable once that process has ended
  std::unique_ptr<QSocketNotifier> end_notifier_;
  QTimer check_;          // the pending result check
  bool waiting_ = false;  // the wait cursor shows
  MainWindow* const& window_;
  ExportOptions options_;
};

// Hands 32791 and 501 to the main window; the export's session state (supplemental flag,
// fee schedule for missing codes) lives as long as the commands.
void AddExportCommands(ViewerExtensions& extensions, MainWindow* const& window,
                       ExportOptions options = {});

}  // namespace halv::viewer
