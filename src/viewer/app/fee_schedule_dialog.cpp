/*
 * Builds the whole fee schedule window in the constructor: the mode picks the title, list width,
 * tab stops, headings, legend and the label of the closing button, and the rows are then filled
 * from that mode's current plan. The heading strips and the list share the same tab stops and
 * pixel width, so a change to one has to reach the other. After construction only the optional
 * print callback and the placing on show remain.
 */
#include "viewer/app/fee_schedule_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/dialog_support.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/tabbed_list.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/fee_schedule_lines.h"

namespace halv::viewer {

namespace {

// Dialog units, not pixels; the constructor converts them with the list's own font.
constexpr int kInsuranceListUnits = 260;
constexpr int kManagedCareListUnits = 400;
constexpr int kListRows = 18;

}  // namespace

FeeScheduleDialog::FeeScheduleDialog(ViewerMode mode,
                                     const std::function<void(FeeScheduleDialog&)>& print,
                                     QWidget* parent)
    : QDialog(parent), mode_(mode) {
  const bool insurance = mode == ViewerMode::Insurance;
  setObjectName(insurance ? QStringLiteral("160") : QStringLiteral("168"));
  setWindowTitle(ToQt(insurance ? kInsuranceFeeScheduleTitle : kManagedCareFeeScheduleTitle));
  auto* layout = new QVBoxLayout(this);

  list_ = new TabbedList(this);
  list_->setObjectName(QStringLiteral("1011"));
  const int width =
      DialogUnitsToPixels(list_->font(), insurance ? kInsuranceListUnits : kManagedCareListUnits);
  list_->setVisibleWidth(width);
  list_->setMinimumHeight(kListRows * list_->fontMetrics().height());

  if (insurance) {
    list_->setTabStops(kInsuranceFeeTabStops);
    std::vector<Heading> columns, cells;
    // The headings describe three pairs of cells, six cells parted by five tab stops. Pair c
    // starts at starts[c] and its second cell at stop 2 * c: pair 1 uses stops 1 and 2, pair 2
    // stops 3 and 4. The first pair has no stop before it, hence the 0.
    const int starts[3] = {0, kInsuranceFeeTabStops[1], kInsuranceFeeTabStops[3]};
    for (int c = 0; c < 3; ++c) {
      columns.push_back({starts[c], ToQt(kInsuranceFeeColumns[c])});
      cells.push_back({starts[c], ToQt(kInsuranceFeeCellHeadings[0])});
      cells.push_back({kInsuranceFeeTabStops[2 * c], ToQt(kInsuranceFeeCellHeadings[1])});
    }
    layout->addWidget(MakeHeadingStrip(columns, width, this));
    layout->addWidget(MakeHeadingStrip(cells, width, this));
  } else {
    list_->setTabStops(kManagedCareFeeTabStops);
    const auto& t = kManagedCareFeeTabStops;
    // Code, description, co-pay, lab, paid by, supplement; the mark and the modifier's
    // description have no heading of their own.
    const int at[6] = {t[0], t[2], t[4], t[5], t[6], t[7]};
    std::vector<Heading> headings;
    for (int i = 0; i < 6; ++i) headings.push_back({at[i], ToQt(kManagedCareFeeHeadings[i])});
    layout->addWidget(MakeHeadingStrip(headings, width, this));
  }
  layout->addWidget(list_);

  if (insurance) {
    auto* legend = new QGridLayout;
    int row = 0;
    for (const LegendEntry& entry : kInsuranceFeeLegend) {
      legend->addWidget(new QLabel(ToQt(entry.mark), this), row, 0);
      legend->addWidget(new QLabel(QStringLiteral("--"), this), row, 1);
      legend->addWidget(new QLabel(ToQt(entry.text), this), row, 2);
      ++row;
    }
    // Spare width goes to the text, which keeps the marks and dashes close together on the left.
    legend->setColumnStretch(2, 1);
    layout->addLayout(legend);
  } else {
    for (std::string_view line : kManagedCareFeeLegend)
      layout->addWidget(new QLabel(ToQt(line), this));
  }

  QPushButton* print_button = nullptr;
  if (print) {
    print_button = MakeButton(this, QStringLiteral("Print"), 1019);
    // The callback is captured by value, because the reference passed in may be gone by the time
    // of the click.
    connect(print_button, &QPushButton::clicked, this, [this, print] { print(*this); });
  }
  QPushButton* close =
      MakeButton(this, insurance ? QStringLiteral("Close") : QStringLiteral("Cancel"), 2, true);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(ButtonRow({print_button, close}));

  // The rows are built once, from whatever plan is current now, so the plan has to be loaded
  // before the dialog is constructed.
  ListWidgetSink sink(*list_);
  if (insurance) {
    FillList(sink, InsuranceFeeScheduleLines(viewer::CurrentInsurancePlan().fee_schedule));
  } else {
    FillList(sink, ManagedCareFeeScheduleLines(viewer::CurrentManagedCarePlan()));
  }
}

void FeeScheduleDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The insurance window opens 10 pixels right of and 44 below its default position; the
  // managed-care window where it is put.
  if (mode_ == ViewerMode::Insurance) MoveFromDefaultPosition(*this, moved_, QPoint(10, 44));
}

}  // namespace halv::viewer
