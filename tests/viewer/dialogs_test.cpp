// The select dialogs driven as a user would: search modes and their labels, the list, the
// limit, which lines OK accepts and which button Enter presses.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "gui_support.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/select_plan_dialog.h"

namespace halv::viewer {
namespace {

using test::GuiTest;
using test::ProcessPosted;

// Drives one live dialog at a time through its child widgets, which the tests look up by object
// names made of control numbers, such as "1001" for the search text and "1011" for the list.
// dialog() must come before control(), search() and listedIds(), since these three work on
// whatever dialog_ holds at that moment.
class SelectDialogTest : public GuiTest {
 protected:
  SelectPlanDialog& dialog(ViewerMode mode) {
    // The new dialog is built first and the assignment then destroys the old one, so a reference
    // from an earlier call must not be used after this line.
    dialog_ = std::make_unique<SelectPlanDialog>(mode);
    dialog_->show();
    return *dialog_;
  }
  template <class T>
  T* control(const char* name) {
    return dialog_->findChild<T*>(QString::fromLatin1(name));
  }
  void search(const char* radio, const QString& text) {
    QTest::mouseClick(control<QRadioButton>(radio), Qt::LeftButton);
    // A click on a radio button posts the emptying of the search text. It has to run before
    // setText, or it would arrive later and wipe out the text just entered.
    ProcessPosted();
    control<QLineEdit>("1001")->setText(text);
    QTest::mouseClick(control<QPushButton>("1000"), Qt::LeftButton);
  }
  QStringList listedIds() {
    QStringList ids;
    auto* list = control<QListWidget>("1011");
    // The plan number is the last seven characters of a list line, the length of numbers such as
    // 0000001 or M100001.
    for (int i = 0; i < list->count(); ++i) ids << list->item(i)->text().right(7);
    return ids;
  }

  std::unique_ptr<SelectPlanDialog> dialog_;
};

TEST_F(SelectDialogTest, ControlsOfBothDialogs) {
  const struct {
    ViewerMode mode;
    const char* title;
    QStringList radios;
  } dialogs[] = {
      {ViewerMode::Insurance, "Select Insurance Plan",
       {"E&mployer Name", "&Policy/Group #", "&Carrier Name", "&Halvic Plan #"}},
      {ViewerMode::ManagedCare, "Select Managed Care Plan",
       {"&Administrator Name", "Plan &Name", "Plan N&umber", "&Carrier Name", "&Halvic Plan #"}},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.title);
    SelectPlanDialog& dlg = dialog(d.mode);
    EXPECT_EQ(dlg.windowTitle(), d.title);
    for (int i = 0; i < d.radios.size(); ++i) {
      auto* radio = control<QRadioButton>(std::to_string(1012 + i).c_str());
      ASSERT_TRUE(radio);
      EXPECT_EQ(radio->text(), d.radios[i]);
      EXPECT_EQ(radio->isChecked(), i == 0);
    }
    EXPECT_EQ(control<QLineEdit>("1001")->maxLength(), 30);
    EXPECT_TRUE(control<QPushButton>("1")->isDefault());
    EXPECT_FALSE(control<QPushButton>("1017")->isVisible());
  }
}

TEST_F(SelectDialogTest, RadioSetsThePromptAndEmptiesTheText) {
  // The same control number stands for a different search in each mode: 1015 is the plan number
  // for insurance but the carrier name for managed care. Button 1012 is already checked when the
  // insurance dialog opens, so its row shows that clicking the checked button also empties the
  // text.
  const struct {
    ViewerMode mode;
    const char* radio;
    const char* prompt;
  } cases[] = {
      {ViewerMode::Insurance, "1013", "&Enter Policy/Group #:"},
      {ViewerMode::Insurance, "1015", "&Enter Halvic Plan #:"},
      {ViewerMode::Insurance, "1012", "&Enter Employer Name:"},
      {ViewerMode::ManagedCare, "1014", "&Enter Plan Number:"},
      {ViewerMode::ManagedCare, "1015", "&Enter Carrier Name:"},
      {ViewerMode::ManagedCare, "1016", "&Enter Halvic Plan #:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    dialog(c.mode);
    control<QLineEdit>("1001")->setText("typed");
    QTest::mouseClick(control<QRadioButton>(c.radio), Qt::LeftButton);
    // The prompt changes during the click itself, while the text is emptied by a posted event;
    // hence the prompt is checked before the queue runs and the text after it.
    EXPECT_EQ(control<QLabel>("1018")->text(), c.prompt);
    ProcessPosted();  // the posted "Clear Button"
    EXPECT_EQ(control<QLineEdit>("1001")->text(), "");
  }
}

TEST_F(SelectDialogTest, EveryModeSearchesItsKey) {
  // Case does not matter, as "acme", "silver" and "m2" show. The last row looks for a carrier's
  // name among administrator names: UNITED finds two plans under 1015 but none under 1012, so the
  // search stays within the chosen key.
  const struct {
    ViewerMode mode;
    const char* radio;
    const char* text;
    QStringList ids;
  } cases[] = {
      {ViewerMode::Insurance, "1012", "acme", {"0000001", "0000002"}},
      {ViewerMode::Insurance, "1013", "55-", {"0000003"}},
      {ViewerMode::Insurance, "1014", "Dover", {"0000001", "0000002"}},
      {ViewerMode::Insurance, "1015", "0000004", {"0000004"}},
      {ViewerMode::ManagedCare, "1012", "Sandpiper", {"M100001", "M100002"}},
      {ViewerMode::ManagedCare, "1013", "silver", {"M100002"}},
      {ViewerMode::ManagedCare, "1014", "bc-", {"M200001"}},
      {ViewerMode::ManagedCare, "1015", "UNITED", {"M100001", "M200001"}},
      {ViewerMode::ManagedCare, "1016", "m2", {"M200001"}},
      {ViewerMode::ManagedCare, "1012", "UNITED", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.radio) + " " + c.text);
    ui.messages.clear();
    dialog(c.mode);
    search(c.radio, c.text);
    EXPECT_EQ(listedIds(), c.ids);
    auto* list = control<QListWidget>("1011");
    if (c.ids.isEmpty()) {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, "No Match Found!");
    } else {
      EXPECT_EQ(list->currentRow(), 0);
      EXPECT_TRUE(list->item(0)->isSelected());
      EXPECT_TRUE(ui.messages.empty());
    }
  }
}

