#include "viewer/app/about_dialog.h"

#include <QGridLayout>
#include <QLabel>

#include "viewer/app/dialog_support.h"
#include "viewer/app/toolbar_images.h"

#ifndef HALV_VERSION
#define HALV_VERSION "0.0.0"
#endif

namespace halv::viewer {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("103"));
  setWindowTitle(QStringLiteral("About Halvic Viewer"));
  auto* icon = new QLabel(this);
  icon->setPixmap(ViewerIcon().pixmap(32, 32));
  auto* name = new QLabel(QStringLiteral("Kelvora Halvic Viewer"), this);
  name->setObjectName(QStringLiteral("1008"));
  auto* maker = new QLabel(QStringLiteral("Kelvora Dental Systems, Inc."), this);
  maker->setObjectName(QStringLiteral("1012"));
  auto* version = new QLabel(QStringLiteral("Version " HALV_VERSION), this);
  auto* rights = new QLabel(QStringLiteral("All rights reserved."), this);
  QPushButton* ok = MakeButton(this, QStringLiteral("OK"), 1, true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
  layout->addWidget(name, 0, 1);
  layout->addWidget(maker, 1, 1);
  layout->addWidget(version, 2, 1);
  layout->addWidget(rights, 3, 1);
  layout->addWidget(ok, 0, 2, Qt::AlignTop);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace halv::viewer
