// What the main window paints: the detail areas and, for each mode, every label and value
// with its font, box, alignment and flow. Coordinates are layout units: the window's client
// pixels for a row height of 13 (the first row at y = 33, the areas' fixed boundaries).
// The window scales them by its measured font; nothing here knows about pixels on a screen.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/core/commands.h"

namespace halv::viewer {

inline constexpr int kLayoutRowHeight = 13;
inline constexpr int kLayoutClientWidth = 590;   // client area of the 598-unit-wide window
inline constexpr int kLayoutClientBottom = 521;  // last row of the last area
inline constexpr int kLayoutFirstRow = 33;       // first painted row, below the toolbar

// A rectangle with inclusive edges, as the area tests use it.
struct LayoutRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool operator==(const LayoutRect&) const = default;
};

inline constexpr int kMaxAreas = 7;
// 7 areas in insurance mode (0..6), 6 in managed care (0..5).
int AreaCount(ViewerMode mode);
// The area rectangles of a mode across the client width: area 0 from y = 33, area m ending
// at 152 + 55m and m+1 starting below it; insurance area 5 ends at 412 and area 6 spans
// 413..521; managed-care area 5 ends at 521 and area 6 is empty (521..521).
std::array<LayoutRect, kMaxAreas> AreaRects(ViewerMode mode, int client_width = kLayoutClientWidth);
// The first area (tested in order 0..6, edges inclusive) that contains the point; -1 if none.
int AreaAt(const std::array<LayoutRect, kMaxAreas>& areas, int x, int y);
// The area Tab (forward) or Shift+Tab selects after `area`, wrapping around.
int NextArea(ViewerMode mode, int area, bool backward);

enum class TextFont { Label, Value };  // label weight 600, value weight 400
enum class TextAlign { Left, Right };
enum class TextFlow {
  Unclipped,  // one line from the box's left (or right) edge, free to run past the box
  Clipped,    // one line, cut at the box
  WordWrap,   // wrapped at word boundaries, cut at the box
};

// One text the paint code draws. `box` holds the row: top is the row's y, bottom the last
// pixel row of the text (several rows for wrapped texts).
struct DisplayText {
  TextFont font = TextFont::Label;
  TextAlign align = TextAlign::Left;
  TextFlow flow = TextFlow::Unclipped;
  LayoutRect box;
  std::string text;
};

struct DisplayModel {
  std::vector<DisplayText> texts;
  std::vector<int> line_ys;  // horizontal lines across the client at these y
};

// Everything painted in insurance mode: the labels always, the values only when the plan is
// shown. `client_width` is the right edge for texts that run to it.
DisplayModel InsuranceDisplay(const plan::InsurancePlan& plan,
                              int client_width = kLayoutClientWidth);
DisplayModel ManagedCareDisplay(const plan::ManagedCarePlan& plan,
                                int client_width = kLayoutClientWidth);

// Pieces shared with the detail views and the reports.
// Insurance city line: city (15), blank, state (2), three blanks, ZIP (5), blanks kept.
std::string InsuranceCityLine(std::string_view city, std::string_view state, std::string_view zip);
// "(" area code ")" number.
std::string PhoneText(std::string_view area_code, std::string_view number);
// Benefit texts of the positions joined with "," (empty ones too).
std::string JoinedBenefits(const plan::InsurancePlan& plan, std::initializer_list<int> positions);
// Managed-care party city line: city without trailing blanks, ", ", state, three blanks,
// ZIP, and the trailing blanks of the whole removed.
std::string PartyCityLine(const plan::AdministratorRecord& party);
// Plan-code texts joined with a separator, or the first alone when it is exactly "NC".
std::string NcJoined(const plan::ManagedCarePlan& plan, std::initializer_list<int> positions,
                     std::string_view separator);
// The managed-care notes: texts 40..48 each followed by `line_break` when not empty, then 49.
std::string ManagedCareNotes(const plan::ManagedCarePlan& plan, std::string_view line_break);

}  // namespace halv::viewer
