// A printed report page without Qt: the page metrics with the two 1/32-inch position grids,
// and the page's content as drawing items in the printer's device units (dots, origin at the
// top left corner of the printable area). The report builders (report_insurance.h,
// report_managed_care.h) fill a page; the print engine (app/report_printer.h) measures the
// fonts, asks for the page and paints it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halv::viewer {

// The printer's page, read when a job starts: resolution in dots per inch and the size of
// the printable area in dots.
struct PageMetrics {
  int dpi_x = 0;
  int dpi_y = 0;
  int width = 0;   // printable width, W
  int height = 0;  // printable height, H
};

// Positions every 1/32 inch: X(i) = trunc(dpi_x * i / 32) for i = 0..287 (0 to 8 31/32
// inches), Y(j) = trunc(dpi_y * j / 32) for j = 0..383 (to 11 31/32 inches).
inline constexpr int kGridColumns = 288;
inline constexpr int kGridRows = 384;

// What every report layout is built from: the page and L, the line height (the height of
// "W" in report font 1).
struct ReportMetrics {
  PageMetrics page;
  int line = 0;

  int X(int i) const { return static_cast<int>(std::int64_t{page.dpi_x} * i / 32); }
  int Y(int j) const { return static_cast<int>(std::int64_t{page.dpi_y} * j / 32); }
  int L() const { return line; }
  int W() const { return page.width; }
  int H() const { return page.height; }
  int M() const { return page.width / 2; }
};

// The twelve report font slots the reports use.
enum ReportFont : int {
  kTitleFont = 0,       // report titles
  kLabelFont = 1,       // labels and section heads; its "W" gives the line height
  kSmallBoldFont = 2,   // column heads and small bold texts
  kValueFont = 4,       // field values
  kSmallValueFont = 5,  // small values, notes, footers
};
inline constexpr int kReportFontCount = 12;

// A rectangle as the printer takes it: right and bottom edges are outside it.
struct ReportRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  bool operator==(const ReportRect&) const = default;
};

enum class ReportAlign { Left = 0, Center = 1, Right = 2 };

enum class ReportTextKind {
  // The text-in-rectangle primitive: shortened from the right until it fits the width (a
  // final ":" is kept), then drawn with word break; what runs below the rectangle is cut.
  Fitted,
  // A text box: wrapped at word boundaries and cut at the box, never shortened.
  Box,
};

struct ReportText {
  int font = kLabelFont;
  ReportRect rect;
  ReportAlign align = ReportAlign::Left;
  ReportTextKind kind = ReportTextKind::Fitted;
  std::string text;
};

struct ReportLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const ReportLine&) const = default;
};

// One page: frames (rectangle outlines), lines and texts, painted in that order. An empty
// text draws nothing and is left out.
struct ReportPage {
  std::vector<ReportRect> frames;
  std::vector<ReportLine> lines;
  std::vector<ReportText> texts;

  void frame(ReportRect r) { frames.push_back(r); }
  void line(int x1, int y1, int x2, int y2) { lines.push_back({x1, y1, x2, y2}); }
  // A one-line text through the primitive.
  void text(int font, ReportRect rect, std::string value, ReportAlign align = ReportAlign::Left) {
    if (!value.empty())
      texts.push_back({font, rect, align, ReportTextKind::Fitted, std::move(value)});
  }
  // A wrapped text box.
  void box(int font, ReportRect rect, std::string value, ReportAlign align = ReportAlign::Left) {
    if (!value.empty()) texts.push_back({font, rect, align, ReportTextKind::Box, std::move(value)});
  }

  // The texts equal to `value`, in drawing order (for tests and checks).
  std::vector<const ReportText*> find(std::string_view value) const;
};

// Step 2 of the primitive: while the text is wider than `width` and not empty, a final ":"
// is first written over the character before it, then the last character is dropped. So
// "Administrator Phone:" narrows to "Administrator Phon:", "Administrator Pho:" ...
// `measure` gives the width of a text in the rectangle's units.
std::string ShortenToWidth(std::string text, int width,
                           const std::function<int(std::string_view)>& measure);

}  // namespace halv::viewer