TEST_F(SelectDialogTest, OnlyTheFirst29CharactersAreSearched) {
  // The stored name is 30 characters long, 26 letters and 4 digits. The search text differs from
  // it just in the 30th character, 3 against X, which the field accepts but the search leaves out.
  db.insert("halve", std::vector{test::Employer("0000009", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "DOVER1")});
  dialog(ViewerMode::Insurance);
  search("1012", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012X");
  EXPECT_EQ(listedIds(), QStringList{"0000009"});
}

TEST_F(SelectDialogTest, ListStopsAt2001LinesWithTheLimitMessage) {
  std::vector<plan::EmployerRecord> many;
  // One record more than the 2001 lines expected, so the list must stop by itself and cannot
  // simply run out of matches. The numbers run from 8000000 to 8002001, seven digits that fill the
  // buffer together with the closing zero.
  for (int i = 0; i < 2002; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "8%06d", i);
    many.push_back(test::Employer(number, "SAME NAME", "DOVER1"));
  }
  db.insert("halve", many);
  dialog(ViewerMode::Insurance);
  search("1012", "same");
  EXPECT_EQ(control<QListWidget>("1011")->count(), 2001);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "There are more than 2000 records that match the search characters.");
  EXPECT_EQ(ui.messages[0].icon, Icon::Information);
}

TEST_F(SelectDialogTest, OkTakesTheSelectedLinesPlanNumber) {
  SelectPlanDialog& d = dialog(ViewerMode::Insurance);
  // Enter in the search text with nothing selected: OK ends the dialog with 0.
  QTest::keyClick(control<QLineEdit>("1001"), Qt::Key_Return);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), 0);

  dialog(ViewerMode::Insurance);
  search("1012", "");
  auto* list = control<QListWidget>("1011");
  list->setCurrentRow(2);
  control<QPushButton>("1")->click();
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(dialog_->chosenPlanId(), "0000003");

  // A line without a plan number behind its last tab is refused.
  dialog(ViewerMode::ManagedCare);
  search("1016", "M");
  list = control<QListWidget>("1011");
  list->addItem(QStringLiteral("BROKEN\tLINE\t00001"));
  list->setCurrentRow(list->count() - 1);
  control<QPushButton>("1")->click();
  EXPECT_EQ(dialog_->result(), 0);
  EXPECT_EQ(dialog_->chosenPlanId(), "");

  // A double-click on a line chooses it.
  dialog(ViewerMode::ManagedCare);
  search("1016", "M");
  list = control<QListWidget>("1011");
  const QRect second = list->visualItemRect(list->item(1));
  // visualItemRect gives viewport coordinates, so the mouse events go to the viewport and not to
  // the list widget itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
  ProcessPosted();
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(dialog_->chosenPlanId(), "M100002");
}

TEST_F(SelectDialogTest, EnterPressesTheFocusedButtonElseTheDefault) {
  // ">>" focused: Enter searches and the dialog stays open.
  SelectPlanDialog& d = dialog(ViewerMode::Insurance);
  control<QLineEdit>("1001")->setText("acme");
  auto* go = control<QPushButton>("1000");
  go->setFocus();
  QTest::keyClick(go, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(listedIds(), (QStringList{"0000001", "0000002"}));

  // The list focused (as after the search): Enter presses the default button, OK.
  auto* list = control<QListWidget>("1011");
  list->setFocus();
  // The search leaves row 0 selected; moving to row 1 makes the expected 0000002 proof that OK
  // reads the current line.
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(d.chosenPlanId(), "0000002");

  // Cancel focused with a line selected: Enter cancels.
  SelectPlanDialog& again = dialog(ViewerMode::ManagedCare);
  search("1016", "M");
  auto* cancel = control<QPushButton>("2");
  cancel->setFocus();
  // Key_Enter is the keypad key, where the cases above send Key_Return, so both are covered.
  QTest::keyClick(cancel, Qt::Key_Enter);
  EXPECT_FALSE(again.isVisible());
  EXPECT_EQ(again.result(), 0);
  EXPECT_EQ(again.chosenPlanId(), "");
}

}  // namespace
}  // namespace halv::viewer
