#include "qtcommon/dialog_buttons.h"

namespace halv::qt {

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

}  // namespace halv::qt
