/*
 * Shows the managed care settings for editing and writes them back together once OK passes its
 * checks. The constructor builds the controls and then fills them from ReadManagedCareSetup; after
 * that the controls hold the edited state, which accept() gathers into a fresh ManagedCareSetup.
 * Cancel goes straight to reject() and writes nothing. The number for missing codes follows its
 * check box, while stored_missing_codes_ keeps the value read at opening so that it can be put
 * back.
 */
#include "updater/app/setup_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "common/ui.h"
#include "qtcommon/dialog_buttons.h"
#include "qtcommon/qt_text.h"
#include "updater/managed_care_setup.h"

namespace halv::updater {

namespace {

constexpr int kTypedDigits = 3;

// Up to three digits can be typed. A stored text that is longer shows whole (a maximum
// length cut to three would show a stored "0042" as "004", and OK would then save it so):
// the edit's limit is the text's own length until the user shortens it, so nothing can be
// added to it, and OK's range check refuses it as it stands.
QLineEdit* NumberEdit(QWidget* parent, int control) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(control));
  edit->setMaxLength(kTypedDigits);
  // The pattern also takes empty text, so the field can be cleared; the range is checked only in
  // accept().
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  // textEdited fires for the user's edits but not for setText. With "00042" shown the limit is 5;
  // deleting one digit makes it 4, deleting another makes it 3, where it stays.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    edit->setMaxLength(std::max<int>(kTypedDigits, static_cast<int>(text.size())));
  });
  return edit;
}

// The text the dialog sets, whole.
void SetWhole(QLineEdit* edit, const QString& text) {
  // The limit must be raised first, because setText cuts the text to the limit in force.
  edit->setMaxLength(std::max<int>(kTypedDigits, static_cast<int>(text.size())));
  edit->setText(text);
}

QCheckBox* CheckBox(QWidget* parent, const QString& text, int control) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::number(control));
  return box;
}

}  // namespace

SetupDialog::SetupDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("164"));
  setWindowTitle(qt::ToQt(kSetupCaption));
  auto* ucr_label = new QLabel(QStringLiteral("&UCR Fee Schedule for Practice:"), this);
  ucr_ = NumberEdit(this, 1008);
  ucr_label->setBuddy(ucr_);
  lab_ = CheckBox(this, QStringLiteral("&Add Lab Reimbursement by Patient to Co Pay Amount"), 1011);
  reassociate_ = CheckBox(
      this, QStringLiteral("&Re-associate Fee Schedule for Managed Care Plan on Update"), 1012);
  missing_ = CheckBox(this, QStringLiteral("U&se Fee Schedule for missing codes:"), 1013);
  missing_edit_ = NumberEdit(this, 1015);
  replace_ = CheckBox(
      this, QStringLiteral("R&eplace missing codes with Fee Schedule in Halvic Viewer"), 1014);
  missing_->hide();
  missing_edit_->hide();
  QPushButton* ok = qt::MakeButton(this, QStringLiteral("OK"), 1, true);
  QPushButton* cancel = qt::MakeButton(this, QStringLiteral("Cancel"), 2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(missing_, &QCheckBox::toggled, this,
          [this](bool checked) { missingCodesToggled(checked); });

  auto* layout = new QGridLayout(this);
  layout->addWidget(ucr_label, 0, 0);
  layout->addWidget(ucr_, 0, 1, Qt::AlignLeft);
  layout->addWidget(lab_, 1, 0, 1, 2);
  layout->addWidget(reassociate_, 2, 0, 1, 2);
  layout->addWidget(missing_, 3, 0);
  layout->addWidget(missing_edit_, 3, 1, Qt::AlignLeft);
  layout->addWidget(replace_, 4, 0, 1, 2);
  layout->addLayout(qt::ButtonRow({ok, cancel}), 5, 0, 1, 2);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  ucr_->setFixedWidth(ucr_->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
  missing_edit_->setFixedWidth(ucr_->width());

  const ManagedCareSetup setup = ReadManagedCareSetup();
  // Kept even when the switch is off, so that checking the box can bring the number back.
  stored_missing_codes_ = setup.missing_codes_fee_schedule;
  SetWhole(ucr_, qt::ToQt(setup.ucr_fee_schedule));
  lab_->setChecked(setup.add_lab_to_copay);
  reassociate_->setChecked(setup.reassociate_fee_schedule);
  {
    // Without the blocker, a change here would run missingCodesToggled; the edit's text and
    // read-only state are set directly below instead.
    const QSignalBlocker quiet(missing_);
    missing_->setChecked(setup.fee_schedule_for_missing);
  }
  SetWhole(missing_edit_,
           setup.fee_schedule_for_missing ? qt::ToQt(stored_missing_codes_) : QString());
  missing_edit_->setReadOnly(!setup.fee_schedule_for_missing);
  replace_->setChecked(setup.replace_missing_in_viewer);
}

// Unchecking empties the edit and drops what was typed there; checking again restores the number
// read at opening, not the typed one.
void SetupDialog::missingCodesToggled(bool checked) {
  missing_edit_->setReadOnly(!checked);
  SetWhole(missing_edit_, checked ? qt::ToQt(stored_missing_codes_) : QString());
}

// A failed check returns before QDialog::accept(), so the dialog stays open with the user's
// entries and nothing is written.
void SetupDialog::accept() {
  ManagedCareSetup setup;
  // Cut before the check, so that the text checked is the text written.
  setup.ucr_fee_schedule = qt::FromQt(ucr_->text().left(49));
  if (!ValidFeeScheduleNumber(setup.ucr_fee_schedule)) {
    userInterface().message(kSetupCaption, kUcrRangeMessage, Icon::Warning, Buttons::Ok);
    return;
  }
  // With the switch off, the number is neither checked nor copied, and its field in setup keeps
  // its default.
  setup.fee_schedule_for_missing = missing_->isChecked();
  if (setup.fee_schedule_for_missing) {
    setup.missing_codes_fee_schedule = qt::FromQt(missing_edit_->text().left(49));
    if (!ValidFeeScheduleNumber(setup.missing_codes_fee_schedule)) {
      userInterface().message(kSetupCaption, kMissingCodesRangeMessage, Icon::Warning, Buttons::Ok);
      return;
    }
  }
  setup.add_lab_to_copay = lab_->isChecked();
  setup.reassociate_fee_schedule = reassociate_->isChecked();
  setup.replace_missing_in_viewer = replace_->isChecked();
  // Reached only after both checks, so a refused number never leaves the settings half changed.
  WriteManagedCareSetup(setup);
  QDialog::accept();
}

}  // namespace halv::updater
