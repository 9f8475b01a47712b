// The real main window on the offscreen platform: menu, toolbar, modes, what it paints, the
// area selection, detail and fee-schedule dialogs, navigation, the look-up hand-off and the
// module programs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

#include "common/settings.h"
#include "gui_support.h"
#include "viewer/app/main_window.h"
#include "viewer/app/plan_view.h"
#include "viewer/app/qt_text.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/fee_schedule_lines.h"
#include "viewer/core/lookup_handoff.h"
#include "viewer/core/navigation.h"

namespace halv::viewer {
namespace {

using test::GuiTest;
using test::ModalHandler;
using test::ProcessPosted;
using test::WaitUntil;
using viewer::CurrentInsurancePlan;
using viewer::CurrentManagedCarePlan;

// Keeps the ampersands of the action texts and turns each separator into "-", so that comparing
// one list checks order, grouping and Alt letters together.
QStringList MenuTexts(const QList<QAction*>& actions) {
  QStringList texts;
  for (QAction* a : actions) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

// The toolbar as command numbers ("-" for separators).
QStringList ToolbarItems(const QToolBar& toolbar) {
  QStringList items;
  for (QAction* a : toolbar.actions()) {
    // Separators have to be sorted out first, because a toolbar has a widget for a separator as
    // well and the last branch would then add its name.
    if (a->isSeparator()) {
      items << QStringLiteral("-");
    } else if (auto* w = qobject_cast<QWidgetAction*>(a)) {
      // A widget action is known by the name of its default widget, which is what stands in the
      // toolbar in its place.
      items << w->defaultWidget()->objectName();
    } else if (QWidget* button = toolbar.widgetForAction(a)) {
      // The number may sit on the button or only on its action; a button without a name falls back
      // to the action's.
      items << (button->objectName().isEmpty() ? a->objectName() : button->objectName());
    }
  }
  return items;
}

// Fixture that holds the window under test in window_. show(), caption(), enabled() and center()
// go through that pointer, so a test calls window() before any of them; insuranceNumber() reads
// the current plan directly and needs no window.
class MainWindowTest : public GuiTest {
 protected:
  // Builds and shows a new window with an empty look-up id. A second call constructs the new
  // window before the assignment destroys the old one, so references to the earlier window, its
  // menus or its view must not be used afterwards.
  MainWindow& window(ViewerMode mode = ViewerMode::Insurance, ViewerExtensions extensions = {}) {
    window_ = std::make_unique<MainWindow>(mode, std::string(), std::move(extensions));
    window_->show();
    return *window_;
  }
  // Opens the plan of a mode as a look-up would.
  void show(ViewerMode mode, const char* id) { window_->showPlan(mode, id); }
  QString caption() const { return window_->windowTitle(); }
  bool enabled(int command) const { return window_->action(command)->isEnabled(); }
  // The centre is in the plan view's own coordinates, which is what mouse events sent to that view
  // expect. Areas count from 0.
  QPoint center(int area) { return window_->planView().areaPixels(area).center(); }
  // Gives back a string of its own, so a test can collect numbers over several loads, as the
  // navigation test does.
  std::string insuranceNumber() const {
    return std::string(CurrentInsurancePlan().employer.halvicPlanNumber());
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, MenuItemsInOrderWithTheirStates) {
  MainWindow& w = window();
  EXPECT_EQ(MenuTexts(w.menuBar()->actions()), (QStringList{"&File", "F&ee Schedule", "&Help"}));
  const QList<QAction*> bar = w.menuBar()->actions();
  EXPECT_EQ(MenuTexts(bar[0]->menu()->actions()),
            (QStringList{"&Select Plan", "Cl&ear Plan", "-", "S&witch to Insurance",
                         "S&witch to Managed Care", "-", "Go &Back 1 Record",
                         "Go Fo&rward 1 Record", "-", "&Chart", "&Family File", "&Ledger",
                         "&Appointments", "&Office Manager", "-", "E&xit"}));
  EXPECT_EQ(MenuTexts(bar[2]->menu()->actions()), (QStringList{"&About Halvic Viewer..."}));
  // No plan is shown yet, so there are no fees to open. Of the two switch items only the one
  // leading to the other mode is enabled.
  EXPECT_FALSE(enabled(kCmdFeeSchedule));
  EXPECT_FALSE(enabled(kCmdSwitchToInsurance));
  EXPECT_TRUE(enabled(kCmdSwitchToManagedCare));
  EXPECT_EQ(caption(), "Kelvora Halvic Viewer - Insurance");
  // Equal minimum, maximum and current sizes mean the user cannot resize the window.
  EXPECT_EQ(w.size(), w.minimumSize());
  EXPECT_EQ(w.size(), w.maximumSize());
}

TEST_F(MainWindowTest, ToolbarButtonsAndTooltipsFollowTheMode) {
  MainWindow& w = window();
  // No extension handlers are passed here, so 32790 and 32791 are absent. With handlers for Print
  // and Add Plan, a later test expects them as a group of their own between 32789 and 32792.
  EXPECT_EQ(ToolbarItems(*w.toolbar()),
            (QStringList{"-", "32784", "32785", "32786", "32787", "32788", "-", "32789", "-",
                         "32792", "32793", "-", "32794"}));
  for (QAction* a : w.toolbar()->actions())
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  const std::pair<int, const char*> insurance_tips[] = {
      {kCmdChart, "Patient Chart"},
      {kCmdFamilyFile, "Family File"},
      {kCmdLedger, "Ledger"},
      {kCmdAppointments, "Appointments"},
      {kCmdOfficeManager, "Office Manager"},
      {kCmdSelectPlan, "Select Insurance Plan"},
      {kCmdGoBack, "Previous Insurance Plan"},
      {kCmdGoForward, "Next Insurance Plan"},
  };
  // The command number is streamed into the failure message, since the tooltip alone would not
  // tell which entry of the table failed.
  for (auto [id, tip] : insurance_tips) EXPECT_EQ(w.action(id)->toolTip(), tip) << id;
  QToolButton* toggle = w.modeSwitchButton();
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->isEnabled());
  EXPECT_EQ(toggle->toolTip(), "Switch to Managed Care");
  EXPECT_EQ(toggle->defaultAction(), w.action(kCmdSwitchToManagedCare));

  // A real click rather than a command call, so the test also covers the link from the button to
  // its current default action.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(w.mode(), ViewerMode::ManagedCare);
  const std::pair<int, const char*> managed_care_tips[] = {
      {kCmdChart, "Patient Chart"},
      {kCmdSelectPlan, "Select Managed Care Plan"},
      {kCmdGoBack, "Previous Managed Care Plan"},
      {kCmdGoForward, "Next Managed Care Plan"},
  };
  for (auto [id, tip] : managed_care_tips) EXPECT_EQ(w.action(id)->toolTip(), tip) << id;
  EXPECT_TRUE(toggle->isEnabled());
  EXPECT_EQ(toggle->toolTip(), "Switch to Insurance");
  // QToolButton adds a default action to its action list and does not drop the former one by
  // itself. The old switch action therefore has to be removed on each mode change; a count of 1
  // shows that it was.
  EXPECT_EQ(toggle->actions().size(), 1);  // no pop-up menu on the button
  EXPECT_TRUE(enabled(kCmdSwitchToInsurance));
  EXPECT_FALSE(enabled(kCmdSwitchToManagedCare));
  EXPECT_EQ(caption(), "Kelvora Halvic Viewer - Managed Care");

  // The second click must lead back, which works only if the button's default action was exchanged
  // along with its tooltip.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(w.mode(), ViewerMode::Insurance);
}

// Both switch items carry "S&witch": Alt+F, W reaches whichever of them is enabled.
TEST_F(MainWindowTest, AltFThenWSwitchesInEitherMode) {
  for (ViewerMode from : {ViewerMode::Insurance, ViewerMode::ManagedCare}) {
    SCOPED_TRACE(from == ViewerMode::Insurance ? "from insurance" : "from managed care");
    // A window of its own each time: the offscreen platform leaves the closed menu active.
    MainWindow& w = window(from);
    // Alt shortcuts reach the menu bar of the active window only, so the key press has to wait
    // until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QMenu* file = w.menuBar()->actions()[0]->menu();
    QTest::keyClick(&w.planView(), Qt::Key_F, Qt::AltModifier);
    // W is sent to the menu itself, so the menu must be open first. Opening may need the event
    // loop, hence a wait of up to 5 seconds instead of a plain check.
    ASSERT_TRUE(WaitUntil([file] { return file->isVisible(); }, 5000));
    QTest::keyClick(file, Qt::Key_W);
    ProcessPosted();
    EXPECT_NE(w.mode(), from);
    EXPECT_FALSE(file->isVisible());
    // The expectation above does not end the test, so a menu that stayed open is closed here
    // before the next pass builds another window.
    if (file->isVisible()) file->close();
  }
}

TEST_F(MainWindowTest, LaterCommandsGetTheirItemsWhenTheyHaveAHandler) {
  std::vector<int> ran;
  ViewerExtensions extensions;
  // The id is captured by value because the loop variable changes with each pass; the list is
  // captured by reference so that both handlers add to the same record.
  for (int id : {kCmdPrint, kCmdAddPlan})
    extensions.commands[id] = [&ran, id] { ran.push_back(id); };
  MainWindow& w = window(ViewerMode::Insurance, std::move(extensions));
  EXPECT_EQ(
      MenuTexts(w.menuBar()->actions()[0]->menu()->actions()),
      (QStringList{"&Select Plan", "Cl&ear Plan", "-", "S&witch to Insurance",
                   "S&witch to Managed Care", "-", "A&dd Plan to Kelvora", "Go &Back 1 Record",
                   "Go Fo&rward 1 Record", "-", "&Print", "-", "&Chart", "&Family File", "&Ledger",
                   "&Appointments", "&Office Manager", "-", "E&xit"}));
  EXPECT_EQ(ToolbarItems(*w.toolbar()),
            (QStringList{"-", "32784", "32785", "32786", "32787", "32788", "-", "32789", "-",
                         "32790", "32791", "-", "32792", "32793", "-", "32794"}));
  EXPECT_EQ(w.action(kCmdPrint)->toolTip(), "Print Insurance Report");
  // Two ways into a handler: the menu or toolbar action, and the window's command dispatcher. The
  // recorded order shows that each one ran its own handler exactly once.
  w.action(kCmdPrint)->trigger();
  w.command(kCmdAddPlan);
  EXPECT_EQ(ran, (std::vector<int>{kCmdPrint, kCmdAddPlan}));
}

// Uses a database of its own that gets only the managed-care sample, as the starting mode depends
// on which plans exist. The window is declared after the database and so is destroyed before it.
TEST(InitialModeWindowTest, OnlyManagedCarePlansStartInManagedCare) {
  test::ViewerDatabase db;
  ASSERT_TRUE(db.open());
  db.addSampleManagedCare();
  // Must follow the insertion of the sample plans, since the mode is worked out from the data
  // present at the time of the call.
  const ViewerMode mode = ChooseInitialMode();
  ASSERT_EQ(mode, ViewerMode::ManagedCare);
  MainWindow w(mode);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Kelvora Halvic Viewer - Managed Care");
  EXPECT_TRUE(w.action(kCmdSwitchToInsurance)->isEnabled());
  EXPECT_FALSE(w.action(kCmdSwitchToManagedCare)->isEnabled());
  EXPECT_EQ(w.modeSwitchButton()->defaultAction(), w.action(kCmdSwitchToInsurance));
  EXPECT_EQ(w.action(kCmdSelectPlan)->toolTip(), "Select Managed Care Plan");
}

// Follows two plans, one per mode, through switching and clearing. The caption and the Fee
// Schedule item must always follow the mode in front, not the plan loaded last.
TEST_F(MainWindowTest, EachModeKeepsItsPlanAcrossSwitches) {
  window();
  show(ViewerMode::Insurance, "0000001");
  EXPECT_EQ(caption(), "Kelvora Halvic Viewer - Insurance     (DOVER DENTAL CLAIMS)");
  EXPECT_TRUE(enabled(kCmdFeeSchedule));
  // Managed care has no plan yet, so the caption loses the bracketed name and Fee Schedule goes
  // off, although the insurance plan is still loaded behind it.
  window_->command(kCmdSwitchToManagedCare);
  EXPECT_EQ(caption(), "Kelvora Halvic Viewer - Managed Care");
  EXPECT_FALSE(enabled(kCmdFeeSchedule));
  show(ViewerMode::ManagedCare, "M100002");  // no fee lines
  EXPECT_EQ(caption(),
            "Kelvora Halvic Viewer - Managed Care     (SANDPIPER DENTAL ADMINISTRATORS)");
  // A shown plan is not enough to enable Fee Schedule: M100002 is shown, yet the item stays off
  // because the plan has no fee lines.
  EXPECT_FALSE(enabled(kCmdFeeSchedule));
  window_->command(kCmdSwitchToInsurance);
  EXPECT_EQ(caption(), "Kelvora Halvic Viewer - Insurance     (DOVER DENTAL CLAIMS)");
  EXPECT_TRUE(enabled(kCmdFeeSchedule));

  // Clear Plan acts on the current mode alone. The insurance plan goes, and the switch below finds
  // M100002 still in place.
  window_->command(kCmdClearPlan);
  EXPECT_EQ(caption(), "Kelvora Halvic Viewer - Insurance");
  EXPECT_FALSE(enabled(kCmdFeeSchedule));
  EXPECT_FALSE(window_->planView().planShown());
  window_->command(kCmdSwitchToManagedCare);
  EXPECT_TRUE(window_->planView().planShown());  // the managed-care plan stayed
  EXPECT_EQ(std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()), "M100002");
}

TEST_F(MainWindowTest, PaintsLabelsAlwaysAndValuesOfAShownPlan) {
  MainWindow& w = window();
  PlanView& view = w.planView();
  // grab() renders the widget at once, which fills the lists of painted texts and lines. It has to
  // be repeated after each plan change, or the checks would read the previous painting.
  view.grab();
  EXPECT_FALSE(view.lastPaintedTexts().empty());
  // Without a plan every painted text must use the label font, so no value of any kind has been
  // drawn.
  for (const auto& t : view.lastPaintedTexts()) EXPECT_TRUE(t.label_font) << t.text.toStdString();
  EXPECT_TRUE(view.lastHighlight().isNull());

  show(ViewerMode::Insurance, "0000001");
  view.grab();
  // Looks for an exact match in the texts of the last painting and returns null if there is none.
  // The result points into the view's own list, so it is looked up again after another grab().
  auto find = [&view](const QString& text) -> const PlanView::PaintedText* {
    for (const auto& t : view.lastPaintedTexts())
      if (t.text == text) return &t;
    return nullptr;
  };
  const auto* label = find(QStringLiteral("Employer Name:"));
  // The value is painted with its padding: 10 characters of name and 20 spaces make 30. A search
  // for the bare name would find nothing.
  const auto* value = find(QStringLiteral("ACME TOOLS") + QString(20, QLatin1Char(' ')));
  ASSERT_TRUE(label && value);
  EXPECT_TRUE(label->flags & Qt::AlignRight);
  EXPECT_FALSE(value->label_font);
  EXPECT_TRUE(value->flags & Qt::TextDontClip);
  // The expected corner goes through the view's own conversion from layout units to pixels, so the
  // check does not depend on the scale in use.
  EXPECT_EQ(value->box.topLeft(), view.toPixels(114, 33));
  EXPECT_EQ(label->box.top(), value->box.top());
  EXPECT_EQ(value->box.height(), view.rowHeight());
  const auto* halvic_id = find(QStringLiteral("0000001"));
  ASSERT_TRUE(halvic_id);
  EXPECT_EQ(halvic_id->box.topLeft(), view.toPixels(534, 137));
  // On the insurance view the note lines run together, each followed by a comma and three spaces,
  // the last one too. The managed-care notes further down keep their line breaks instead.
  const auto* notes =
      find(QStringLiteral("MAXIMUM APPLIES PER PERSON,   ORTHO FOR CHILDREN ONLY,   "
                          "PREDETERMINATION SUGGESTED OVER 300,   "));
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->flags & Qt::TextWordWrap);
  // Showing a plan selects area 0, and the highlight must cover exactly the rectangle that mouse
  // clicks are tested against.
  EXPECT_EQ(view.lastHighlight(), view.areaPixels(0));
  EXPECT_EQ(view.lastPaintedLines().size(), 6u);
  // The scales keep every label inside its box.
  const QFontMetrics metrics(view.labelFont());
  for (const auto& t : view.lastPaintedTexts()) {
    // Only labels without TextDontClip are measured, because those would be cut off at the edge of
    // their box. Texts with the flag may run past it.
    if (t.label_font && !(t.flags & Qt::TextDontClip)) {
      EXPECT_LE(metrics.horizontalAdvance(t.text), t.box.width()) << t.text.toStdString();
    }
  }

