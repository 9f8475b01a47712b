// Helpers for driving the viewer's real windows: answering modal dialogs from inside their
// event loop, waiting for something the event loop brings, and a database with the sample
// plans opened as the viewer opens it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <ostream>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer_fixture.h"

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace halv::viewer::test {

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

// Runs `program` to its end while this process keeps serving its own windows; its exit
// code, or -1 (did not start), -2 (did not end), -3 (crashed). `environment` replaces the
// inherited one when given; `output` gets stdout and stderr together.
inline int RunProgramAt(const QString& program_path, const QStringList& arguments, QByteArray* output = nullptr,
                        const QProcessEnvironment* environment = nullptr) {
  QProcess program;
  program.setProcessChannelMode(QProcess::MergedChannels);
  if (environment) program.setProcessEnvironment(*environment);
  program.start(program_path, arguments);
  if (!program.waitForStarted(30000)) return -1;
  if (!WaitUntil([&] { return program.state() == QProcess::NotRunning; }, 120000)) {
    program.kill();
    program.waitForFinished();
    return -2;
  }
  if (output) *output = program.readAll();
  return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
}

#ifdef HALVIC_PROGRAM
// The real viewer program, run as above.
inline int RunProgram(const QStringList& arguments, QByteArray* output = nullptr,
                      const QProcessEnvironment* environment = nullptr) {
  return RunProgramAt(QStringLiteral(HALVIC_PROGRAM), arguments, output, environment);
}
#endif

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.open());
    db.addSamplePlans();
    ASSERT_FALSE(db.insertsFailed());
    plan::ClearInsurancePlan(plan::CurrentInsurancePlan());
    plan::ClearManagedCarePlan(plan::CurrentManagedCarePlan());
  }
  ViewerDatabase db;
  halv::test::RecordingUi ui;
};

}  // namespace halv::viewer::test
