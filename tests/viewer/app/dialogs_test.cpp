// The select dialogs driven as a user would: search modes and their labels, the list, the
// limit, which lines OK accepts and which button Enter presses; the detail dialogs' wrapped
// texts at normal and 1.5 times the scale; the fee-schedule windows' columns at normal and
// double scale.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstring>

#include "gui_support.h"
#include "qtcommon/message_box.h"
#include "qtcommon/qt_user_interface.h"
#include "viewer/app/detail_dialog.h"
#include "viewer/app/dialog_support.h"
#include "viewer/app/fee_schedule_dialog.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/select_plan_dialog.h"
#include "viewer/app/tabbed_list.h"
#include "viewer/core/current_plan.h"

namespace halv::viewer {
namespace {

using test::GuiTest;
using test::ModalHandler;
using test::ProcessPosted;

// Runs one test of this program in a run of its own at another scale (the scale is fixed
// when the application starts); it must pass there.
void ExpectPassesAtScale(const char* test, const char* scale) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

class SelectDialogTest : public GuiTest {
 protected:
  SelectPlanDialog& dialog(ViewerMode mode) {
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
    ProcessPosted();
    control<QLineEdit>("1001")->setText(text);
    QTest::mouseClick(control<QPushButton>("1000"), Qt::LeftButton);
  }
  QStringList listedIds() {
    QStringList ids;
    auto* list = control<QListWidget>("1011");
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
      {ViewerMode::Insurance,
       "Select Insurance Plan",
       {"E&mployer Name", "&Policy/Group #", "&Carrier Name", "&Halvic Plan #"}},
      {ViewerMode::ManagedCare,
       "Select Managed Care Plan",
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
    EXPECT_EQ(control<QLabel>("1018")->text(), c.prompt);
    ProcessPosted();  // the posted "Clear Button"
    EXPECT_EQ(control<QLineEdit>("1001")->text(), "");
  }
}

TEST_F(SelectDialogTest, EveryModeSearchesItsKey) {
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
  db.insert("halve",
            std::vector{test::Employer("0000009", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "DOVER1")});
  dialog(ViewerMode::Insurance);
  search("1012", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012X");
  EXPECT_EQ(listedIds(), QStringList{"0000009"});
}

TEST_F(SelectDialogTest, ListStopsAt2001LinesWithTheLimitMessage) {
  std::vector<plan::EmployerRecord> many;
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
  EXPECT_EQ(ui.messages[0].text,
            "There are more than 2000 records that match the search characters.");
  EXPECT_EQ(ui.messages[0].icon, Icon::Information);
}

// "No Match Found!" in the real message box: at least as wide as the window manager needs to
// show its caption whole ("Kelv… ewer" in a box sized to the short text).
TEST_F(SelectDialogTest, NoMatchBoxShowsItsCaptionWhole) {
  qt::QtUserInterface boxes;
  const ScopedUserInterface installed(boxes);
  QString text, caption;
  int width = 0, needed = 0;
  ModalHandler handler([&](QDialog& d) {
    auto* box = qobject_cast<QMessageBox*>(&d);
    if (!box) {
      ADD_FAILURE() << d.objectName().toStdString();
      d.reject();
      return;
    }
    text = box->text();
    caption = box->windowTitle();
    width = box->width();
    needed = qt::CaptionWidth(*box, caption);
    box->button(QMessageBox::Ok)->click();
  });
  dialog(ViewerMode::Insurance);
  search("1012", "NO SUCH EMPLOYER");
  EXPECT_EQ(handler.count, 1);
  EXPECT_EQ(text, "No Match Found!");
  EXPECT_EQ(caption, "Kelvora Halvic Viewer");
  EXPECT_GE(width, needed);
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
  EXPECT_EQ(dialog_->chosenHalvicPlanNumber(), "0000003");

  // A line without a plan number behind its last tab is refused.
  dialog(ViewerMode::ManagedCare);
  search("1016", "M");
  list = control<QListWidget>("1011");
  list->addItem(QStringLiteral("BROKEN\tLINE\t00001"));
  list->setCurrentRow(list->count() - 1);
  control<QPushButton>("1")->click();
  EXPECT_EQ(dialog_->result(), 0);
  EXPECT_EQ(dialog_->chosenHalvicPlanNumber(), "");

  // A double-click on a line chooses it.
  dialog(ViewerMode::ManagedCare);
  search("1016", "M");
  list = control<QListWidget>("1011");
  const QRect second = list->visualItemRect(list->item(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
  ProcessPosted();
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(dialog_->chosenHalvicPlanNumber(), "M100002");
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
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(d.chosenHalvicPlanNumber(), "0000002");

  // Cancel focused with a line selected: Enter cancels.
  SelectPlanDialog& again = dialog(ViewerMode::ManagedCare);
  search("1016", "M");
  auto* cancel = control<QPushButton>("2");
  cancel->setFocus();
  QTest::keyClick(cancel, Qt::Key_Enter);
  EXPECT_FALSE(again.isVisible());
  EXPECT_EQ(again.result(), 0);
  EXPECT_EQ(again.chosenHalvicPlanNumber(), "");
}

using DetailDialogTest = GuiTest;

TEST_F(DetailDialogTest, FieldsScrollOnASmallScreen) {
  plan::LoadInsurancePlan(viewer::CurrentInsurancePlan(), "0000001");
  const DetailView view = InsuranceDetailView(viewer::CurrentInsurancePlan(), 1);  // ten fields
  DetailDialog dialog(view);
  dialog.fitInto(QRect(0, 0, 1366, 728));
  const QSize usual = dialog.sizeHint();
  auto* scroll = dialog.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);

  // 1366x768 at 150%: about 911x512 in logical pixels.
  const QRect small(0, 0, 911, 512);
  dialog.fitInto(small);
  dialog.show();
  ProcessPosted();
  EXPECT_LE(dialog.height() + FrameMargins(dialog).top() + FrameMargins(dialog).bottom(),
            small.height());
  EXPECT_LT(dialog.height(), usual.height());
  // Tab steps through every text, and each comes into sight in turn.
  ASSERT_TRUE(test::WaitForFocusIn(dialog));
  QStringList seen;
  for (std::size_t i = 0; i < view.fields.size(); ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    seen << focused->objectName();
    const QRect shown(focused->mapTo(scroll->viewport(), QPoint()), focused->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << focused->objectName().toStdString();
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(seen, (QStringList{"1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008",
                               "1009", "1010"}));
}

// Every field shows its whole text without scrolling, also when one line of it wraps: each
// benefit and plan-code text set to a long one (the "*" text most positions carry, and texts
// as long as their slots take), in every detail dialog of both modes. Run at 1.5 times the
// scale as well, below.
TEST_F(DetailDialogTest, WrappedTextsShowWhole) {
  const std::string texts[] = {
      "CONVERSION NOT AVAILABLE SEE NOTES FOR EXPLANATION",
      std::string(33, 'W') + " " + std::string(30, 'M') + " " + std::string(34, 'W'),
      "NOT COVERED\r\nSEE THE CARRIER'S BOOKLET FOR THE FULL LIST OF EXCLUSIONS AND LIMITS",
  };
  plan::InsurancePlan& insurance = viewer::CurrentInsurancePlan();
  plan::ManagedCarePlan& managed_care = viewer::CurrentManagedCarePlan();
  plan::LoadInsurancePlan(insurance, "0000001");
  plan::LoadManagedCarePlan(managed_care, "M100001");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    for (auto& slot : insurance.benefit_texts) {
      std::memset(slot, 0, sizeof slot);
      std::memcpy(slot, text.data(), std::min(text.size(), sizeof slot - 1));
    }
    for (auto& slot : managed_care.plan_code_texts) {
      std::memset(slot, 0, sizeof slot);
      std::memcpy(slot, text.data(), std::min(text.size(), sizeof slot));
    }
    std::vector<DetailView> views;
    for (int area = 0; area < 6; ++area) {
      views.push_back(InsuranceDetailView(insurance, area));
      views.push_back(ManagedCareDetailView(managed_care, area));
    }
    for (const DetailView& view : views) {
      SCOPED_TRACE(view.dialog);
      if (view.title == "Notes") continue;  // 16 rows that scroll
      DetailDialog dialog(view);
      dialog.show();
      ProcessPosted();
      const QList<QPlainTextEdit*> edits = dialog.findChildren<QPlainTextEdit*>();
      ASSERT_EQ(edits.size(), static_cast<qsizetype>(view.fields.size()));
      for (QPlainTextEdit* edit : edits) {
        EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0) << edit->objectName().toStdString();
        EXPECT_FALSE(edit->verticalScrollBar()->isVisible()) << edit->objectName().toStdString();
        EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0) << edit->objectName().toStdString();
      }
    }
  }
}

TEST(DetailDialogScaleTest, WrappedTextsShowWholeAtOneAndAHalfScale) {
  ExpectPassesAtScale("DetailDialogTest.WrappedTextsShowWhole", "1.5");
}

// The fee-schedule windows on the plans shown, with the widest values each column takes.
class FeeScheduleDialogTest : public GuiTest {
 protected:
  static void widenInsurance() {
    plan::FeeScheduleRecord& fees = viewer::CurrentInsurancePlan().fee_schedule;
    const char* amounts[] = {"1234567", "0000000", "0000001", "NOT COV", "BY RPT ", "NOT AVL"};
    const plan::FeeColumn columns[] = {plan::FeeColumn::Major, plan::FeeColumn::Basic,
                                       plan::FeeColumn::Preventive};
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 6; ++r) {
        fees.setCode(columns[c], r, "D2792");
        fees.setAmount(columns[c], r, amounts[(r + c) % 6]);
      }
    }
  }
  static void widenManagedCare() {
    struct Wide {
      const char* code;
      const char* modifier;
      const char* co_pay;
      const char* lab;
      const char* paid_by;
      const char* supplement;
    };
    const Wide lines[] = {{"2792", "MW", "1125.00", "240.00", "B", "162.50"},
                          {"2750", "  ", "100%UC", "999.99", "A", "100%LF"},
                          {"9999", "WM", "0.00", "", "P", "250.00"}};
    // More lines than the list shows at once, so its scroll bar is there too.
    plan::ManagedCarePlan& plan = viewer::CurrentManagedCarePlan();
    for (std::size_t i = 0; i < 30; ++i) {
      plan::FeeLineSlot& slot = plan.fee_lines[10 + i];
      const Wide& w = lines[i % std::size(lines)];
      slot.fee =
          test::FeeLine("M100001", w.code, w.modifier, w.co_pay, w.lab, w.paid_by, w.supplement);
      slot.procedure.setProcedureCode(w.code);
      slot.procedure.setStandardFlag(i % 3 == 2 ? "N" : "Y");
      slot.procedure.setDescription("PORCELAIN FUSED TO HIGH NOBLE MT");
      slot.modifier.setModifier(w.modifier);
      slot.modifier.setDescription("MOLAR WIDEST");
    }
  }