  show(ViewerMode::ManagedCare, "M100001");
  view.grab();
  ASSERT_TRUE(find(QStringLiteral("M100001")));
  EXPECT_EQ(find(QStringLiteral("M100001"))->box.topLeft(), view.toPixels(85, 33));
  EXPECT_TRUE(find(QStringLiteral("CAPITATION PAID MONTHLY")));
  EXPECT_TRUE(find(QStringLiteral("FIRST NOTE\nSECOND NOTE\nLAST NOTE")));
}

TEST_F(MainWindowTest, ClickAndTabSelectAreas) {
  MainWindow& w = window();
  PlanView& view = w.planView();
  // Neither a click nor Tab may move the selection as long as no plan is shown; it stays at its
  // starting value, 0.
  QTest::mouseClick(&view, Qt::LeftButton, {}, center(3));
  EXPECT_EQ(view.selectedArea(), 0);  // nothing shown: nothing selected
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_EQ(view.selectedArea(), 0);

  show(ViewerMode::Insurance, "0000001");
  QTest::mouseClick(&view, Qt::LeftButton, {}, center(3));
  EXPECT_EQ(view.selectedArea(), 3);
  EXPECT_EQ(view.previousArea(), 0);
  QTest::mouseClick(&view, Qt::LeftButton, {}, center(3));
  EXPECT_EQ(view.previousArea(), 0);  // the same area again changes nothing
  // A point outside all areas leaves the selection alone instead of resetting it, so 3 stays
  // selected.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 1));  // above the first area
  EXPECT_EQ(view.selectedArea(), 3);
  // QRect's bottomLeft() is the last pixel row still inside the rectangle, so this click tests the
  // very edge of area 1.
  QTest::mouseClick(&view, Qt::LeftButton, {}, view.areaPixels(1).bottomLeft());  // edges belong
  EXPECT_EQ(view.selectedArea(), 1);
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_EQ(view.selectedArea(), 2);
  EXPECT_EQ(view.previousArea(), 1);
  // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, so that is what the test sends.
  QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(view.selectedArea(), 1);
  // Area 6 is the last of the seven insurance areas, numbered 0 to 6, so Tab wraps round to 0.
  QTest::mouseClick(&view, Qt::LeftButton, {}, center(6));
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_EQ(view.selectedArea(), 0);

  show(ViewerMode::ManagedCare, "M100001");
  // A newly shown plan starts at area 0 again. Going back from there wraps to the last area, which
  // is 5 because managed care has six areas.
  EXPECT_EQ(view.selectedArea(), 0);
  QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(view.selectedArea(), 5);
}

TEST_F(MainWindowTest, EnterAndDoubleClickOpenTheAreasDetailThenMoveOn) {
  MainWindow& w = window();
  PlanView& view = w.planView();
  QStringList opened;
  QString plan_year, notes;
  // Runs for each dialog that opens and has to close it, since the call that opened it waits until
  // then. The captured variables carry what the dialog showed out to the checks.
  ModalHandler handler([&](QDialog& d) {
    opened << d.objectName();
    // findChild returns null where a dialog lacks the field, so one handler serves the detail and
    // the notes dialogs. A variable keeps its earlier value when the field is missing.
    if (auto* year = d.findChild<QPlainTextEdit*>(QStringLiteral("1003")))
      plan_year = year->toPlainText();
    if (auto* text = d.findChild<QPlainTextEdit*>(QStringLiteral("1001")))
      notes = text->toPlainText();
    EXPECT_EQ(d.windowTitle(),
              d.objectName() == "159" || d.objectName() == "169" ? "Notes" : "Detail View");
    d.findChild<QPushButton*>(QStringLiteral("2"))->click();
  });

  QTest::mouseDClick(&view, Qt::LeftButton, {}, center(2));
  ProcessPosted();
  EXPECT_TRUE(opened.isEmpty());  // nothing shown, nothing opens

  show(ViewerMode::Insurance, "0000001");
  QTest::mouseClick(&view, Qt::LeftButton, {}, center(1));
  QTest::keyClick(&view, Qt::Key_Return);
  ProcessPosted();
  // The insurance dialogs seen in these tests are numbered by area: 153 for area 0, 154 for area 1
  // and 159 for area 6.
  EXPECT_EQ(opened, QStringList{"154"});
  EXPECT_EQ(plan_year, ToQt(CurrentInsurancePlan().benefitText(5)));
  // Closing the dialog moves the selection one area on, from 1 to 2.
  EXPECT_EQ(view.selectedArea(), 2);

  // Area 2 is selected at this point. The double-click has to select area 6 before opening it, so
  // that the step afterwards starts from 6 and wraps to 0.
  QTest::mouseDClick(&view, Qt::LeftButton, {}, center(6));
  ProcessPosted();
  EXPECT_EQ(opened.back(), "159");
  EXPECT_EQ(
      notes,
      "MAXIMUM APPLIES PER PERSON\nORTHO FOR CHILDREN ONLY\nPREDETERMINATION SUGGESTED OVER 300\n");
  EXPECT_EQ(view.selectedArea(), 0);

  show(ViewerMode::ManagedCare, "M100001");
  QTest::mouseDClick(&view, Qt::LeftButton, {}, center(5));
  ProcessPosted();
  EXPECT_EQ(opened.back(), "169");
  EXPECT_EQ(notes, "FIRST NOTE\nSECOND NOTE\nLAST NOTE");
  EXPECT_EQ(view.selectedArea(), 0);
  // Three dialogs in all: one by Enter and two by double-click. The double-click made before any
  // plan was shown must not add a fourth.
  EXPECT_EQ(handler.count, 3);
}

TEST_F(MainWindowTest, DetailDialogsLeaveEnterAndTabToTheDialog) {
  MainWindow& w = window();
  PlanView& view = w.planView();
  show(ViewerMode::Insurance, "0000001");
  QStringList opened;
  ModalHandler handler([&](QDialog& d) {
    opened << d.objectName();
    // One button, which Enter presses.
    const QList<QPushButton*> buttons = d.findChildren<QPushButton*>();
    EXPECT_EQ(buttons.size(), 1);
    if (!buttons.isEmpty()) {
      EXPECT_EQ(buttons[0]->text(), "Close");
      EXPECT_TRUE(buttons[0]->isDefault());
    }
    // The first text has the keyboard once the dialog is active. Tab goes from text to text,
    // Enter closes; neither becomes part of a text.
    test::WaitForFocusIn(d);
    // The focus is read only after the wait, because a widget gets the keyboard only once its
    // window is active. The check below also makes sure that the focused text belongs to this
    // dialog and not to the main window.
    auto* first = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
    EXPECT_TRUE(first && first->window() == &d);
    if (first) {
      const QString text = first->toPlainText();
      QTest::keyClick(first, Qt::Key_Tab);
      EXPECT_EQ(first->toPlainText(), text);
      EXPECT_NE(QApplication::focusWidget(), first);
      QWidget* second = QApplication::focusWidget();
      // Enter goes to the text that Tab reached. If nothing has the focus, the first text takes
      // the key, so a focus fault shows up as a failed check and not as a null pointer.
      QTest::keyClick(second ? second : first, Qt::Key_Return);
      EXPECT_EQ(first->toPlainText(), text);
    }
    // A dialog left open would block the call that opened it, and with it the whole test. It is
    // therefore reported as a failure and then closed by force.
    if (d.isVisible()) {
      ADD_FAILURE() << "Enter left dialog " << d.objectName().toStdString() << " open";
      d.reject();
    }
  });
  // Stepping through the areas with Enter alone: each Enter opens the next area's dialog.
  QTest::keyClick(&view, Qt::Key_Return);
  // The first Enter opens 153 for area 0 and moves on to area 1. The second opens 154 and leaves
  // area 2 selected.
  ProcessPosted();
  QTest::keyClick(&view, Qt::Key_Return);
  ProcessPosted();
  EXPECT_EQ(opened, (QStringList{"153", "154"}));
  EXPECT_EQ(view.selectedArea(), 2);

  show(ViewerMode::ManagedCare, "M100001");
  // Stepping back from area 0 reaches the last managed-care area, 5, whose dialog is 169.
  QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Return);
  ProcessPosted();
  EXPECT_EQ(opened.back(), "169");
}

