#include "updater/app/updater_ui.h"

#include <QApplication>

#include "qtcommon/message_box.h"
#include "qtcommon/qt_text.h"

namespace halv::updater {

namespace {

// How long a progress window may go without repainting while lines change (milliseconds).
constexpr qint64 kRepaintInterval = 100;

}  // namespace

UpdaterUserInterface::UpdaterUserInterface(QWidget* owner,
                                           std::function<void(bool)> set_owner_enabled)
    : owner_(owner), set_owner_enabled_(std::move(set_owner_enabled)) {}

UpdaterUserInterface::~UpdaterUserInterface() {
  while (busy_depth_ > 0) busy(false);
  delete dialog_.data();
}

void UpdaterUserInterface::setOwner(QWidget* owner, std::function<void(bool)> set_owner_enabled) {
  owner_ = owner;
  set_owner_enabled_ = std::move(set_owner_enabled);
}

Answer UpdaterUserInterface::message(std::string_view caption, std::string_view text, Icon icon,
                                     Buttons buttons) {
  QWidget* parent = dialog_ ? static_cast<QWidget*>(dialog_.data()) : owner_;
  return qt::ShowMessageBox(parent, caption, text, icon, buttons);
}

bool UpdaterUserInterface::progressOpen(std::string_view title, std::string_view stop_text,
                                        bool stop_button) {
  delete dialog_.data();
  dialog_ = new ProgressDialog(owner_, qt::ToQt(title), qt::ToQt(stop_text), stop_button);
  dialog_->show();
  if (set_owner_enabled_) set_owner_enabled_(false);
  if (owner_) owner_->setCursor(Qt::BusyCursor);
  // Shown and painted before the work begins.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  since_events_.start();
  return true;
}

void UpdaterUserInterface::progressClose() {
  if (owner_) owner_->unsetCursor();
  if (set_owner_enabled_) set_owner_enabled_(true);
  delete dialog_.data();
  dialog_ = nullptr;
}

void UpdaterUserInterface::progress(int line, std::string_view text) {
  if (!dialog_) return;
  dialog_->setLine(line, qt::ToQt(text));
  repaintIfDue();
}

bool UpdaterUserInterface::stopPressed() {
  if (!dialog_) return false;
  QApplication::processEvents();
  since_events_.restart();
  return dialog_ && dialog_->takeStopPress();
}

void UpdaterUserInterface::status(std::string_view text) {
  if (status_line_) status_line_(qt::ToQt(text));
  // Called again while a package program runs: the windows repaint meanwhile, nothing else.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void UpdaterUserInterface::busy(bool on) {
  if (on) {
    ++busy_depth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (busy_depth_ > 0) {
    --busy_depth_;
    QApplication::restoreOverrideCursor();
  }
}

void UpdaterUserInterface::repaintIfDue() {
  // Only painting and timers: a click waits for the next checkpoint, where the core asks
  // whether it was the stop button.
  if (since_events_.isValid() && since_events_.elapsed() < kRepaintInterval) return;
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  since_events_.restart();
}

}  // namespace halv::updater
