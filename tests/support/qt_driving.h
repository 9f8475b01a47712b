// Driving real Qt windows in tests: answering modal dialogs from inside their event loop,
// waiting for something the event loop brings. For the GUI test programs only.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <ostream>

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace halv::test {

// While it lives, every modal dialog that opens is handed to `act`, which must close it.
class ModalHandler {
 public:
  explicit ModalHandler(std::function<void(QDialog&)> act) : act_(std::move(act)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog == handling_) return;
      handling_ = dialog;
      ++count;
      act_(*dialog);
      // Closed as it should be: the next dialog may well live at the same address.
      if (!dialog->isVisible()) handling_ = nullptr;
    });
    timer_.start();
  }
  int count = 0;

 private:
  std::function<void(QDialog&)> act_;
  QTimer timer_;
  QDialog* handling_ = nullptr;
};

// Lets the event loop run until `done` holds; false when it still does not after a generous
// while (the caller's expectation fails then, nothing hangs).
inline bool WaitUntil(const std::function<bool()>& done, int limit_ms = 30000) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Waits until the keyboard focus is inside `window` (a dialog gets it once it is active).
inline bool WaitForFocusIn(const QWidget& window) {
  return WaitUntil(
      [&window] {
        const QWidget* focused = QApplication::focusWidget();
        return focused && focused->window() == &window;
      },
      5000);
}

// Runs what is posted now (posted commands, posted keys).
inline void ProcessPosted() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace halv::test
