// The painted plan display of the main window: the detail areas of the mode, their labels
// and values, the highlighted area, and the selection by mouse and keys.
//
// Layout units (see viewer/core/plan_display.h) become pixels through two scales measured
// from the fonts: vertically the row height over 13, horizontally at least that and enough
// for every label to fit its box. So the layout holds with any font and resolution.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "viewer/core/plan_display.h"

namespace halv::viewer {

class PlanView : public QWidget {
 public:
  explicit PlanView(QWidget* parent = nullptr);

  // Which plan the view shows; the current plans of the program are read when painting.
  void setMode(ViewerMode mode);
  ViewerMode mode() const { return mode_; }
  // Recomputes the area rectangles of the mode (command 32799).
  void layoutAreas();
  // True when a plan of the mode is shown.
  bool planShown() const;

  int selectedArea() const { return selected_[index()]; }
  int previousArea() const { return previous_[index()]; }
  // After a load or clear: selected and previous area of the mode back to 0.
  void resetSelection();

  // Opens the detail dialog of an area (modally); set by the main window.
  std::function<void(int area)> openDetail;
  // Told the pixel rectangle of an area that became selected (by click, key or reset), so
  // that what holds the view can bring it into sight; set by the main window.
  std::function<void(const QRect& area)> areaSelected;

  // What the last paint drew, for checks: each text with its pixel box, flags and font.
  struct PaintedText {
    QRect box;
    int flags = 0;
    bool label_font = false;
    QString text;
  };
  const std::vector<PaintedText>& lastPaintedTexts() const { return painted_; }
  const std::vector<int>& lastPaintedLines() const { return painted_lines_; }
  QRect lastHighlight() const { return painted_highlight_; }

  // Pixel geometry of layout units.
  QRect toPixels(const LayoutRect& r) const;
  QPoint toPixels(int x, int y) const;
  int rowHeight() const { return row_height_; }
  QRect areaPixels(int area) const { return toPixels(areas_[area]); }

  const QFont& labelFont() const { return label_font_; }
  const QFont& valueFont() const { return value_font_; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  int index() const { return mode_ == ViewerMode::Insurance ? 1 : 0; }
  int layoutX(int px) const;
  int layoutY(int py) const;
  int areaAt(QPoint pixel) const;
  void select(int area);
  void measure();

  ViewerMode mode_ = ViewerMode::Insurance;
  std::array<LayoutRect, kMaxAreas> areas_{};
  int selected_[2] = {0, 0};
  int previous_[2] = {0, 0};
  QFont label_font_, value_font_;
  int row_height_ = kLayoutRowHeight;
  int char_width_ = 0;
  double scale_x_ = 1.0, scale_y_ = 1.0;
  std::vector<PaintedText> painted_;
  std::vector<int> painted_lines_;
  QRect painted_highlight_;
};

}  // namespace halv::viewer
