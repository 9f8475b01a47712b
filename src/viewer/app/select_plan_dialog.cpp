/*
 * Builds the plan selection dialog for either viewer mode and runs its searches. The mode picks
 * the radio buttons, tab stops and headings once, in the constructor; search then turns the
 * checked button into a search mode and lets the core search fill the list through a
 * ListWidgetSink. chooseLine reads the plan number back out of the selected line's text and closes
 * with 1, or with 0 when there is none. The caller reads the chosen number after the dialog has
 * closed with 1.
 */
#include "viewer/app/select_plan_dialog.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

#include "viewer/app/dialog_support.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/tabbed_list.h"
#include "viewer/core/plan_search.h"

namespace halv::viewer {

namespace {

// The texts of one search mode: its radio button and the prompt shown above the edit while it is
// chosen. An ampersand marks the letter that works with Alt.
struct SearchModeTexts {
  const char* radio;
  const char* prompt;
};

// Position matters: entry i becomes control 1012 + i and search mode i + 1, so a reordered table
// would search by the wrong field.
constexpr std::array<SearchModeTexts, 4> kInsuranceModes{{
    {"E&mployer Name", "&Enter Employer Name:"},
    {"&Policy/Group #", "&Enter Policy/Group #:"},
    {"&Carrier Name", "&Enter Carrier Name:"},
    {"&Halvic Plan #", "&Enter Halvic Plan #:"},
}};

// Five entries take the control numbers 1012 to 1016. A sixth would get 1017, which the clear
// button already has.
constexpr std::array<SearchModeTexts, 5> kManagedCareModes{{
    {"&Administrator Name", "&Enter Administrator Name:"},
    {"Plan &Name", "&Enter Plan Name:"},
    {"Plan N&umber", "&Enter Plan Number:"},
    {"&Carrier Name", "&Enter Carrier Name:"},
    {"&Halvic Plan #", "&Enter Halvic Plan #:"},
}};

// Four stops make five columns, since the first column starts at 0. The last stop is where the
// plan number begins.
constexpr std::array<int, 4> kInsuranceTabStops{137, 260, 320, 435};
constexpr std::array<int, 4> kManagedCareTabStops{131, 247, 377, 432};

constexpr int kEditLimit = 30;               // characters the edit takes
// One less than the edit takes: of 30 typed characters the search uses the first 29.
constexpr int kSearchRead = 29;              // characters ">>" reads from it
constexpr char kWidestPlanId[] = "M000000";  // a letter and six digits

// The two tables differ in length and so in type; copying them into a vector lets the callers
// treat both alike.
std::vector<SearchModeTexts> ModeTexts(ViewerMode mode) {
  if (mode == ViewerMode::Insurance) return {kInsuranceModes.begin(), kInsuranceModes.end()};
  return {kManagedCareModes.begin(), kManagedCareModes.end()};
}

}  // namespace

SelectPlanDialog::SelectPlanDialog(ViewerMode mode, QWidget* parent)
    : QDialog(parent), mode_(mode) {
  const bool insurance = mode == ViewerMode::Insurance;
  setObjectName(insurance ? QStringLiteral("161") : QStringLiteral("162"));
  setWindowTitle(insurance ? QStringLiteral("Select Insurance Plan")
                           : QStringLiteral("Select Managed Care Plan"));
  const std::vector<SearchModeTexts> modes = ModeTexts(mode);

  auto* group = new QGroupBox(QStringLiteral("&Search By"), this);
  auto* group_layout = new QVBoxLayout(group);
  for (std::size_t i = 0; i < modes.size(); ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(modes[i].radio), group);
    radio->setObjectName(QString::number(1012 + static_cast<int>(i)));
    // The clicked signal does not fire for setChecked, so checking the first button at the end of
    // the constructor triggers no clearing.
    connect(radio, &QRadioButton::clicked, this, [this, i] { radioClicked(static_cast<int>(i)); });
    group_layout->addWidget(radio);
    radios_.push_back(radio);
  }

