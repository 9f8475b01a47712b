// "A&dd Plan to Kelvora" in the real window on the offscreen platform: its menu item and
// button, dialogs 172, 173 and 170 with their rules and positions, and the whole command
// with a stand-in for Hvlink (a program in a temporary folder that notes its argument, and a
// channel this test opens and closes), so the request bytes, the started command word and
// the wait on the event loop are seen as a user would have them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <memory>

#include "common/settings.h"
#include "exchange/interface_file.h"
#include "gui_support.h"
#include "platform/paths.h"
#include "viewer/app/export_commands.h"
#include "viewer/app/export_dialogs.h"
#include "viewer/app/main_window.h"
#include "viewer/app/qt_text.h"
#include "viewer/core/current_plan.h"

namespace halv::viewer {
namespace {

using test::GuiTest;
using test::ModalHandler;
using test::ProcessPosted;
using test::WaitUntil;

template <class T>
T* Control(QWidget& dialog, const char* name) {
  return dialog.findChild<T*>(QString::fromLatin1(name));
}

void Click(QWidget& dialog, const char* button) {
  QTest::mouseClick(Control<QPushButton>(dialog, button), Qt::LeftButton);
}

std::vector<std::string> Texts(const halv::test::RecordingUi& ui) {
  std::vector<std::string> out;
  for (const auto& m : ui.messages) out.push_back(m.caption + ": " + m.text);
  return out;
}

class ExportDialogTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Away from the screen's edges, so that no dialog is pushed back onto the screen.
    parent_.setGeometry(200, 200, 400, 300);
    parent_.show();
    ProcessPosted();
  }
  // Where Qt puts a dialog by default (centred over the parent), seen on dialog 172, which
  // stays there: the centre of each dialog is compared with it.
  QPoint defaultCentre() {
    ManagedCareConfirmDialog plain(true, &parent_);
    plain.show();
    ProcessPosted();
    return plain.frameGeometry().center();
  }
  QWidget parent_;
};

TEST_F(ExportDialogTest, ConfirmationDialogsControlsAndPositions) {
  struct Case {
    bool ask;
    const char* name;
    QString caption;
    bool has_edit;
    QPoint offset;
  } cases[] = {
      {true, "172", "Fee Schedule For Managed Care Plan", true, QPoint(0, 0)},
      {false, "173", "Kelvora Halvic Viewer", false, QPoint(10, 44)},
  };
  for (const auto& c : cases) {
    ManagedCareConfirmDialog dialog(c.ask, &parent_);
    dialog.show();
    ProcessPosted();
    EXPECT_EQ(dialog.objectName(), c.name);
    EXPECT_EQ(dialog.windowTitle(), c.caption);
    EXPECT_NE(Control<QLabel>(dialog, "132"), nullptr);
    EXPECT_EQ(Control<QCheckBox>(dialog, "1020")->text(),
              "Add Supplemental payment amount to fee schedule and payment table");
    EXPECT_FALSE(Control<QCheckBox>(dialog, "1020")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(dialog, "1001") != nullptr, c.has_edit);
    EXPECT_EQ(Control<QPushButton>(dialog, "1")->text(), "&Yes");
    EXPECT_TRUE(Control<QPushButton>(dialog, "1")->isDefault());
    EXPECT_EQ(Control<QPushButton>(dialog, "2")->text(), "&No");
    // 173 opens 10 pixels right of and 44 below where 172 (and Qt) put a dialog.
    const QPoint moved = dialog.frameGeometry().center() - defaultCentre();
    EXPECT_LE((moved - c.offset).manhattanLength(), 1) << c.name;
  }
}

TEST_F(ExportDialogTest, MissingCodesEntryIsCheckedOnYes) {
  struct Case {
    QString text;
    bool supplemental;
    std::optional<int> accepted;
  } cases[] = {
      {"007", true, 7}, {"12abc", false, 12}, {"999", false, 999},
      {"0", false, {}}, {"1000", true, {}},   {"", false, {}},
  };
  for (const auto& c : cases) {
    ui.messages.clear();
    ManagedCareConfirmDialog dialog(true, &parent_);
    dialog.show();
    Control<QCheckBox>(dialog, "1020")->setChecked(c.supplemental);
    Control<QLineEdit>(dialog, "1001")->setText(c.text);
    Click(dialog, "1");
    if (c.accepted) {
      EXPECT_EQ(dialog.result(), 1) << c.text.toStdString();
      EXPECT_FALSE(dialog.isVisible());
      EXPECT_EQ(dialog.confirmation().missing_codes_schedule, c.accepted);
      EXPECT_EQ(dialog.confirmation().supplemental, c.supplemental);
      EXPECT_TRUE(ui.messages.empty());
    } else {
      EXPECT_TRUE(dialog.isVisible()) << c.text.toStdString();
      EXPECT_EQ(Texts(ui), std::vector<std::string>{
                               "Halvic Managed Care Setup: Fee Schedule must be in the range "
                               "\"1\" - \"999\""});
      Click(dialog, "2");
      EXPECT_EQ(dialog.result(), 0);
    }
  }
  // The edit holds at most 49 characters and starts empty every time.
  ManagedCareConfirmDialog dialog(true, &parent_);
  EXPECT_EQ(Control<QLineEdit>(dialog, "1001")->maxLength(), 49);
  EXPECT_TRUE(Control<QLineEdit>(dialog, "1001")->text().isEmpty());
}