  // The widest cell of every column ends before the tab stop of the next column, and that of
  // the last column inside the list's visible width: nothing is cut off or pushed into the
  // next column.
  static void expectColumnsReadable(FeeScheduleDialog& dialog) {
    dialog.show();
    ProcessPosted();
    const TabbedList& list = dialog.list();
    ASSERT_GT(list.count(), 0);
    const QFontMetricsF metrics(list.font());
    const QList<qreal>& stops = list.tabStopPixels();
    std::vector<std::pair<qreal, QString>> widest(static_cast<std::size_t>(stops.size()) + 1);
    for (int i = 0; i < list.count(); ++i) {
      const QStringList cells = list.item(i)->text().split(QLatin1Char('\t'));
      ASSERT_LE(cells.size(), stops.size() + 1);
      for (qsizetype k = 0; k < cells.size(); ++k) {
        auto& [width, text] = widest[static_cast<std::size_t>(k)];
        if (metrics.horizontalAdvance(cells[k]) > width)
          width = metrics.horizontalAdvance(cells[k]), text = cells[k];
      }
    }
    const qreal visible = list.viewport()->width() - 2 * TabbedList::kTextMargin;
    for (std::size_t k = 0; k < widest.size(); ++k) {
      const qreal start = k == 0 ? 0 : stops[static_cast<qsizetype>(k) - 1];
      const qreal limit =
          k < static_cast<std::size_t>(stops.size()) ? stops[static_cast<qsizetype>(k)] : visible;
      EXPECT_LT(start + widest[k].first, limit)
          << "column " << k << ": " << widest[k].second.toStdString();
    }
  }
};

TEST_F(FeeScheduleDialogTest, EveryColumnIsReadableWhole) {
  plan::LoadInsurancePlan(viewer::CurrentInsurancePlan(), "0000001");
  widenInsurance();
  FeeScheduleDialog insurance(ViewerMode::Insurance, {});
  expectColumnsReadable(insurance);
  // Run at double scale by the test below.
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2")) {
    EXPECT_EQ(insurance.devicePixelRatio(), 2);
  }

  plan::LoadManagedCarePlan(viewer::CurrentManagedCarePlan(), "M100001");
  widenManagedCare();
  FeeScheduleDialog managed_care(ViewerMode::ManagedCare, {});
  expectColumnsReadable(managed_care);
}

// The same check at double scale, in a run of this program of its own (the scale is fixed
// when the application starts).
TEST(FeeScheduleDoubleScaleTest, EveryColumnIsReadableWholeAtDoubleScale) {
  ExpectPassesAtScale("FeeScheduleDialogTest.EveryColumnIsReadableWhole", "2");
}

}  // namespace
}  // namespace halv::viewer