  prompt_ = new QLabel(QString::fromLatin1(modes[0].prompt), this);
  prompt_->setObjectName(QStringLiteral("1018"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("1001"));
  edit_->setMaxLength(kEditLimit);
  // As the label's buddy, the edit gets the focus when the prompt's Alt letter is pressed.
  prompt_->setBuddy(edit_);
  QPushButton* go = MakeButton(this, QStringLiteral(">>"), 1000);
  connect(go, &QPushButton::clicked, this, &SelectPlanDialog::search);
  // The hidden "Clear Button": a radio click posts it to empty the search text.
  QPushButton* clear = MakeButton(this, QStringLiteral("Clear Button"), 1017);
  clear->hide();
  connect(clear, &QPushButton::clicked, this, &SelectPlanDialog::clearSearchText);

  auto* entry = new QGridLayout;
  entry->addWidget(prompt_, 0, 0, 1, 2);
  entry->addWidget(edit_, 1, 0);
  entry->addWidget(go, 1, 1);
  entry->setRowStretch(2, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(group);
  top->addLayout(entry, 1);

  list_ = new TabbedList(this);
  list_->setObjectName(QStringLiteral("1011"));
  list_->setTabStops(insurance ? std::span<const int>(kInsuranceTabStops)
                               : std::span<const int>(kManagedCareTabStops));
  const std::array<int, 4>& stops = insurance ? kInsuranceTabStops : kManagedCareTabStops;
  const QStringList titles = insurance
                                 ? QStringList{"Employer Name", "Carrier Name", "Policy/Group #",
                                               "Employer's Address", "Halvic Plan #"}
                                 : QStringList{"Administrator Name", "Carrier Name", "Plan Name",
                                               "Plan Number", "Halvic Plan #"};
  // The list ends where its last column does, the plan number (its heading wraps to fit),
  // so the dialog keeps to a small screen's width (about 911 pixels at 150% of 1366).
  const int last_column =
      QFontMetrics(list_->font()).horizontalAdvance(QLatin1String(kWidestPlanId));
  // With an average letter width of 8 pixels the insurance list's last stop, 435 units, lies at
  // 435 * 8 / 4 = 870 pixels; the width of the widest plan number and a margin on each side are
  // added.
  const int list_width =
      DialogUnitsToPixels(list_->font(), stops.back()) + last_column + 2 * TabbedList::kTextMargin;
  list_->setVisibleWidth(list_width);
  list_->setMinimumHeight(12 * list_->fontMetrics().height());
  // Queued, so the dialog closes only after the list has finished handling the double click.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    QMetaObject::invokeMethod(this, &SelectPlanDialog::chooseLine, Qt::QueuedConnection);
  });
  // The first title stands at 0 and title i + 1 at stop i, so "Carrier Name" lands at 137 in the
  // insurance dialog.
  std::vector<Heading> headings{{0, titles[0]}};
  for (std::size_t i = 0; i < stops.size(); ++i)
    headings.push_back({stops[i], titles[static_cast<int>(i) + 1]});
  QWidget* heading_strip = MakeHeadingStrip(headings, list_width, this);

  QPushButton* ok = MakeButton(this, QStringLiteral("OK"), 1, true);
  connect(ok, &QPushButton::clicked, this, &SelectPlanDialog::chooseLine);
  QPushButton* cancel = MakeButton(this, QStringLiteral("Cancel"), 2);
  // Leaves chosen_ untouched, so it is still empty after Cancel.
  connect(cancel, &QPushButton::clicked, this, [this] { done(0); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(heading_strip);
  layout->addWidget(list_);
  layout->addLayout(ButtonRow({ok, cancel}));

  radios_[0]->setChecked(true);
  edit_->setFocus();
}

void SelectPlanDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  MoveFromDefaultPosition(*this, moved_, QPoint(0, 34));
}

void SelectPlanDialog::radioClicked(int index) {
  prompt_->setText(QString::fromLatin1(ModeTexts(mode_)[static_cast<std::size_t>(index)].prompt));
  // Queued like a posted message: the text is emptied and the focus moved to the edit after the
  // click has been handled.
  QMetaObject::invokeMethod(this, &SelectPlanDialog::clearSearchText, Qt::QueuedConnection);
}

void SelectPlanDialog::clearSearchText() {
  edit_->selectAll();
  edit_->del();
  edit_->setFocus();
}

// Returns the checked button's place counted from 1, as the search modes are, or 0 when none is
// checked.
int SelectPlanDialog::checkedMode() const {
  for (std::size_t i = 0; i < radios_.size(); ++i) {
    if (radios_[i]->isChecked()) return static_cast<int>(i) + 1;
  }
  return 0;
}

void SelectPlanDialog::search() {
  const int mode = checkedMode();
  if (mode == 0) return;
  const std::string text = FromQt(edit_->text().left(kSearchRead));
  ListWidgetSink sink(*list_);
  // The radio buttons stand in the order of each kind's search modes, numbered from 1.
  const int found =
      mode_ == ViewerMode::Insurance
          ? SearchInsurancePlans(sink, text, static_cast<InsuranceSearchMode>(mode))
          : SearchManagedCarePlans(sink, text, static_cast<ManagedCareSearchMode>(mode));
  // A single match is selected at once, so OK takes it without another click. With no match or
  // several, the focus returns to the edit for a new search.
  if (found == 1) {
    list_->setCurrentRow(0);
    list_->setFocus();
  } else {
    edit_->setFocus();
  }
}

void SelectPlanDialog::chooseLine() {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (!selected.isEmpty()) {
    // The line's text is the only link back to the plan, so the lines the searches add must keep
    // the form ChosenHalvicPlanNumber reads.
    if (std::optional<std::string> id = ChosenHalvicPlanNumber(FromQt(selected.front()->text()))) {
      chosen_ = *id;
      done(1);
      return;
    }
  }
  // OK without a selected line, or with a line that yields no number, ends the dialog just as
  // Cancel does.
  done(0);
}

}  // namespace halv::viewer
