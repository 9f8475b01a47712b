// Small pieces every viewer dialog uses: the move from the default position, push buttons
// named by their control number, and the button row.
#pragma once

#include <QHBoxLayout>
#include <QPoint>
#include <QPushButton>
#include <initializer_list>

namespace halv::viewer {

// Moves the dialog by `offset` from where it was first put, once (call from showEvent).
void MoveFromDefaultPosition(QWidget& dialog, bool& moved, QPoint offset);

// A push button whose object name is its control number. Enter presses the button that has
// the keyboard focus; with the focus elsewhere (an edit, a list) it presses the default one.
QPushButton* MakeButton(QWidget* parent, const QString& text, int control, bool is_default = false);

// The buttons right-aligned in one row.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);

}  // namespace halv::viewer
