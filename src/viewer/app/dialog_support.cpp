#include "viewer/app/dialog_support.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

namespace halv::viewer {

void MoveFromDefaultPosition(QWidget& dialog, bool& moved, QPoint offset) {
  if (moved) return;
  // The caller keeps the flag, so a dialog that is hidden and shown again stays where the user
  // left it.
  moved = true;
  dialog.move(dialog.pos() + offset);
  KeepInside(dialog, AvailableScreenArea(dialog));
}

QRect AvailableScreenArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  return screen ? screen->availableGeometry() : QRect();
}

QMargins FrameMargins(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  if (known.top() > 0) return known;
  const int title = std::max(window.style()->pixelMetric(QStyle::PM_TitleBarHeight),
                             2 * window.fontMetrics().height());
  constexpr int kBorder = 4;
  return QMargins(kBorder, title + kBorder, kBorder, kBorder);
}

void FitScrollingArea(QWidget& window, QScrollArea& area, QSize content, const QRect& available,
                      int least) {
  area.setFixedSize(content);
  if (!available.isValid()) return;
  const QSize around = window.sizeHint() - content;
  QSize room = available.size().shrunkBy(FrameMargins(window)) - around;
  const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &area);
  if (area.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
    room.setWidth(content.width() + bar);
  if (content.height() <= room.height() && content.width() <= room.width()) return;
  // Scroll bars take their room from what they scroll.
  bool vertical = content.height() > room.height();
  const bool horizontal = content.width() + (vertical ? bar : 0) > room.width();
  vertical = vertical || content.height() + bar > room.height();
  const QSize shown(std::min(content.width() + (vertical ? bar : 0), room.width()),
                    std::min(content.height() + (horizontal ? bar : 0), room.height()));
  area.setFixedSize(shown.expandedTo(QSize(least, least)));
}

void KeepInside(QWidget& window, const QRect& available) {
  if (!available.isValid()) return;
  // A window's position is that of its frame.
  const QSize outer = window.size().grownBy(FrameMargins(window));
  const QPoint corner(
      std::max(available.left(), std::min(window.x(), available.right() + 1 - outer.width())),
      std::max(available.top(), std::min(window.y(), available.bottom() + 1 - outer.height())));
  if (corner != window.pos()) window.move(corner);
}

// Qt stacks override cursors, so nested objects work as long as each set is matched by one
// restore.
WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace halv::viewer
