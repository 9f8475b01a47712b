/*
 * Builds a small fixed-size dialog in its constructor: the picture at the left, four lines of text
 * beside it and the OK button at the top right. No pointers are kept, since the dialog owns the
 * widgets as its children.
 */
#include "qtcommon/about_dialog.h"

#include <QGridLayout>
#include <QLabel>

#include "common/version.h"
#include "qtcommon/dialog_buttons.h"

namespace halv::qt {

ProgramAboutDialog::ProgramAboutDialog(QWidget* parent, const QString& caption,
                                       const QString& program, const QIcon& icon)
    : QDialog(parent) {
  setObjectName(QStringLiteral("103"));
  setWindowTitle(caption);
  auto* picture = new QLabel(this);
  picture->setPixmap(icon.pixmap(32, 32));
  auto* name = new QLabel(program, this);
  name->setObjectName(QStringLiteral("1008"));
  auto* maker = new QLabel(QStringLiteral("Kelvora Dental Systems, Inc."), this);
  maker->setObjectName(QStringLiteral("1012"));
  // The length is passed along with the data, so the text needs no closing zero byte.
  auto* version =
      new QLabel(QStringLiteral("Version ") +
                     QString::fromLatin1(ProjectVersion().data(),
                                         static_cast<qsizetype>(ProjectVersion().size())),
                 this);
  auto* rights = new QLabel(QStringLiteral("All rights reserved."), this);
  QPushButton* ok = MakeButton(this, QStringLiteral("OK"), 1, true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(picture, 0, 0, 4, 1, Qt::AlignTop);
  layout->addWidget(name, 0, 1);
  layout->addWidget(maker, 1, 1);
  layout->addWidget(version, 2, 1);
  layout->addWidget(rights, 3, 1);
  layout->addWidget(ok, 0, 2, Qt::AlignTop);
  // The dialog takes exactly the size its contents ask for, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace halv::qt
