// Hvlink's two dialogs driven with QTest: the code version answers and dialog 102's list,
// which only its "Close" button closes.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "link/app/code_dialogs.h"

namespace halv::link {
namespace {

TEST(CodeVersionDialog, OpensOnCdt3AndAnswersWithTheSelection) {
  struct Case {
    const char* select;  // radio button to click, nullptr: none, "neither": both cleared
    const char* button;
    int result;
    int answer;
  };
  const Case cases[] = {{nullptr, "ok", QDialog::Accepted, 2},
                        {"cdt2", "ok", QDialog::Accepted, 1},
                        {"cdt3", "ok", QDialog::Accepted, 2},
                        {"neither", "ok", QDialog::Accepted, 0},
                        {"cdt2", "cancel", QDialog::Rejected, 1}};
  for (const Case& c : cases) {
    CodeVersionDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Kelvora Halvic Viewer");
    EXPECT_TRUE(dialog.cdt3()->isChecked());
    dialog.show();
    if (c.select && std::string_view(c.select) == "neither") {
      for (QRadioButton* b : {dialog.cdt2(), dialog.cdt3()}) {
        b->setAutoExclusive(false);
        b->setChecked(false);
      }
    } else if (c.select) {
      dialog.findChild<QRadioButton*>(c.select)->click();
    }
    QTest::mouseClick(dialog.findChild<QPushButton*>(c.button), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), c.result) << c.button;
    EXPECT_EQ(dialog.answer(), c.answer);
  }
}

TEST(RejectedCodesDialog, ListsSortedAndOnlyCloseClosesIt) {
  RejectedCodesDialog dialog({"2140", "0120", "9999", "1110"});
  dialog.show();
  ASSERT_EQ(dialog.list()->count(), 4);
  EXPECT_EQ(dialog.list()->item(0)->text(), "0120");
  EXPECT_EQ(dialog.list()->item(3)->text(), "9999");
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  dialog.close();  // the title bar's close
  EXPECT_TRUE(dialog.isVisible());
  QTest::mouseClick(dialog.findChild<QPushButton*>("close"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace halv::link
