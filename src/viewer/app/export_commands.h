// "A&dd Plan to Kelvora" (32791) and its result check (501) in the window: the viewer core's
// PlanExport over a host that shows the dialogs, starts Hvlink from the viewer's own folder,
// pauses with the wait cursor, posts 501 and asks Hvlink's channel whether it is at work.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "viewer/core/plan_export.h"

namespace halv::viewer {

class MainWindow;
struct ViewerExtensions;

struct ExportOptions {
  // The folder Hvlink is started from; empty: the viewer's own folder.
  QString program_folder;
  // The pause after starting Hvlink; none: the export's own (2 seconds).
  std::optional<unsigned> pause_ms;
  // Whether Hvlink's channel answers; empty: a connection to "HvLink" succeeds.
  std::function<bool()> hvlink_running;
};

// The window's side of the export; `window` is read when a command runs.
class QtExportHost : public ExportHost {
 public:
  QtExportHost(MainWindow* const& window, ExportOptions options);
  std::optional<ManagedCareConfirmation> confirmManagedCare(bool ask_missing_codes) override;
  bool selectListedFeeSchedule() override;
  void startHvlink(std::string_view command_word) override;
  void pause(unsigned ms) override;
  void postResultCheck(int delay_ms) override;
  // At work: the channel answers, or the Hvlink this viewer started has not ended yet.
  bool hvlinkRunning() override;

 private:
  // Collects the Hvlink we started once it has ended; true while it still runs.
  bool reapHvlink();
  int hvlink_ = -1;  // process id of the Hvlink we started last
  MainWindow* const& window_;
  ExportOptions options_;
};

// Hands 32791 and 501 to the main window; the export's session state (supplemental flag,
// fee schedule for missing codes) lives as long as the commands.
void AddExportCommands(ViewerExtensions& extensions, MainWindow* const& window,
                       ExportOptions options = {});

}  // namespace halv::viewer
