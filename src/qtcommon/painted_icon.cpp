/*
 * Paints each size into a pixmap of its own and gathers them in one icon.
 */
#include "qtcommon/painted_icon.h"

#include <QPixmap>

namespace halv::qt {

QIcon PaintedIcon(const std::function<void(QPainter&, int size)>& paint) {
  QIcon icon;
  for (int size : kPaintedIconSizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, size);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace halv::qt
