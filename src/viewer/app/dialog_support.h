// Small pieces the viewer's windows share: the move from the default position, keeping a
// window on a small screen, push buttons named by their control number, the button row, and
// the wait cursor of long work.
#pragma once

#include <QHBoxLayout>
#include <QMargins>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <initializer_list>

#include "qtcommon/dialog_buttons.h"

class QScrollArea;

namespace halv::viewer {

// Moves the dialog by `offset` from where it was first put, once (call from showEvent), and
// keeps it on its screen.
void MoveFromDefaultPosition(QWidget& dialog, bool& moved, QPoint offset);

// The free part of the window's screen (without panels); invalid when there is no screen.
QRect AvailableScreenArea(const QWidget& window);

// The frame the desktop puts around a window: as known once the window is framed, else a
// guess that errs on the large side (a title bar of two text lines, thin borders).
QMargins FrameMargins(const QWidget& window);

// Fixes the size of `area`, the scrolling part of `window`, so that the window with its
// frame fits `available`: `content` whole when it fits, else as much of it as fits with the
// scroll bars beside it, never less than `least` square. An area that does not scroll
// sideways keeps the content's width. An invalid `available` shows the content whole.
void FitScrollingArea(QWidget& window, QScrollArea& area, QSize content, const QRect& available,
                      int least);

// Moves a top-level window so that its frame lies inside `available`, the top left corner
// (title bar) first when it cannot lie there whole.
void KeepInside(QWidget& window, const QRect& available);

using qt::ButtonRow;
using qt::MakeButton;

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
