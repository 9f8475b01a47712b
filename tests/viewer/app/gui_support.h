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

#include "qt_driving.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/core/current_plan.h"
#include "viewer_fixture.h"

namespace halv::viewer::test {

using halv::test::ModalHandler;
using halv::test::ProcessPosted;
using halv::test::WaitForFocusIn;
using halv::test::WaitUntil;

// Runs `program` to its end while this process keeps serving its own windows; its exit
// code, or -1 (did not start), -2 (did not end), -3 (crashed). `environment` replaces the
// inherited one when given; `output` gets stdout and stderr together.
inline int RunProgramAt(const QString& program_path, const QStringList& arguments,
                        QByteArray* output = nullptr,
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
    plan::ClearInsurancePlan(viewer::CurrentInsurancePlan());
    plan::ClearManagedCarePlan(viewer::CurrentManagedCarePlan());
  }
  ViewerDatabase db;
  halv::test::RecordingUi ui;
};

}  // namespace halv::viewer::test