TEST_F(MainWindowTest, SelectPlanLoadsTheChosenLine) {
  MainWindow& w = window();
  const struct {
    ViewerMode mode;
    const char* dialog;
    const char* radio;
    const char* text;
    const char* chosen;
  } cases[] = {
      {ViewerMode::Insurance, "161", "1014", "metrovale", "0000003"},
      {ViewerMode::ManagedCare, "162", "1012", "birch", "M200001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    if (w.mode() != c.mode) w.command(kCmdSwitchToInsurance);
    // Plays the user: pick the kind of search, enter the text, press search, then OK. Queued work
    // runs after the radio click so that the dialog has dealt with the change before the text is
    // set.
    ModalHandler handler([&](QDialog& d) {
      EXPECT_EQ(d.objectName(), c.dialog);
      QTest::mouseClick(d.findChild<QRadioButton*>(c.radio), Qt::LeftButton);
      ProcessPosted();
      d.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(c.text);
      d.findChild<QPushButton*>(QStringLiteral("1000"))->click();
      d.findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    w.command(kCmdSelectPlan);
    EXPECT_EQ(handler.count, 1);
    EXPECT_TRUE(w.planView().planShown());
    const std::string shown = c.mode == ViewerMode::Insurance
                                  ? insuranceNumber()
                                  : std::string(CurrentManagedCarePlan().plan.halvicPlanNumber());
    EXPECT_EQ(shown, c.chosen);
    // The number the window remembers as chosen must agree with the plan actually loaded, in
    // either mode.
    EXPECT_EQ(c.mode == ViewerMode::Insurance ? w.chosenInsurancePlan() : w.chosenManagedCarePlan(),
              c.chosen);
  }
  // Cancel leaves the plan shown.
  ModalHandler cancel([](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("2"))->click(); });
  w.command(kCmdSelectPlan);
  EXPECT_EQ(std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()), "M200001");
}

TEST_F(MainWindowTest, PlanHandedOverWhileSelectPlanIsOpen) {
  MainWindow& w = window();
  const struct {
    const char* what;
    const char* radio;  // the search in the dialog, its first line chosen
    const char* text;
    const char* handed_over;
    bool stays_open;    // if so, the user presses OK
    const char* shown;  // the managed-care plan shown afterwards
  } cases[] = {
      // The other mode's plan: the mode changes, the dialog closes, the plan handed over stays.
      {"insurance dialog, managed-care plan", "1014", "metrovale", "M100001", false, "M100001"},
      // The dialog's own mode: it stays open, and OK loads the line chosen.
      {"managed-care dialog, managed-care plan", "1012", "birchwood", "M100002", true, "M200001"},
  };
  // The order of the cases matters: the first ends in managed care, and that is why Select Plan
  // opens the managed-care dialog in the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of what is expected, so the check after the command fails if the
    // handler never ran.
    bool stayed_open = !c.stays_open;
    ModalHandler handler([&](QDialog& d) {
      QTest::mouseClick(d.findChild<QRadioButton*>(c.radio), Qt::LeftButton);
      ProcessPosted();
      d.findChild<QLineEdit*>(QStringLiteral("1001"))->setText(c.text);
      d.findChild<QPushButton*>(QStringLiteral("1000"))->click();
      // The id has to be stored before the request, because the request itself carries no id and
      // the window reads the stored one.
      EXPECT_TRUE(StoreLookupId(c.handed_over));
      w.handleChannelRequest(ChannelRequest::LookUp);
      ProcessPosted();
      stayed_open = d.isVisible();
      // In the second case M100002 has just been handed over, but OK then loads the line chosen in
      // the dialog, so M200001 is shown at the end.
      if (stayed_open) d.findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    w.command(kCmdSelectPlan);
    EXPECT_EQ(handler.count, 1);
    EXPECT_EQ(stayed_open, c.stays_open);
    EXPECT_EQ(w.mode(), ViewerMode::ManagedCare);
    EXPECT_TRUE(w.planView().planShown());
    EXPECT_EQ(std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()), c.shown);
    EXPECT_FALSE(CurrentInsurancePlan().shown());  // the insurance line was never loaded
  }
}

// A plan handed over by a second start ("[" + id, or a start without one) while a fee
// schedule or detail window is open: the window closes before the plan changes, so it never
// prints or shows a plan other than the one it was opened on.
TEST_F(MainWindowTest, PlanHandedOverClosesTheFeeScheduleAndDetailWindows) {
  std::vector<std::string> printed;
  ViewerExtensions extensions;
  // Records which plan is current at the moment of printing, so a failure names the plan that
  // would have come out.
  extensions.print_fee_schedule = [&printed](ViewerMode mode, FeeScheduleDialog&) {
    printed.push_back(mode == ViewerMode::Insurance
                          ? std::string(CurrentInsurancePlan().employer.halvicPlanNumber())
                          : std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()));
  };
  MainWindow& w = window(ViewerMode::Insurance, std::move(extensions));
  const struct {
    const char* what;
    ViewerMode mode;
    const char* shown;
    bool fee_schedule;        // else the detail window of area 1
    const char* handed_over;  // "": a start without an id (Clear Plan)
    ViewerMode mode_after;
  } cases[] = {
      {"insurance fees, insurance plan", ViewerMode::Insurance, "0000001", true, "0000002",
       ViewerMode::Insurance},
      {"managed-care fees, managed-care plan", ViewerMode::ManagedCare, "M100001", true, "M200001",
       ViewerMode::ManagedCare},
      {"insurance fees, no id", ViewerMode::Insurance, "0000001", true, "", ViewerMode::Insurance},
      {"managed-care fees, no id", ViewerMode::ManagedCare, "M100001", true, "",
       ViewerMode::ManagedCare},
      {"managed-care fees, insurance plan", ViewerMode::ManagedCare, "M100001", true, "0000001",
       ViewerMode::Insurance},
      {"insurance fees, managed-care plan", ViewerMode::Insurance, "0000001", true, "M100001",
       ViewerMode::ManagedCare},
      {"insurance detail, insurance plan", ViewerMode::Insurance, "0000001", false, "0000003",
       ViewerMode::Insurance},
      {"managed-care detail, no id", ViewerMode::ManagedCare, "M100001", false, "",
       ViewerMode::ManagedCare},
      {"managed-care detail, insurance plan", ViewerMode::ManagedCare, "M100001", false, "0000001",
       ViewerMode::Insurance},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    printed.clear();
    // All cases share one window, so each begins by showing its own plan, which also sets the mode
    // whatever the case before left behind.
    show(c.mode, c.shown);
    ASSERT_EQ(w.mode(), c.mode);
    bool stayed_open = false;
    ModalHandler handler([&](QDialog& d) {
      // An empty string marks a start without an id: its first character is the terminating zero,
      // so the request is ClearPlan and nothing is stored.
      if (*c.handed_over) {
        EXPECT_TRUE(StoreLookupId(c.handed_over));
        w.handleChannelRequest(ChannelRequest::LookUp);
      } else {
        w.handleChannelRequest(ChannelRequest::ClearPlan);
      }
      ProcessPosted();
      stayed_open = d.isVisible();
      // A window that has closed itself needs nothing more. Otherwise Print is pressed to record
      // the plan it would use, and the window is closed by hand so that the test can go on.
      if (!stayed_open) return;
      // What the window would print now.
      if (auto* print = d.findChild<QPushButton*>(QStringLiteral("1019"))) print->click();
      d.reject();
    });
    if (c.fee_schedule) {
      w.command(kCmdFeeSchedule);
    } else {
      w.planView().openDetail(1);
    }
    EXPECT_EQ(handler.count, 1);
    EXPECT_FALSE(stayed_open);
    // The message after an expectation is evaluated only when it fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(printed.empty()) << printed.front();
    // The hand-off itself went through.
    EXPECT_EQ(w.mode(), c.mode_after);
    if (*c.handed_over) {
      const std::string now = c.mode_after == ViewerMode::Insurance
                                  ? std::string(CurrentInsurancePlan().employer.halvicPlanNumber())
                                  : std::string(CurrentManagedCarePlan().plan.halvicPlanNumber());
      EXPECT_EQ(now, c.handed_over);
    } else {
      EXPECT_FALSE(w.planView().planShown());
    }
  }
}

