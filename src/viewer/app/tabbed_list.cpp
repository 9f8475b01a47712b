/*
 * Lays out tab-separated lines in columns and puts headings above them at the same positions.
 * DialogUnitsToPixels turns units into pixels for both the list's stops and the heading strip, and
 * the delegate paints each item with the stops the list holds. ListWidgetSink fills a list between
 * begin and end, with redrawing off in between.
 */
#include "viewer/app/tabbed_list.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <cmath>

#include "viewer/app/qt_text.h"

namespace halv::viewer {

namespace {

// Draws an item's text with the list's tab stops.
class TabStopDelegate : public QStyledItemDelegate {
 public:
  // Keeps a reference to the list's own stops, so later changes by setTabStops show at the next
  // paint.
  TabStopDelegate(const QList<qreal>& stops, QObject* parent)
      : QStyledItemDelegate(parent), stops_(stops) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // With the text removed, the style draws just the background, selection and focus; the text
    // follows below with the tab stops, which the style would not apply.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QTextOption layout;
    layout.setTabArray(stops_);
    layout.setWrapMode(QTextOption::NoWrap);
    layout.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                         : QPalette::Text));
    // Keeps a line wider than the list from painting outside its item.
    painter->setClipRect(opt.rect);
    const int margin = TabbedList::kTextMargin;
    painter->drawText(QRectF(opt.rect.adjusted(margin, 0, -margin, 0)), text, layout);
    painter->restore();
  }

 private:
  const QList<qreal>& stops_;
};

}  // namespace

int DialogUnitsToPixels(const QFont& font, int units) {
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const qreal average = QFontMetricsF(font).horizontalAdvance(kLetters) / kLetters.size();
  // Rounded once at the end: 137 units at an average width of 7 pixels give 239.75, so 240.
  return static_cast<int>(std::lround(units * average / 4));
}

TabbedList::TabbedList(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new TabStopDelegate(stops_, this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformItemSizes(true);
}

void TabbedList::setTabStops(std::span<const int> units) {
  stops_.clear();
  // Converted with the font of this moment; after a font change the stops must be set again.
  for (int u : units) stops_.append(DialogUnitsToPixels(font(), u));
  viewport()->update();
}

void TabbedList::setVisibleWidth(int pixels) {
  // Room for the scroll bar is reserved even while it is hidden, so the columns keep their width
  // when it appears.
  int beside = verticalScrollBar()->sizeHint().width();
  // Some styles frame only the contents and leave a gap before the scroll bar, which has to be
  // counted too.
  if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this)) {
    beside += style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, this);
  }
  setFixedWidth(pixels + 2 * frameWidth() + beside);
}

QWidget* MakeHeadingStrip(const std::vector<Heading>& headings, int width, QWidget* parent) {
  auto* strip = new QWidget(parent);
  int height = 0;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    // The margin is added because the list's stops count from the text's left edge, not the
    // item's. The positions match the list only if both fonts have the same average width.
    const int x = DialogUnitsToPixels(strip->font(), headings[i].units) + TabbedList::kTextMargin;
    const int next =
        i + 1 < headings.size()
            ? DialogUnitsToPixels(strip->font(), headings[i + 1].units) + TabbedList::kTextMargin
            : width;
    auto* label = new QLabel(headings[i].text, strip);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // At 8 pixels average, headings at 137 and 260 units start at 276 and 522, giving 522 - 276 -
    // 2 = 244. The minimum of 10 prevents a negative width.
    label->setFixedWidth(std::max(next - x - 2, 10));
    label->adjustSize();
    height = std::max(height, label->height());
    label->move(x, 0);
  }
  // The tallest heading is known only after the first loop. Equal heights make the bottom-aligned
  // texts end on one line.
  for (QObject* child : strip->children()) {
    if (auto* label = qobject_cast<QLabel*>(child)) label->setFixedHeight(height);
  }
  strip->setFixedSize(width, height);
  return strip;
}

void ListWidgetSink::begin() {
  list_.setUpdatesEnabled(false);
  list_.clear();
  wait_.emplace();
}

AddLineResult ListWidgetSink::add(const std::string& line) {
  list_.addItem(ToQt(line));
  return AddLineResult::Added;
}

void ListWidgetSink::end() {
  // Must follow each begin, or the list stays frozen and the wait cursor stays on.
  list_.setUpdatesEnabled(true);
  list_.viewport()->update();
  wait_.reset();
}

}  // namespace halv::viewer
