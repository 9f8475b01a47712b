// Small pieces the viewer's windows share: the move from the default position, push buttons
// named by their control number, the button row, and the wait cursor of long work.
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

// The wait cursor for as long as it lives: searches, plan loads, filling a list. Message
// boxes shown meanwhile get the arrow (QtUserInterface).
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace halv::viewer
