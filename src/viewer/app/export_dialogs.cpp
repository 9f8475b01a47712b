#include "viewer/app/export_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "viewer/app/dialog_support.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/toolbar_images.h"

namespace halv::viewer {

namespace {

// Where dialogs 173 and 170 open, from their default position.
const QPoint kOffset(10, 44);

QLabel* Text(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  // Plain text keeps QLabel from detecting markup in the string and showing it as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

ManagedCareConfirmDialog::ManagedCareConfirmDialog(bool ask_missing_codes, QWidget* parent)
    : QDialog(parent), ask_missing_codes_(ask_missing_codes) {
  setObjectName(ask_missing_codes ? QStringLiteral("172") : QStringLiteral("173"));
  setWindowTitle(ask_missing_codes ? QStringLiteral("Fee Schedule For Managed Care Plan")
                                   : ToQt(kViewerCaption));
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("132"));
  icon->setPixmap(ViewerIcon().pixmap(32, 32));
  supplemental_ = new QCheckBox(
      QStringLiteral("Add Supplemental payment amount to fee schedule and payment table"), this);
  supplemental_->setObjectName(QStringLiteral("1020"));

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, Qt::AlignTop);
  layout->addWidget(Text(this, ToQt(kAddPlanQuestion)), 0, 1);
  layout->addWidget(supplemental_, 1, 1);
  if (ask_missing_codes_) {
    schedule_ = new QLineEdit(this);  // empty at every opening
    schedule_->setObjectName(QStringLiteral("1001"));
    schedule_->setMaxLength(static_cast<int>(kMissingCodesEditLength));
    auto* row = new QHBoxLayout;
    row->addWidget(Text(this, QStringLiteral("Use Fee Schedule for missing codes:")));
    row->addWidget(schedule_);
    layout->addLayout(row, 2, 1);
  }
  QPushButton* yes = MakeButton(this, QStringLiteral("&Yes"), 1, true);
  QPushButton* no = MakeButton(this, QStringLiteral("&No"), 2);
  connect(yes, &QPushButton::clicked, this, [this] { this->yes(); });
  connect(no, &QPushButton::clicked, this, [this] { done(0); });
  layout->addLayout(ButtonRow({yes, no}), 3, 0, 1, 2);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ManagedCareConfirmDialog::yes() {
  // This is stored before the schedule is checked. A refused schedule does no harm to it, because
  // the next Yes reads the box again and the caller takes the answers only after result 1.
  confirmation_.supplemental = supplemental_->isChecked();
  if (ask_missing_codes_) {
    std::optional<int> schedule = AcceptMissingCodesText(FromQt(schedule_->text()));
    if (!schedule) return;  // the range message was shown; the dialog stays
    confirmation_.missing_codes_schedule = schedule;
  }
  done(1);
}

void ManagedCareConfirmDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The form that asks for a schedule is left at its default position.
  if (!ask_missing_codes_) MoveFromDefaultPosition(*this, moved_, kOffset);
}

ListedFeeDialog::ListedFeeDialog(plan::ManagedCarePlan& plan, QWidget* parent)
    : QDialog(parent), plan_(plan) {
  setObjectName(QStringLiteral("170"));
  setWindowTitle(ToQt(kListedFeeCaption));
  auto* name = new QLineEdit(ToQt(ListedFeeDialogPlanName(plan_)), this);
  name->setObjectName(QStringLiteral("1001"));
  name->setReadOnly(true);
  name->setFocusPolicy(Qt::NoFocus);
  schedule_ = new QLineEdit(ToQt(ListedFeeDialogInitialText(plan_)), this);
  schedule_->setObjectName(QStringLiteral("1002"));
  schedule_->setMaxLength(static_cast<int>(kListedFeeEditLength));
  auto* label = new QLabel(QStringLiteral("\"Listed\" &Fee Schedule:"), this);
  label->setBuddy(schedule_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text(
      this, QStringLiteral("A Managed Care Plan is being added with a Co Pay that is based on a")));
  layout->addWidget(Text(
      this,
      QStringLiteral("\"Listed Fee\" for the plan's administrator.  Enter the Fee Schedule that")));
  layout->addWidget(Text(this, QStringLiteral("should be used as the \"Listed Fee\" for:")));
  layout->addWidget(name);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(schedule_);
  layout->addLayout(row);
  QPushButton* ok = MakeButton(this, QStringLiteral("OK"), 1, true);
  QPushButton* cancel = MakeButton(this, QStringLiteral("Cancel"), 2);
  connect(ok, &QPushButton::clicked, this, [this] {
    if (AcceptListedFeeText(plan_, FromQt(schedule_->text()))) done(1);
  });
  connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
  layout->addLayout(ButtonRow({ok, cancel}));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  schedule_->setFocus();
}

void ListedFeeDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  MoveFromDefaultPosition(*this, moved_, kOffset);
}

}  // namespace halv::viewer
