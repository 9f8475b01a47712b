/*
 * Draws the plan of the current mode and tracks which of its detail areas is selected. Positions
 * are held in layout units; measure() sets the two scales, toPixels() applies them for painting,
 * and areaAt() undoes them for the mouse. Clicks and keys both end in select(), which keeps a
 * selected and a previous area per mode and asks for a repaint of the two areas involved. After
 * setMode(), layoutAreas() has to run before areas are painted or hit, since areas_ still holds
 * the rectangles of the earlier mode.
 */
#include "viewer/app/plan_view.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/qt_text.h"
#include "viewer/core/current_plan.h"

namespace halv::viewer {

namespace {

// The top of the view is layout row 28: the layout keeps the rows above it for a toolbar
// band, and our toolbar is a widget of its own above the view.
constexpr int kViewTop = 28;

QFont PlanFont(QFont::Weight weight) {
  // "MS Sans Serif" at its smallest size: the desktop's sans-serif font at 8 points.
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  font.setWeight(weight);
  return font;
}

// Unclipped text may run past its box, clipped text is cut at it, and wrapped text breaks into
// further lines inside it.
int Flags(const DisplayText& t) {
  int flags = Qt::AlignTop | (t.align == TextAlign::Right ? Qt::AlignRight : Qt::AlignLeft);
  switch (t.flow) {
    case TextFlow::Unclipped:
      return flags | Qt::TextSingleLine | Qt::TextDontClip;
    case TextFlow::Clipped:
      return flags | Qt::TextSingleLine;
    case TextFlow::WordWrap:
      return flags | Qt::TextWordWrap;
  }
  return flags;
}

// The layout unit that pixel `px` falls in, for the scale s (units start at round(u * s)).
int UnitOf(int px, double s) {
  // The division gives a first guess from the pixel's centre, and the loops correct it to match
  // the rounding in toPixels(). With s = 1.5, units 0, 1 and 2 start at pixels 0, 2 and 3. Pixel 1
  // is first guessed as 1.5 / 1.5 = unit 1, then stepped back to unit 0 because unit 1 starts at
  // pixel 2.
  int u = static_cast<int>(std::floor((px + 0.5) / s));
  while (std::lround((u + 1) * s) <= px) ++u;
  while (u > 0 && std::lround(u * s) > px) --u;
  return u;
}

DisplayModel Model(ViewerMode mode) {
  return mode == ViewerMode::Insurance ? InsuranceDisplay(viewer::CurrentInsurancePlan())
                                       : ManagedCareDisplay(viewer::CurrentManagedCarePlan());
}

}  // namespace

PlanView::PlanView(QWidget* parent)
    : QWidget(parent),
      label_font_(PlanFont(QFont::DemiBold)),
      value_font_(PlanFont(QFont::Normal)) {
  setObjectName(QStringLiteral("planView"));
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background with this attribute, so paintEvent() must fill the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The scales must be known before toPixels() is used for the size below. They cover the labels
  // of both modes, so the fixed size stays valid when the mode changes.
  measure();
  layoutAreas();
  const QPoint corner = toPixels(kLayoutClientWidth, kLayoutClientBottom + 1);
  setFixedSize(corner.x(), corner.y());
}

void PlanView::measure() {
  QFontMetrics label(label_font_), value(value_font_);
  row_height_ = std::max(label.height(), value.height());
  char_width_ = std::max(label.horizontalAdvance(QLatin1Char('x')),
                         value.horizontalAdvance(QLatin1Char('x')));
  scale_y_ = static_cast<double>(row_height_) / kLayoutRowHeight;
  // Widen until every right-aligned label of both modes fits its box with a pixel to spare.
  scale_x_ = scale_y_;
  // Default-constructed plans are enough here, because the loop measures labels and skips the
  // values.
  auto insurance = std::make_unique<plan::InsurancePlan>();
  auto managed_care = std::make_unique<plan::ManagedCarePlan>();
  for (const DisplayModel& model :
       {InsuranceDisplay(*insurance), ManagedCareDisplay(*managed_care)}) {
    for (const DisplayText& t : model.texts) {
      if (t.font != TextFont::Label || t.flow != TextFlow::Clipped) continue;
      // Rounding both edges of a box can cost it up to one pixel of width, hence two extra: a 50
      // pixel text asks for 52 and still gets at least 51.
      const double need = label.horizontalAdvance(ToQt(t.text)) + 2;
      // Box edges are inclusive, so a box from 10 to 49 is 40 units wide; a need of 60 pixels
      // raises the scale to at least 1.5.
      scale_x_ = std::max(scale_x_, need / (t.box.right - t.box.left + 1));
    }
  }
}

void PlanView::setMode(ViewerMode mode) { mode_ = mode; }

void PlanView::layoutAreas() { areas_ = AreaRects(mode_); }

bool PlanView::planShown() const {
  return mode_ == ViewerMode::Insurance ? viewer::CurrentInsurancePlan().shown()
                                        : viewer::CurrentManagedCarePlan().shown();
}

// The callback gets area 0 from areas_, so the rectangles must already be those of the current
// mode.
void PlanView::resetSelection() {
  selected_[index()] = previous_[index()] = 0;
  if (areaSelected) areaSelected(areaPixels(0));
}

QPoint PlanView::toPixels(int x, int y) const {
  return {static_cast<int>(std::lround(x * scale_x_)),
          static_cast<int>(std::lround((y - kViewTop) * scale_y_))};
}

// The right and bottom edges are inclusive. Converting the start of the next unit and stepping
// back one pixel makes neighbouring rectangles meet without gap or overlap: at scale 1.5, units 1
// to 2 cover pixels 2 to 4, and unit 3 starts at pixel 5.
QRect PlanView::toPixels(const LayoutRect& r) const {
  const QPoint top_left = toPixels(r.left, r.top);
  const QPoint past = toPixels(r.right + 1, r.bottom + 1);
  return QRect(top_left, QPoint(past.x() - 1, past.y() - 1));
}

int PlanView::layoutX(int px) const { return UnitOf(px, scale_x_); }

int PlanView::layoutY(int py) const { return kViewTop + UnitOf(py, scale_y_); }

int PlanView::areaAt(QPoint pixel) const {
  // A pixel above the view would otherwise map to a row before kViewTop, in the toolbar band. The
  // callers take -1 as no area.
  if (pixel.x() < 0 || pixel.y() < 0) return -1;
  return AreaAt(areas_, layoutX(pixel.x()), layoutY(pixel.y()));
}

void PlanView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  painted_.clear();
  painted_lines_.clear();
  painted_highlight_ = QRect();
  // The highlight is filled before the texts, which would otherwise be covered by it. Without a
  // plan it stays an empty rectangle.
  if (planShown()) {
    painted_highlight_ = areaPixels(selectedArea());
    p.fillRect(painted_highlight_, palette().color(QPalette::Button));
  }
  const DisplayModel model = Model(mode_);
  p.setPen(palette().color(QPalette::WindowText));
  for (const DisplayText& t : model.texts) {
    const bool label = t.font == TextFont::Label;
    const QRect box = toPixels(t.box);
    const QString text = ToQt(t.text);
    const int flags = Flags(t);
    p.setFont(label ? label_font_ : value_font_);
    p.drawText(box, flags, text);
    painted_.push_back({box, flags, label, text});
  }
  for (int y : model.line_ys) {
    const int py = toPixels(0, y).y();
    p.drawLine(0, py, width(), py);
    painted_lines_.push_back(py);
  }
}