TEST_F(ExportDialogTest, ListedFeeDialogShowsThePlanAndStoresAChangedSchedule) {
  plan::ManagedCarePlan& plan = viewer::CurrentManagedCarePlan();
  plan::LoadManagedCarePlan(plan, "M100001");
  ListedFeeDialog dialog(plan, &parent_);
  dialog.show();
  ProcessPosted();
  EXPECT_EQ(dialog.windowTitle(), "Select Fee Schedule for Managed Care Plan");
  EXPECT_EQ(Control<QLineEdit>(dialog, "1001")->text(), "GOLD SMILE PLAN");
  EXPECT_TRUE(Control<QLineEdit>(dialog, "1001")->isReadOnly());
  QLineEdit* schedule = Control<QLineEdit>(dialog, "1002");
  EXPECT_EQ(schedule->maxLength(), 3);
  EXPECT_EQ(schedule->text(), "");
  const QPoint moved = dialog.frameGeometry().center() - defaultCentre();
  EXPECT_LE((moved - QPoint(10, 44)).manhattanLength(), 1);

  for (const char* refused : {"12a", "", "0"}) {
    ui.messages.clear();
    schedule->setText(QString::fromLatin1(refused));
    Click(dialog, "1");
    EXPECT_TRUE(dialog.isVisible()) << refused;
    EXPECT_EQ(Texts(ui), std::vector<std::string>{
                             "Select Fee Schedule for Managed Care Plan: Fee Schedule must be "
                             "in the range \"1\" - \"999\""});
  }
  schedule->setText(QStringLiteral("44"));
  Click(dialog, "1");
  EXPECT_EQ(dialog.result(), 1);
  plan::LoadManagedCarePlan(plan, "M100001");
  EXPECT_EQ(plan.plan.listedFeeSchedule(), 44);

  // Opened again, it shows the stored schedule; Cancel closes with 0.
  ListedFeeDialog again(plan, &parent_);
  again.show();
  EXPECT_EQ(Control<QLineEdit>(again, "1002")->text(), "44");
  Click(again, "2");
  EXPECT_EQ(again.result(), 0);
}

// The window with the export commands, Hvlink replaced by a stand-in: a program in a
// temporary folder that writes its argument beside the interface files, and the channel
// "HvLink" opened by the test for as long as "Hvlink is at work".
class ExportWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    bin_ = db.world.dir.file("bin");
    ::mkdir(bin_.c_str(), 0700);
    const std::string program = bin_ + "/Hvlink";
    halv::test::writeFile(program,
                          "#!/bin/sh\nprintf '%s' \"$*\" > \"$KELVORA_HOME/started.tmp\"\n"
                          "mv \"$KELVORA_HOME/started.tmp\" \"$KELVORA_HOME/started\"\n");
    ::chmod(program.c_str(), 0700);
    ExportOptions options;
    options.program_folder = ToQt(bin_);
    ViewerExtensions extensions;
    AddExportCommands(extensions, shown_, options);
    window_ =
        std::make_unique<MainWindow>(ViewerMode::Insurance, std::string(), std::move(extensions));
    shown_ = window_.get();
    window_->show();
  }
  void TearDown() override {
    window_.reset();
    shown_ = nullptr;
  }
  // Hvlink "at work": its channel listens.
  void openChannel() {
    channel_ = std::make_unique<QLocalServer>();
    const QString path = ToQt(platform::joinPath(platform::runtimeFolder(), "HvLink"));
    QLocalServer::removeServer(path);
    ASSERT_TRUE(channel_->listen(path));
  }
  std::string started() const { return halv::test::readFile(db.world.inHome("started")); }

  std::string bin_;
  MainWindow* shown_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QLocalServer> channel_;
};

TEST_F(ExportWindowTest, MenuItemAndButtonRunTheCommand) {
  QMenu* file = window_->menuBar()->actions()[0]->menu();
  EXPECT_TRUE(file->actions().contains(window_->action(kCmdAddPlan)));
  EXPECT_EQ(window_->action(kCmdAddPlan)->text(), "A&dd Plan to Kelvora");
  EXPECT_NE(window_->toolbar()->widgetForAction(window_->action(kCmdAddPlan)), nullptr);
  EXPECT_EQ(window_->action(kCmdAddPlan)->toolTip(), "Add Insurance Plan To Kelvora");
  window_->action(kCmdAddPlan)->trigger();
  EXPECT_EQ(Texts(ui), std::vector<std::string>{
                           "Kelvora Halvic Viewer: There is no insurance plan to add to Kelvora."});
}

