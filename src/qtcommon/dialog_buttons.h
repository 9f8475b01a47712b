// Push buttons of the programs' dialogs, named by their control number.
#pragma once

#include <QHBoxLayout>
#include <QPushButton>
#include <initializer_list>

namespace halv::qt {

// A push button whose object name is its control number. Enter presses the button that has
// the keyboard focus; with the focus elsewhere (an edit, a list) it presses the default one.
QPushButton* MakeButton(QWidget* parent, const QString& text, int control, bool is_default = false);

// The buttons right-aligned in one row.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);

}  // namespace halv::qt
