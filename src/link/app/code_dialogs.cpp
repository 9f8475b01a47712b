/*
 * Builds the two modal dialogs and turns the version choice into a number. The widgets are created
 * without a parent; the layouts hand them to the dialog, which then deletes them. AskCodeVersion
 * runs the first dialog and reads its choice only after OK, so 0 stands for a cancelled question.
 * The object names let the widgets be found from outside.
 */
#include "link/app/code_dialogs.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace halv::link {

CodeVersionDialog::CodeVersionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(kHvlinkDialogCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Select the version of the ADA Codes being used:")));
  cdt2_ = new QRadioButton(QStringLiteral("CDT-2"));
  cdt3_ = new QRadioButton(QStringLiteral("CDT-3, CDT-4 or later"));
  cdt2_->setObjectName(QStringLiteral("cdt2"));
  cdt3_->setObjectName(QStringLiteral("cdt3"));
  // Preselected, and OK is the default button, so pressing Enter at once answers 2. Radio buttons
  // under one parent exclude each other, so choosing CDT-2 clears this one.
  cdt3_->setChecked(true);
  layout->addWidget(cdt2_);
  layout->addWidget(cdt3_);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  ok->setObjectName(QStringLiteral("ok"));
  cancel->setObjectName(QStringLiteral("cancel"));
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CodeVersionDialog::answer() const {
  if (cdt2_->isChecked()) return 1;
  if (cdt3_->isChecked()) return 2;
  return 0;
}

int AskCodeVersion(QWidget* parent) {
  CodeVersionDialog dialog(parent);
  return dialog.exec() == QDialog::Accepted ? dialog.answer() : 0;
}

RejectedCodesDialog::RejectedCodesDialog(const std::vector<std::string>& codes, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(kHvlinkDialogCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      QStringLiteral("The following ADA codes were unable to be imported into Kelvora.")));
  list_ = new QListWidget;
  list_->setObjectName(QStringLiteral("codes"));
  list_->setSortingEnabled(true);
  // Each byte becomes one character, so codes with bytes above 0x7F still show. Sorting is already
  // on, so every item goes to its sorted place.
  for (const std::string& code : codes) list_->addItem(QString::fromLatin1(code.c_str()));
  layout->addWidget(list_);
  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("close"));
  close->setDefault(true);
  layout->addWidget(close, 0, Qt::AlignHCenter);
  // Must be accept: this class overrides reject() to do nothing, so a button connected to it would
  // leave the dialog open.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace halv::link
