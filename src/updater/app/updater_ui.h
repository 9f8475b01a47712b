// The updater's user interface for the core: message boxes over the main window (over the
// progress window while one is up), and the progress window 161 itself. While it is up, the
// main window's commands are disabled; events go through at the core's checkpoints, and a
// line that changes after a long gap repaints the window on its own.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "common/ui.h"
#include "updater/app/progress_dialog.h"

namespace halv::updater {

class UpdaterUserInterface : public UserInterface {
 public:
  // `set_owner_enabled` turns the owner's commands off while a progress window is up.
  UpdaterUserInterface(QWidget* owner = nullptr, std::function<void(bool)> set_owner_enabled = {});
  ~UpdaterUserInterface() override;

  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override;
  bool progressOpen(std::string_view title, std::string_view stop_text, bool stop_button) override;
  void progressClose() override;
  void progress(int line, std::string_view text) override;
  bool stopPressed() override;
  void status(std::string_view text) override;
  void busy(bool on) override;

  // Where the status line goes: the main window's status text.
  void setStatusLine(std::function<void(const QString&)> show) { status_line_ = std::move(show); }

  // The window that owns message boxes and the progress window (none before it exists).
  void setOwner(QWidget* owner, std::function<void(bool)> set_owner_enabled);

  ProgressDialog* progressDialog() const { return dialog_; }

 private:
  void repaintIfDue();
  // Puts the lines set since the last paint into the window.
  void showPendingLines();

  QWidget* owner_;
  std::function<void(bool)> set_owner_enabled_;
  QPointer<ProgressDialog> dialog_;
  QElapsedTimer since_paint_;              // since the window last got to repaint
  QElapsedTimer since_events_;             // since the user's events last went through
  std::optional<std::string> pending_[3];  // lines not yet in the window
  std::function<void(const QString&)> status_line_;
  int busy_depth_ = 0;
};

}  // namespace halv::updater