// Records the cursor each time the window's caption changes, which happens once a plan has
// been loaded (or cleared) and is about to be shown.
class CaptionCursors : public QObject {
 public:
  // Qt drops an event filter when the filter object is destroyed, so the observer may go away
  // before the window it watches.
  explicit CaptionCursors(QWidget& window) { window.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowTitleChange) {
      // overrideCursor() is null when no override is set. That is recorded as an arrow, so a
      // missing wait cursor shows up in the list instead of going unnoticed.
      const QCursor* cursor = QApplication::overrideCursor();
      shapes.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
    }
    // False lets the event go on to the window; the observer only watches.
    return false;
  }
  std::vector<Qt::CursorShape> shapes;
};

TEST_F(MainWindowTest, WaitCursorWhileAPlanLoads) {
  MainWindow& w = window();
  CaptionCursors cursors(w);
  const std::vector<Qt::CursorShape> waiting{Qt::WaitCursor};
  // Comparing with a list of one also demands that loading a plan changes the caption exactly
  // once.
  w.command(kCmdGoForward);
  EXPECT_EQ(cursors.shapes, waiting);

  cursors.shapes.clear();
  ModalHandler select([](QDialog& d) {
    QTest::mouseClick(d.findChild<QRadioButton*>("1015"), Qt::LeftButton);
    ProcessPosted();
    d.findChild<QLineEdit*>(QStringLiteral("1001"))->setText("0000003");
    d.findChild<QPushButton*>(QStringLiteral("1000"))->click();
    d.findChild<QPushButton*>(QStringLiteral("1"))->click();
  });
  w.command(kCmdSelectPlan);
  EXPECT_EQ(cursors.shapes, waiting);
  EXPECT_EQ(insuranceNumber(), "0000003");

  cursors.shapes.clear();
  ASSERT_TRUE(StoreLookupId("M100001"));
  w.command(kCmdLookUp);
  // This look-up changes the mode as well as the plan, so the number of caption changes is left
  // open and each one is checked. The list must not be empty, or the loop below would pass without
  // testing anything.
  ASSERT_FALSE(cursors.shapes.empty());
  for (Qt::CursorShape shape : cursors.shapes) EXPECT_EQ(shape, Qt::WaitCursor);
  // Override cursors stack up, so null here means that each one set during the loads has been
  // taken off again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, FeeScheduleWindowsListThePlansLines) {
  std::vector<ViewerMode> printed;
  ViewerExtensions extensions;
  extensions.print_fee_schedule = [&printed](ViewerMode mode, FeeScheduleDialog&) {
    printed.push_back(mode);
  };
  MainWindow& w = window(ViewerMode::Insurance, std::move(extensions));
  QStringList lines;
  QString close_text;
  ModalHandler handler([&](QDialog& d) {
    // The handler serves both windows, so the rows of the first are dropped before those of the
    // second are read.
    lines.clear();
    auto* list = d.findChild<QListWidget*>(QStringLiteral("1011"));
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    d.findChild<QPushButton*>(QStringLiteral("1019"))->click();
    EXPECT_TRUE(d.isVisible());  // Print leaves the window open
    close_text = d.findChild<QPushButton*>(QStringLiteral("2"))->text();
    d.findChild<QPushButton*>(QStringLiteral("2"))->click();
  });
  w.command(kCmdFeeSchedule);
  // Without a plan the command opens nothing, even when called past the disabled menu item.
  EXPECT_EQ(handler.count, 0);  // no plan shown

  auto expected = [](const std::vector<std::string>& core) {
    QStringList out;
    for (const std::string& line : core) out << ToQt(line);
    return out;
  };
  show(ViewerMode::Insurance, "0000001");
  w.command(kCmdFeeSchedule);
  EXPECT_EQ(lines.size(), 30);
  EXPECT_EQ(lines, expected(InsuranceFeeScheduleLines(CurrentInsurancePlan().fee_schedule)));
  // An insurance row holds three pairs of code and fee, separated by tabs. The fees are padded on
  // the left: 125.00 has four spaces before it, 35.00 has six.
  EXPECT_EQ(lines[0], "2750 \t    850.00\t2140 \t    125.00\t0120 \t      35.00");
  EXPECT_EQ(close_text, "Close");

  show(ViewerMode::ManagedCare, "M100001");
  w.command(kCmdFeeSchedule);
  EXPECT_EQ(lines, expected(ManagedCareFeeScheduleLines(CurrentManagedCarePlan())));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[1],
            "\t1351.01\t*\tSEALANT - PER TOOTH\tCARRIER MOD\t    25.00\t12.50\tP\t      5.00");
  // The button is named "2" in both windows, but its text differs: Close for insurance, Cancel for
  // managed care.
  EXPECT_EQ(close_text, "Cancel");
  EXPECT_EQ(printed, (std::vector<ViewerMode>{ViewerMode::Insurance, ViewerMode::ManagedCare}));
}