void PlanView::select(int area) {
  // The old area is read before it is overwritten; it becomes the previous area, and its pixels
  // need repainting to lose the highlight.
  const int old = selectedArea();
  previous_[index()] = old;
  selected_[index()] = area;
  update(areaPixels(old));
  update(areaPixels(area));
  if (areaSelected) areaSelected(areaPixels(area));
}

void PlanView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !planShown()) return;
  const int area = areaAt(e->position().toPoint());
  // A click on the selected area changes nothing, so previousArea() keeps its value.
  if (area >= 0 && area != selectedArea()) select(area);
}

void PlanView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !planShown()) return;
  const int area = areaAt(e->position().toPoint());
  if (area < 0 || !openDetail) return;
  // The first click of a double-click has selected the area already; this holds also when
  // the platform delivers the double-click without that press.
  if (area != selectedArea()) select(area);
  // The dialog is modal, so the call returns once it is closed and the Tab is queued after that.
  // The Tab steps on from this area because it is the selected one.
  openDetail(area);
  // The selection moves on to the next area once the dialog is closed.
  QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

bool PlanView::event(QEvent* e) {
  // Tab and Shift+Tab move the selection, never the keyboard focus.
  if (e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      // The key counts as handled even when no plan is shown; passed on to QWidget::event(), it
      // would move the focus.
      return true;
    }
  }
  return QWidget::event(e);
}

void PlanView::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      if (!planShown()) return;
      // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier, and both go backward.
      const bool backward = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
      select(NextArea(mode_, selectedArea(), backward));
      return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Enter is turned into a double-click on the top left pixel of the selected area, so it
      // takes the same path as the mouse: the plan check, the dialog, then the step to the next
      // area.
      const QPointF corner = areaPixels(selectedArea()).topLeft();
      QCoreApplication::postEvent(
          this, new QMouseEvent(QEvent::MouseButtonDblClick, corner, mapToGlobal(corner),
                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      return;
    }
    default:
      // An ignored key is offered to the parent widget.
      e->ignore();
  }
}

}  // namespace halv::viewer
