// Dialog 161 on its own: its lines, and what counts as a press of the stop button.
#include <QPushButton>
#include <QTest>

#include "updater/app/progress_dialog.h"
#include "updater_gui_fixture.h"

namespace halv::updater::test {
namespace {

TEST(ProgressDialogTest, ThreeLinesByNumberOthersIgnored) {
  ProgressDialog dialog(nullptr, QStringLiteral("Kelvora Halvic Rebuild"), QStringLiteral("Cancel"),
                        true);
  for (int line : {-1, 0, 1, 2, 3}) dialog.setLine(line, QStringLiteral("text %1").arg(line));
  EXPECT_EQ(dialog.line(0), QStringLiteral("text 0"));
  EXPECT_EQ(dialog.line(1), QStringLiteral("text 1"));
  EXPECT_EQ(dialog.line(2), QStringLiteral("text 2"));
  EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("1008"))->property("text").toString(),
            QStringLiteral("text 2"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kelvora Halvic Rebuild"));
}

TEST(ProgressDialogTest, ButtonEscAndCloseBoxAreStopPressesOnlyWhenTheButtonIsShown) {
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "button shown" : "button hidden");
    ProgressDialog dialog(nullptr, QStringLiteral("Kelvora Halvic Insurance Update"),
                          QStringLiteral("Stop the Update"), shown);
    dialog.show();
    auto* stop = dialog.findChild<QPushButton*>(QStringLiteral("2"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop the Update"));
    EXPECT_EQ(stop->isHidden(), !shown);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.takeStopPress(), shown);
    EXPECT_FALSE(dialog.takeStopPress());  // each press is taken once
    dialog.close();
    EXPECT_EQ(dialog.takeStopPress(), shown);
    // Neither Esc nor the close box takes the window down: only its command does.
    EXPECT_TRUE(dialog.isVisible());
    if (shown) {
      stop->click();
      EXPECT_TRUE(dialog.takeStopPress());
    }
  }
}

}  // namespace
}  // namespace halv::updater::test
