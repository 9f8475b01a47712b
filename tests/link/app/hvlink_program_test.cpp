// Hvlink's program object in this process, with windows (the offscreen platform, a person's
// dialogs): when its channel appears, and that a message box does not end a batch run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "channel/channel.h"
#include "common/ui.h"
#include "link/app/hvlink_program.h"
#include "link/core/code_version.h"
#include "practice/database.h"
#include "practice/kvr.h"
#include "qtcommon/qt_user_interface.h"
#include "settings_env.h"

namespace halv::link {
namespace {

class HvlinkProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(runtime.c_str(), 0700);
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    char location[1024];
    ASSERT_GT(practice::KVR_DatabaseLocation(location, sizeof location), 0u);
    ASSERT_EQ(practice::CreatePracticeDatabase(location), "");
    previous = setUserInterface(&windows);
    // Whatever modal window opens is answered like a person pressing a key or a button.
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      present_while_asked.push_back(channel::HvlinkPresent());
      if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && accept_dialogs) {
        dialog->accept();
        return;
      }
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(modal, &esc);
    });
    answerer.start();
  }
  void TearDown() override { setUserInterface(previous); }

  test::SettingsWorld world;
  test::ScopedEnv env;
  std::string runtime = world.dir.file("run");
  qt::QtUserInterface windows;
  UserInterface* previous = nullptr;
  QTimer answerer;
  bool accept_dialogs = false;
  std::vector<bool> present_while_asked;
};

TEST_F(HvlinkProgramTest, ChannelAppearsOnlyOnceTheCodeQuestionIsAnswered) {
  practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 0);
  accept_dialogs = true;
  HvlinkProgram program({.kind = exchange::PlanKind::Insurance, .batch = true}, false);
  ASSERT_TRUE(program.start());
  ASSERT_FALSE(present_while_asked.empty());  // the question was asked
  EXPECT_FALSE(present_while_asked.front());  // with no channel to hand a plan to
  EXPECT_TRUE(channel::HvlinkPresent());
  EXPECT_EQ(practice::KVR_ReadIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 0), 4);
  program.close();
  EXPECT_FALSE(channel::HvlinkPresent());
}

TEST_F(HvlinkProgramTest, BatchRunOutlivesItsMessageBoxesUntilTheCloseRequest) {
  practice::KVR_WriteIntSetting(kPracticeGeneralSection, kHalvicCodesSetting, 4);
  HvlinkProgram program({.kind = exchange::PlanKind::Insurance, .batch = true}, false);
  ASSERT_TRUE(program.start());
  bool box_answered = false, still_running = false;
  QTimer::singleShot(0, [&] {
    // A message box of the batch run (as the record-locked question), closed with Esc: the
    // last window of the program closes.
    userInterface().message("Hvlink", "A question", Icon::Question, Buttons::RetryCancel);
    box_answered = true;
    QTimer::singleShot(200, [&] {
      still_running = channel::HvlinkPresent();
      EXPECT_TRUE(channel::SendChannelCommand(channel::ChannelCommand::Close));
    });
  });
  QApplication::exec();  // ends with the close request
  EXPECT_TRUE(box_answered);
  EXPECT_TRUE(still_running);
  EXPECT_TRUE(program.closed());
  EXPECT_FALSE(channel::HvlinkPresent());
}

}  // namespace
}  // namespace halv::link
