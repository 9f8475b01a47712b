// A list box with tab stops given in dialog units, as the viewer's lists lay out their
// tab-separated lines, a heading strip placed at the same positions, and the list sink
// that fills it.
#pragma once

#include <QFont>
#include <QListWidget>
#include <QString>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "viewer/app/dialog_support.h"
#include "viewer/core/list_sink.h"

namespace halv::viewer {

// Horizontal dialog units in pixels for a dialog font: a quarter of its average character
// width over the letters A-Z and a-z per unit.
int DialogUnitsToPixels(const QFont& font, int units);

class TabbedList : public QListWidget {
 public:
  // Pixels between an item's edges and its text, on both sides.
  static constexpr int kTextMargin = 2;

  explicit TabbedList(QWidget* parent = nullptr);
  // Tab stops in dialog units of the list's font.
  void setTabStops(std::span<const int> units);
  const QList<qreal>& tabStopPixels() const { return stops_; }
  // Fixes the list's width so that `pixels` of lines stay visible beside the vertical scroll
  // bar and inside the frame: the width a list box's resource gives is that of its lines.
  void setVisibleWidth(int pixels);

 private:
  QList<qreal> stops_;
};

// Headings at x positions in dialog units; a heading wraps into its column when it is
// wider than the space to the next heading.
struct Heading {
  int units;
  QString text;
};
QWidget* MakeHeadingStrip(const std::vector<Heading>& headings, int width, QWidget* parent);

// Fills a list widget: emptied with redrawing off and the wait cursor on while it fills.
class ListWidgetSink : public ListSink {
 public:
  explicit ListWidgetSink(QListWidget& list) : list_(list) {}
  void begin() override;
  AddLineResult add(const std::string& line) override;
  void end() override;

 private:
  QListWidget& list_;
  std::optional<WaitCursor> wait_;
};

}  // namespace halv::viewer