TEST_F(ExportWindowTest, InsurancePlanWaitsForHvlinkOnTheEventLoop) {
  window_->showPlan(ViewerMode::Insurance, "0000001");
  openChannel();
  ui.answers = {Answer::Yes};
  window_->command(kCmdAddPlan);
  // The request is in the file and Hvlink was started with "Ins".
  const std::string request = halv::test::readFile(db.world.inHome("insintf.kvr"));
  ASSERT_EQ(request.size(), 7264u);
  EXPECT_EQ(request.substr(0, 17), "0000001ACME TOOLS");
  ASSERT_TRUE(WaitUntil([&] { return !started().empty(); }));
  EXPECT_EQ(started(), "Ins");

  // While the channel answers, the viewer keeps working and shows no result.
  for (int i = 0; i < 10; ++i) QTest::qWait(30);
  window_->command(kCmdSwitchToManagedCare);
  EXPECT_EQ(window_->mode(), ViewerMode::ManagedCare);
  window_->command(kCmdSwitchToInsurance);
  EXPECT_EQ(ui.messages.size(), 1u);

  ASSERT_EQ(exchange::WriteResult(exchange::PlanKind::Insurance, 2), 1);
  channel_.reset();  // Hvlink ends
  ASSERT_TRUE(WaitUntil([&] { return ui.messages.size() == 2; }));
  EXPECT_EQ(ui.messages[1].text, "Halvic insurance plan was added to Kelvora.");
  EXPECT_EQ(ui.messages[1].icon, Icon::Information);
}

TEST_F(ExportWindowTest, ManagedCarePlanGoesOutWithTheDialogsChoices) {
  WriteSetting("GENERAL", "MCSETUP5", "1", "KELVORA");
  WriteSetting("GENERAL", "MCSETUP1", "5", "KELVORA");
  db.insert("mcfee", std::vector{halv::test::FeeLine("M100002", "2140", "  ", "80%LF")});
  window_->command(kCmdSwitchToManagedCare);
  window_->showPlan(ViewerMode::ManagedCare, "M100002");

  QStringList seen;
  ModalHandler answer([&](QDialog& dialog) {
    seen << dialog.objectName();
    if (dialog.objectName() == "172") {
      Control<QCheckBox>(dialog, "1020")->setChecked(true);
      Control<QLineEdit>(dialog, "1001")->setText(QStringLiteral("007"));
      Click(dialog, "1");
    } else if (dialog.objectName() == "170") {
      Control<QLineEdit>(dialog, "1002")->setText(QStringLiteral("31"));
      Click(dialog, "1");
    } else {
      dialog.reject();
    }
  });
  window_->command(kCmdAddPlan);
  EXPECT_EQ(seen, (QStringList{"172", "170"}));
  ASSERT_TRUE(WaitUntil([&] { return !started().empty(); }));
  EXPECT_EQ(started(), "MCAS");

  auto request = std::make_unique<exchange::ManagedCareRequest>();
  ASSERT_EQ(exchange::ReadManagedCareRequest(*request), 1);
  EXPECT_EQ(request->plan.halvicPlanNumberTrimmed(), "M100002");
  EXPECT_EQ(request->ucrFeeSchedule(), 5);
  EXPECT_EQ(request->missingCodesFeeSchedule(), 7);
  EXPECT_EQ(request->listedFeeSchedule(), 31);

  // Hvlink never ran a channel and left the request: no result, the outcome is not known.
  ASSERT_TRUE(WaitUntil([&] { return !ui.messages.empty(); }));
  EXPECT_EQ(Texts(ui), std::vector<std::string>{
                           "Kelvora Halvic Viewer: Hvlink gave no result for the Halvic managed "
                           "care plan: whether it was added to or updated in Kelvora is not "
                           "known. Look the plan up in Kelvora."});
}

TEST_F(ExportWindowTest, MessageComesWhenTheStartedHvlinkEndsWithTheWaitCursorUntilThen) {
  // This stand-in has no channel: only its process tells that it is at work. It writes its
  // result once the test lets it go, and ends.
  halv::test::writeFile(bin_ + "/Hvlink",
                        "#!/bin/sh\nwhile [ ! -e \"$KELVORA_HOME/go\" ]; do sleep 0.01; done\n"
                        "printf '4\\000' > \"$KELVORA_HOME/insintf.kvr\"\n");
  window_->showPlan(ViewerMode::Insurance, "0000001");
  ui.answers = {Answer::Yes};
  window_->command(kCmdAddPlan);
  // The command returned at once, Hvlink still at work: the wait cursor shows, no message.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  for (int i = 0; i < 5; ++i) QTest::qWait(30);
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(QApplication::overrideCursor(), nullptr);

  halv::test::writeFile(db.world.inHome("go"), "");
  ASSERT_TRUE(WaitUntil([&] { return ui.messages.size() == 2; }));
  EXPECT_EQ(ui.messages[1].text, "Halvic insurance plan was updated in Kelvora.");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  for (int i = 0; i < 5; ++i) QTest::qWait(30);
  EXPECT_EQ(ui.messages.size(), 2u);  // one message for one wait
}

}  // namespace
}  // namespace halv::viewer
