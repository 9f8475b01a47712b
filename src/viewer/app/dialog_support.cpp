#include "viewer/app/dialog_support.h"

#include <QApplication>

namespace halv::viewer {

void MoveFromDefaultPosition(QWidget& dialog, bool& moved, QPoint offset) {
  if (moved) return;
  moved = true;
  dialog.move(dialog.pos() + offset);
}

QPushButton* MakeButton(QWidget* parent, const QString& text, int control, bool is_default) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(control));
  // Auto-default: a focused button answers Enter itself (and shows itself as the default
  // while it has the focus); the dialog's default takes Enter back when the focus leaves.
  button->setAutoDefault(true);
  button->setDefault(is_default);
  return button;
}

QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* button : buttons) {
    if (button) row->addWidget(button);
  }
  return row;
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace halv::viewer
