// Dialog 162 driven with QTest on the offscreen platform: the refresh box's state rules, the
// captions and texts of both kinds, Browse, what OK hands over, and the Database Update
// command behind the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "plan_database.h"
#include "qtcommon/message_box.h"
#include "settings_env.h"
#include "updater/app/update_source_dialog.h"

namespace halv::updater::test {
namespace {

constexpr char kInsuranceCaption[] = "Halvic Database Insurance Update Path";
constexpr char kManagedCareCaption[] = "Halvic Database Managed Care Update Path";
constexpr char kInsuranceText[] = "&Also Update Halvic Insurance Plans In Kelvora";
constexpr char kManagedCareText[] = "&Also Update Halvic Managed Care Plans In Kelvora";

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2)); }

// Clicks by control: "I" insurance, "M" managed care, "R" the refresh box.
void ClickAll(UpdateSourceDialog& d, std::string_view clicks) {
  for (char c : clicks) {
    Click(c == 'I'   ? static_cast<QWidget*>(d.insuranceButton())
          : c == 'M' ? static_cast<QWidget*>(d.managedCareButton())
                     : static_cast<QWidget*>(d.refreshBox()));
  }
}

class UpdateSourceDialogTest : public ::testing::Test {
 protected:
  UpdateSourceDialog dialog;
};

TEST_F(UpdateSourceDialogTest, OpensOnInsuranceWithTheRefreshBoxChecked) {
  EXPECT_EQ(dialog.windowTitle(), kInsuranceCaption);
  EXPECT_TRUE(dialog.insuranceButton()->isChecked());
  EXPECT_TRUE(dialog.refreshBox()->isChecked());
  EXPECT_TRUE(dialog.refreshBox()->isEnabled());
  EXPECT_EQ(dialog.refreshBox()->text(), kInsuranceText);
  EXPECT_EQ(dialog.pathEdit()->text(), "");
  EXPECT_EQ(dialog.pathEdit()->maxLength(), 259);
  for (const char* control : {"1008", "3", "1", "2", "1009", "1010", "1011"}) {
    EXPECT_NE(dialog.findChild<QWidget*>(control), nullptr) << control;
  }
  EXPECT_EQ(dialog.browseButton()->text(), "&Browse");
  EXPECT_EQ(dialog.insuranceButton()->text(), "&Insurance Plans");
  EXPECT_EQ(dialog.managedCareButton()->text(), "&Managed Care Plans");
}

// Both captions show whole, and the dialog keeps its width when the kind changes.
TEST_F(UpdateSourceDialogTest, AsWideAsEitherCaption) {
  dialog.show();
  const int width = dialog.width();
  EXPECT_GE(width, qt::CaptionWidth(dialog, kInsuranceCaption));
  ClickAll(dialog, "M");
  ASSERT_EQ(dialog.windowTitle(), kManagedCareCaption);
  QApplication::processEvents();
  EXPECT_GE(dialog.width(), qt::CaptionWidth(dialog, kManagedCareCaption));
  EXPECT_EQ(dialog.width(), width);
}

TEST_F(UpdateSourceDialogTest, RefreshBoxFollowsTheKind) {
  const struct {
    std::string_view clicks;
    bool managed_care, checked;
  } cases[] = {
      {"M", true, false},    {"MI", false, true},   // restored as it was before the switch
      {"I", false, false},                          // nothing saved yet: unchecked
      {"RMI", false, false},                        // unchecked by the user, restored unchecked
      {"RMIR", false, true}, {"MMI", false, true},  // a second managed care click saves nothing
      {"MIM", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clicks));
    UpdateSourceDialog d;
    ClickAll(d, c.clicks);
    EXPECT_EQ(d.managedCareButton()->isChecked(), c.managed_care);
    EXPECT_EQ(d.insuranceButton()->isChecked(), !c.managed_care);
    EXPECT_EQ(d.windowTitle(), c.managed_care ? kManagedCareCaption : kInsuranceCaption);
    EXPECT_EQ(d.refreshBox()->text(), c.managed_care ? kManagedCareText : kInsuranceText);
    EXPECT_EQ(d.refreshBox()->isChecked(), c.checked);
    EXPECT_EQ(d.refreshBox()->isEnabled(), !c.managed_care);
    EXPECT_EQ(d.request().practice_refresh_wanted, c.checked);
    EXPECT_EQ(d.request().kind, c.managed_care ? UpdateKind::ManagedCare : UpdateKind::Insurance);
  }
}

TEST_F(UpdateSourceDialogTest, BrowsePutsTheFolderOfTheChosenFileIntoThePath) {
  QString answer = "/media/stick/halvic/EMPLR.001";
  dialog.pick_file = [&answer](QWidget*) { return answer; };
  Click(dialog.browseButton());
  EXPECT_EQ(dialog.pathEdit()->text(), "/media/stick/halvic/");
  answer.clear();  // the file dialog cancelled: the path stays
  Click(dialog.browseButton());
  EXPECT_EQ(dialog.pathEdit()->text(), "/media/stick/halvic/");
  EXPECT_EQ(dialog.request().update_path, "/media/stick/halvic/");
}

// The Database Update command: dialog, then the source. The dialog is answered from a timer
// once it is up, as a person would.
class DatabaseUpdateDialogTest : public halv::test::PlanDatabaseTest {
 protected:
  static void answerDialog(const std::function<void(UpdateSourceDialog&)>& act) {
    QTimer::singleShot(0, [act] {
      auto* d = dynamic_cast<UpdateSourceDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      act(*d);
    });
  }
  halv::test::SettingsWorld world;
  halv::test::RecordingUi ui;
};

TEST_F(DatabaseUpdateDialogTest, CancelEndsTheCommandAndAMissingFolderAsksAgain) {
  answerDialog([](UpdateSourceDialog& d) { d.reject(); });
  EXPECT_EQ(RunDatabaseUpdate(nullptr), UpdateResult::Ended);
  EXPECT_TRUE(ui.messages.empty());

  const std::string missing = dir.file("no such folder");
  answerDialog([&missing](UpdateSourceDialog& d) {
    QTest::keyClicks(d.pathEdit(), QString::fromStdString(missing));
    QTest::mouseClick(d.findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  EXPECT_EQ(RunDatabaseUpdate(nullptr), UpdateResult::NoValidUpdate);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "A valid database for the Halvic update cannot be found.");
  EXPECT_EQ(ui.messages[0].caption, "Kelvora Halvic Insurance Update");
}

}  // namespace
}  // namespace halv::updater::test