TEST_F(MainWindowTest, BackAndForwardWrapAround) {
  MainWindow& w = window();
  std::vector<std::string> seen;
  // With no plan shown, the first step forward loads the first plan. There are four, so the fifth
  // step comes round to 0000001 again, and one step back from there gives 0000004.
  for (int i = 0; i < 5; ++i) {
    w.command(kCmdGoForward);
    seen.push_back(insuranceNumber());
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"0000001", "0000002", "0000003", "0000004", "0000001"}));
  w.command(kCmdGoBack);
  EXPECT_EQ(insuranceNumber(), "0000004");
  // A plan with an empty name still gets its brackets in the caption, so it differs from the
  // caption with no plan.
  EXPECT_EQ(caption(), "Kelvora Halvic Viewer - Insurance     ()");

  w.command(kCmdSwitchToManagedCare);
  w.command(kCmdGoBack);
  EXPECT_EQ(std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()), "M100002");
  w.command(kCmdGoForward);
  EXPECT_EQ(std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()), "M200001");
}

TEST_F(MainWindowTest, LookUpCommandSwitchesToThePlansMode) {
  MainWindow& w = window();
  show(ViewerMode::Insurance, "0000001");
  // The command takes no id of its own and works on whatever was stored before it.
  ASSERT_TRUE(StoreLookupId("M100001"));
  w.command(kCmdLookUp);
  EXPECT_EQ(w.mode(), ViewerMode::ManagedCare);
  EXPECT_EQ(std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()), "M100001");
  EXPECT_EQ(insuranceNumber(), "0000001");  // the other mode's plan stays

  ASSERT_TRUE(StoreLookupId("0000003"));
  w.command(kCmdLookUp);
  EXPECT_EQ(w.mode(), ViewerMode::Insurance);
  EXPECT_EQ(insuranceNumber(), "0000003");
  EXPECT_FALSE(enabled(kCmdSwitchToInsurance));

  // An unknown plan: the mode switched, nothing shown.
  w.command(kCmdSwitchToManagedCare);
  ASSERT_TRUE(StoreLookupId("0009999"));
  w.command(kCmdLookUp);
  // No plan has the number 0009999, yet the mode changes, so the switch does not wait for the plan
  // to be found.
  EXPECT_EQ(w.mode(), ViewerMode::Insurance);
  EXPECT_FALSE(w.planView().planShown());

  // Nothing stored: nothing happens.
  ASSERT_TRUE(StoreLookupId(""));
  w.command(kCmdSwitchToManagedCare);
  w.command(kCmdLookUp);
  EXPECT_EQ(w.mode(), ViewerMode::ManagedCare);
  // M100001 from the first look-up is still shown. Neither the failed insurance look-up nor the
  // empty one touched the managed-care plan.
  EXPECT_TRUE(w.planView().planShown());
}

