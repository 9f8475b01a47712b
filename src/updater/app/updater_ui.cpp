#include "updater/app/updater_ui.h"

#include <QApplication>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>

#include "qtcommon/message_box.h"
#include "qtcommon/qt_text.h"

namespace halv::updater {

namespace {

// How long a progress window may go without repainting while lines change, and how long
// between two looks at the user's events when the core asks for a stop press (milliseconds).
// A run asks at every tenth record: a look each time (a full pass of the event loop) cost
// more than the run's own work, and nobody sees a figure that changes faster than this.
constexpr qint64 kRepaintInterval = 100;
constexpr qint64 kEventsInterval = 50;

// Right of `beside`, else left of it, else below it, whichever fits on its screen first; the
// box's top in line with the window's.
void PlaceBeside(QWidget& box, const QWidget& beside) {
  box.ensurePolished();
  if (box.layout()) box.layout()->activate();
  const QSize size = box.sizeHint().expandedTo(box.minimumSize());
  const QRect frame = beside.frameGeometry();
  const QScreen* screen = beside.screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(frame.topLeft(), size * 4);
  constexpr int kGap = 8;
  QPoint at(frame.right() + 1 + kGap, frame.top());
  if (at.x() + size.width() > area.right() + 1) at.setX(frame.left() - kGap - size.width());
  if (at.x() < area.left()) at = QPoint(frame.left(), frame.bottom() + 1 + kGap);
  box.move(at);
}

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
  // The lines the question is about show as they are now.
  showPendingLines();
  if (!dialog_ || !dialog_->isVisible())
    return qt::ShowMessageBox(owner_, caption, text, icon, buttons);
  // Over the progress window, but beside it: the stop question must leave the lines it asks
  // about readable.
  const QPointer<ProgressDialog> progress = dialog_;
  return qt::ShowMessageBox(progress, caption, text, icon, buttons, [progress](QMessageBox& box) {
    if (progress) PlaceBeside(box, *progress);
  });
}

bool UpdaterUserInterface::progressOpen(std::string_view title, std::string_view stop_text,
                                        bool stop_button) {
  for (auto& line : pending_) line.reset();
  delete dialog_.data();
  dialog_ = new ProgressDialog(owner_, qt::ToQt(title), qt::ToQt(stop_text), stop_button);
  dialog_->show();
  if (set_owner_enabled_) set_owner_enabled_(false);
  if (owner_) owner_->setCursor(Qt::BusyCursor);
  // Shown and painted before the work begins.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  since_paint_.start();
  since_events_.start();
  return true;
}

void UpdaterUserInterface::progressClose() {
  for (auto& line : pending_) line.reset();
  if (owner_) owner_->unsetCursor();
  if (set_owner_enabled_) set_owner_enabled_(true);
  delete dialog_.data();
  dialog_ = nullptr;
}

void UpdaterUserInterface::progress(int line, std::string_view text) {
  if (!dialog_ || line < 0 || line > 2) return;
  // Kept until the window is next painted: a line set ten thousand times between two paints
  // is laid out once.
  pending_[line] = std::string(text);
  repaintIfDue();
}

bool UpdaterUserInterface::stopPressed() {
  if (!dialog_) return false;
  // A press waits in the dialog until it is taken; between two looks at the event queue the
  // answer is the one of the last look.
  if (since_events_.isValid() && since_events_.elapsed() < kEventsInterval)
    return dialog_->takeStopPress();
  showPendingLines();
  QApplication::processEvents();
  since_events_.restart();
  since_paint_.restart();
  return dialog_ && dialog_->takeStopPress();
}

void UpdaterUserInterface::showPendingLines() {
  for (int line = 0; line < 3; ++line) {
    if (!pending_[line]) continue;
    if (dialog_) dialog_->setLine(line, qt::ToQt(*pending_[line]));
    pending_[line].reset();
  }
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
  if (since_paint_.isValid() && since_paint_.elapsed() < kRepaintInterval) return;
  showPendingLines();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  since_paint_.restart();
}

}  // namespace halv::updater
