/*
 * Paints the toolbar pictures and the window icon in code, without image files. ToolbarImage
 * prepares an empty square pixmap and passes its painter to Draw, which picks a drawing by index
 * and builds it from the shape helpers or from single painter calls. The helpers leave their pen
 * and brush set in the shared painter, so a step that follows one sets its own. Later shapes cover
 * earlier ones, so the order within a drawing matters.
 */
#include "viewer/app/toolbar_images.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "qtcommon/painted_icon.h"
#include "viewer/core/commands.h"

namespace halv::viewer {

namespace {

// Only the pixmap's side follows this constant: the coordinates in Draw, Arrow and Badge are
// literals laid out for 20 pixels.
constexpr int S = kToolbarImageSize;

const QColor kInk(40, 40, 40);
const QColor kBlue(30, 90, 180);
const QColor kGreen(30, 140, 60);
const QColor kRed(200, 40, 40);
const QColor kPaper(250, 250, 245);

// The outline runs from the notch in the top edge down the left side, around both roots and up the
// right side, in fractions of r. The last curve ends on the starting point, so the path closes
// itself. The pen stays 1.2 wide whatever the size of r.
void Tooth(QPainter& p, QRectF r, const QColor& fill) {
  QPainterPath path;
  const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
  path.moveTo(x + w * 0.5, y + h * 0.18);
  path.cubicTo(x + w * 0.3, y, x, y + h * 0.05, x + w * 0.05, y + h * 0.4);
  path.cubicTo(x + w * 0.1, y + h * 0.6, x + w * 0.2, y + h * 0.7, x + w * 0.25, y + h);
  path.cubicTo(x + w * 0.35, y + h, x + w * 0.4, y + h * 0.6, x + w * 0.5, y + h * 0.6);
  path.cubicTo(x + w * 0.6, y + h * 0.6, x + w * 0.65, y + h, x + w * 0.75, y + h);
  path.cubicTo(x + w * 0.8, y + h * 0.7, x + w * 0.9, y + h * 0.6, x + w * 0.95, y + h * 0.4);
  path.cubicTo(x + w, y + h * 0.05, x + w * 0.7, y, x + w * 0.5, y + h * 0.18);
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(fill);
  p.drawPath(path);
}

// The head fills the top 0.44 of size and the body starts at 0.5, which leaves a narrow gap
// between them.
void Person(QPainter& p, qreal cx, qreal top, qreal size, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QPointF(cx, top + size * 0.22), size * 0.22, size * 0.22);
  p.drawRoundedRect(QRectF(cx - size * 0.35, top + size * 0.5, size * 0.7, size * 0.5), size * 0.2,
                    size * 0.2);
}

void Page(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(r);
}

void Arrow(QPainter& p, bool left) {
  QPolygonF a;
  if (left) {
    a << QPointF(2, 10) << QPointF(10, 3) << QPointF(10, 7) << QPointF(18, 7) << QPointF(18, 13)
      << QPointF(10, 13) << QPointF(10, 17);
  } else {
    a << QPointF(18, 10) << QPointF(10, 3) << QPointF(10, 7) << QPointF(2, 7) << QPointF(2, 13)
      << QPointF(10, 13) << QPointF(10, 17);
  }
  p.setPen(QPen(kBlue.darker(140), 1));
  p.setBrush(kBlue);
  p.drawPolygon(a);
}

void Badge(QPainter& p, const QColor& color, const char* text) {
  p.setPen(QPen(color.darker(150), 1));
  p.setBrush(color);
  p.drawRoundedRect(QRectF(1.5, 3.5, 17, 13), 3, 3);
  QFont f("Liberation Sans");
  f.setStyleHint(QFont::SansSerif);
  // A size in pixels keeps the letters in step with the fixed box, whatever the display's dots per
  // inch.
  f.setPixelSize(9);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(1.5, 3.5, 17, 13), Qt::AlignCenter, QString::fromLatin1(text));
}