TEST_F(MainWindowTest, CommandLinePlanIsLookedUpOnceTheLoopRuns) {
  // Built directly because the fixture's window() passes an empty id. The constructor stores the
  // id and leaves the look-up to the event loop, so the plan and its mode appear only after the
  // posted work has run.
  MainWindow w(ViewerMode::Insurance, "M200001");
  w.show();
  EXPECT_EQ(ReadLookupId(), "M200001");
  EXPECT_FALSE(w.planView().planShown());
  ProcessPosted();
  EXPECT_EQ(w.mode(), ViewerMode::ManagedCare);
  EXPECT_EQ(std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()), "M200001");
}

TEST_F(MainWindowTest, AboutBoxFromMenuAndAltKeys) {
  MainWindow& w = window();
  QStringList texts;
  ModalHandler handler([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "103");
    EXPECT_EQ(d.windowTitle(), "About Halvic Viewer");
    texts << d.findChild<QLabel*>(QStringLiteral("1008"))->text()
          << d.findChild<QLabel*>(QStringLiteral("1012"))->text();
    d.findChild<QPushButton*>(QStringLiteral("1"))->click();
  });
  w.action(kCmdAbout)->trigger();
  // Both key forms have to open the box, the plain slash and the question mark with Shift, each
  // with Alt. With the menu action that makes three, and the bare slash adds none.
  QTest::keyClick(&w.planView(), Qt::Key_Slash, Qt::AltModifier);
  QTest::keyClick(&w.planView(), Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier);
  QTest::keyClick(&w.planView(), Qt::Key_Slash);  // without Alt: nothing
  EXPECT_EQ(handler.count, 3);
  // Each opening adds two texts, six in all; the first pair is compared.
  EXPECT_EQ(texts.mid(0, 2),
            (QStringList{"Kelvora Halvic Viewer", "Kelvora Dental Systems, Inc."}));
}

TEST_F(MainWindowTest, ModuleProgramsStartFromExePath) {
  MainWindow& w = window();
  // The space in the folder name is deliberate test data: the program path has to reach the system
  // as one piece.
  const std::string folder = db.world.dir.file("kelvora bin");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string marker = folder + "/started";
  // A stand-in for the chart module: it notes that it ran, and from where.
  halv::test::writeFile(folder + "/kvclin.exe", "#!/bin/sh\necho \"$0\" >> \"" + marker + "\"\n");
  // The script needs the execute permission, or starting it would fail.
  ASSERT_EQ(::chmod((folder + "/kvclin.exe").c_str(), 0700), 0);

  int runs = 0;
  // The setting is tried with and without a trailing slash. The recorded paths must be identical,
  // so no doubled slash may appear.
  for (const std::string& setting : {folder, folder + "/"}) {
    SCOPED_TRACE(setting);
    WriteSetting("GENERAL", "EXEPATH", setting.c_str(), "KELVORA");
    w.command(kCmdChart);
    ++runs;
    // The program runs on its own, so the test waits for its output. The script appends, and
    // counting line ends up to the number of runs, 1 and then 2, makes sure the latest line was
    // written in full.
    ASSERT_TRUE(test::WaitUntil([&] {
      const std::string ran = halv::test::readFile(marker);
      return std::count(ran.begin(), ran.end(), '\n') == runs;
    }));
  }
  EXPECT_EQ(halv::test::readFile(marker), folder + "/kvclin.exe\n" + folder + "/kvclin.exe\n");

  w.command(kCmdLedger);  // kvacct.exe is not there: no message
  EXPECT_TRUE(ui.messages.empty());
  // The same window is used throughout, so the command has to pick up the setting as it stands
  // now. An empty path gives a message, unlike a program that is missing from a valid folder.
  WriteSetting("GENERAL", "EXEPATH", "", "KELVORA");
  w.command(kCmdOfficeManager);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Unable to find path to Kelvora executibles.");
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
}