void Draw(QPainter& p, int index) {
  switch (index) {
    case 0:  // Chart: a tooth on a chart page
      Page(p, QRectF(1.5, 1.5, 17, 17));
      Tooth(p, QRectF(4, 4, 12, 13), Qt::white);
      break;
    case 1:  // Family File: two people
      Person(p, 7, 2, 11, kBlue);
      Person(p, 14, 7, 9, kGreen);
      break;
    case 2:  // Ledger: a book with lines and a dollar sign
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(60, 120, 70));
      p.drawRect(QRectF(3.5, 1.5, 13, 17));
      p.setBrush(kPaper);
      p.drawRect(QRectF(5.5, 3.5, 9, 13));
      p.setPen(QPen(kGreen.darker(130), 1.6));
      p.drawLine(QPointF(10, 4.5), QPointF(10, 15.5));
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
      // first arc runs from 30 to 270 degrees and the second from 210 to 450; both end at (10,
      // 9.5), so they join into an S.
      p.drawArc(QRectF(7.5, 5.5, 5, 4), 30 * 16, 240 * 16);
      p.drawArc(QRectF(7.5, 9.5, 5, 4), 210 * 16, 240 * 16);
      break;
    case 3:  // Appointments: a calendar page
      Page(p, QRectF(1.5, 2.5, 17, 16));
      p.setPen(Qt::NoPen);
      p.setBrush(kRed);
      p.drawRect(QRectF(2, 3, 16, 4));
      p.setBrush(kInk);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) p.drawRect(QRectF(4 + 3.5 * c, 9 + 3 * r, 2, 2));
      break;
    case 4:  // Office Manager: a briefcase
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(150, 90, 40));
      p.drawRoundedRect(QRectF(1.5, 6.5, 17, 11), 2, 2);
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(7.5, 3.5, 5, 3));
      p.drawLine(QPointF(1.5, 11.5), QPointF(18.5, 11.5));
      break;
    case 5:  // Select Plan: a magnifying glass over a page
      Page(p, QRectF(1.5, 1.5, 12, 16));
      p.setPen(QPen(kInk, 2.2));
      // The handle is drawn before the lens: its inner end lies about 4.24 from the lens centre,
      // inside the radius of 4.5, so the lens hides it.
      p.drawLine(QPointF(13, 13), QPointF(18, 18));
      p.setPen(QPen(kBlue, 1.6));
      p.setBrush(QColor(200, 225, 255));
      p.drawEllipse(QPointF(10, 10), 4.5, 4.5);
      break;
    case 6:  // Print: a printer with a sheet
      p.setPen(QPen(kInk, 1));
      p.setBrush(kPaper);
      p.drawRect(QRectF(5.5, 1.5, 9, 7));
      p.setBrush(QColor(170, 170, 170));
      p.drawRoundedRect(QRectF(1.5, 7.5, 17, 8), 1.5, 1.5);
      p.setBrush(kPaper);
      p.drawRect(QRectF(5.5, 12.5, 9, 6));
      p.setPen(QPen(kGreen, 1.5));
      p.drawPoint(QPointF(16, 10));
      break;
    case 7:  // Add Plan to Kelvora: a page with a green plus
      Page(p, QRectF(1.5, 1.5, 12, 16));
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawRect(QRectF(12, 8, 3, 11));
      p.drawRect(QRectF(8, 12, 11, 3));
      break;
    case 8:  // Previous plan
      Arrow(p, true);
      break;
    case 9:  // Next plan
      Arrow(p, false);
      break;
    case 10:  // Switch to managed care
      Badge(p, QColor(120, 60, 160), "MC");
      break;
    case 11:  // Switch to insurance
      Badge(p, QColor(20, 130, 130), "INS");
      break;
    // An index outside 0..11 draws nothing, so ToolbarImage returns a fully transparent picture.
    default:
      break;
  }
}

}  // namespace

QPixmap ToolbarImage(int index) {
  QPixmap pixmap(S, S);
  // A new pixmap has undefined contents until it is filled.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  Draw(p, index);
  return pixmap;
}

QIcon ViewerIcon() {
  return qt::PaintedIcon([](QPainter& p, int size) {
    Tooth(p, QRectF(size * 0.12, size * 0.08, size * 0.76, size * 0.84), QColor(230, 240, 255));
  });
}

}  // namespace halv::viewer