TEST_F(MainWindowTest, SmallScreenScrollsThePlanViewSoEveryAreaStaysReachable) {
  MainWindow& w = window();
  auto* scroll = w.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  QWidget* viewport = scroll->viewport();
  PlanView& view = w.planView();
  auto fit = [&w](const QRect& screen, const QRect& available) {
    w.fitInto(screen, available);
    ProcessPosted();  // the new size reaches the layout
  };
  // The usual screen: the whole view, nothing to scroll.
  fit(QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 728));
  // Kept as the reference for the end of the test, where a large screen must bring back this very
  // size.
  const QSize usual = w.size();
  EXPECT_EQ(viewport->size(), view.size());
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());

  // 1366x768 at 150%: about 911x512 in logical pixels.
  const QRect small(0, 0, 911, 512);
  fit(small, small);
  // frameGeometry() includes the window frame, so title bar and borders have to fit on the small
  // screen too.
  EXPECT_TRUE(small.contains(w.frameGeometry()));
  EXPECT_LT(viewport->height(), view.height());
  EXPECT_EQ(viewport->width(), view.width());  // the scroll bar comes beside it
  for (ViewerMode mode : {ViewerMode::Insurance, ViewerMode::ManagedCare}) {
    show(mode, mode == ViewerMode::Insurance ? "0000001" : "M100001");
    const int areas = mode == ViewerMode::Insurance ? 7 : 6;
    // Takes one step more than there are areas, so the wrap from the last area back to 0 is
    // covered as well: for insurance, steps 0 to 7 visit areas 0 to 6 and then 0.
    for (int step = 0; step <= areas; ++step) {
      const int area = view.selectedArea();
      // Top and bottom in sight (the areas span the view's whole width, which is shown).
      const QRect shown(view.mapTo(viewport, view.areaPixels(area).topLeft()),
                        view.areaPixels(area).size());
      // In viewport coordinates a negative top means the area is partly scrolled off above.
      // bottom() is the last row inside the rectangle, so it has to be less than the height, not
      // equal to it.
      EXPECT_GE(shown.top(), 0) << "area " << area;
      EXPECT_LT(shown.bottom(), viewport->height()) << "area " << area;
      QTest::keyClick(&view, Qt::Key_Tab);
    }
  }
  // Keys the view leaves scroll it.
  QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
  // The loop ended with seven Tabs over six managed-care areas, which leaves area 1 selected; one
  // step back gives 0, near the top, where there is room to scroll down.
  ASSERT_EQ(view.selectedArea(), 0);
  const int top = scroll->verticalScrollBar()->value();
  QTest::keyClick(&view, Qt::Key_PageDown);
  EXPECT_GT(scroll->verticalScrollBar()->value(), top);

  // A screen that takes it all again: as usual.
  fit(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040));
  // A bigger screen does not make the window bigger than usual, and the limits set for the small
  // screen must be gone.
  EXPECT_EQ(w.size(), usual);
  EXPECT_EQ(viewport->size(), view.size());
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  MainWindow& w = window();
  ASSERT_TRUE(w.isVisible());
  w.command(kCmdExit);
  // The fixture still owns the window object after it has closed, so it can be asked whether it is
  // visible.
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace halv::viewer
