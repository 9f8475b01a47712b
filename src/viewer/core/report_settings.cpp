/*
 * Turns the print engine's text settings into values it can use: font strings become a face with
 * sizes in printer dots, printer strings a device, driver and port. Font text comes from
 * ReadReportFontSetting, with kFontDefaults behind it, and goes to ParseReportFont together with
 * the page's resolution. ReadPrinterSelection passes its text through ParsePrinterValue, and
 * PdfJobPath turns the port of a PDF driver into a file path. Bad font text still gives a complete
 * font, while a bad printer value gives no choice.
 */
#include "viewer/core/report_settings.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/settings.h"
#include "platform/paths.h"

namespace halv::viewer {

namespace {

// The position is the slot number, so the order must stay. Slots 0 to 10 use the point form, slot
// 11 the pitch form, whose weight is the fourth field.
constexpr std::array<std::string_view, kReportFontCount> kFontDefaults{
    "*Arial,17,700,0,0,TRUE,FALSE",         // 0 titles
    "*Arial,10,700,0,0,TRUE,FALSE",         // 1 labels, section heads; the line height
    "*Arial,8,700,0,0,TRUE,FALSE",          // 2 column heads, small bold texts
    "*Arial,9,700,0,0,TRUE,FALSE",          // 3
    "*Arial,9,400,0,0,FALSE,FALSE",         // 4 field values
    "*Arial,8,400,0,0,FALSE,FALSE",         // 5 small values, notes, footers
    "*Arial,6,400,0,0,FALSE,FALSE",         // 6
    "*Arial,9,400,0,0,FALSE,FALSE",         // 7
    "*Arial,9,400,0,0,FALSE,FALSE",         // 8
    "*Courier New,11,400,0,0,FALSE,FALSE",  // 9
    "*Courier New,9,400,0,0,FALSE,FALSE",   // 10
    "Courier New,12,66,600",                // 11
};

// For a font value that is empty as a whole; kEmptyFace serves a value whose face field alone is
// empty.
constexpr std::string_view kEmptyValueFace = "Courier New";
constexpr int kEmptyValuePoints = 12;
constexpr std::string_view kEmptyFace = "Arial";
constexpr int kNormalWeight = 400;
constexpr int kMaxWeight = 1000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> SplitFields(std::string_view value) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = value.find(',');
    // Pushed before the end test, so the text after the last comma counts too. An empty value
    // gives one empty field, and "a,,b" gives three.
    fields.push_back(value.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    value.remove_prefix(comma + 1);
  }
}

// A missing field reads as an empty one, which ReadInt turns into 0 and Weight into 400.
std::string_view FieldAt(const std::vector<std::string_view>& fields, std::size_t i) {
  return i < fields.size() ? fields[i] : std::string_view{};
}

// An integer as far as it is one: blanks, a sign, digits; anything else ends it. Kept within
// the int range, so a garbage setting never overflows.
int ReadInt(std::string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Clamping after each digit keeps the next multiplication far inside 64 bits. The lowest
    // result is -INT_MAX, so a caller can negate it without overflow.
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

// A decimal number as far as it is one ("12", "12.5"); 0 for garbage. Independent of the
// process locale's decimal point.
double ReadDecimal(std::string_view s) {
  s = Trim(s);
  // from_chars accepts a leading "-" but no "+".
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  return value;
}

std::string FaceName(std::string_view face) {
  face = Trim(face);
  if (face.empty()) face = kEmptyFace;
  return std::string(face.substr(0, kReportFaceLength));
}

int Weight(std::string_view field) {
  const int weight = ReadInt(field);
  if (weight <= 0) return kNormalWeight;
  return weight > kMaxWeight ? kMaxWeight : weight;
}

// Backslashes are changed first, so that the absolute path test and the search for "/" in
// PdfJobPath see one form. An empty port stays empty and does not become the home folder.
std::string NormalisedPath(std::string_view port) {
  std::string path(port);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (!path.empty() && !platform::isAbsolutePath(path))
    path = platform::joinPath(platform::kelvoraHome(), path);
  return path;
}

}  // namespace

std::string_view ReportFontDefault(int slot) {
  return slot >= 0 && slot < kReportFontCount ? kFontDefaults[static_cast<std::size_t>(slot)]
                                              : std::string_view{};
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = std::int64_t{a} * b;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t n = product < 0 ? -product : product;
  // Widened before the sign changes, because -INT_MIN does not fit an int.
  const std::int64_t d = c < 0 ? -std::int64_t{c} : c;
  // Rounding works on magnitudes, so both signs round alike: 9 * 300 / 72 is 37.5 and gives 38,
  // and -9 gives -38.
  std::int64_t q = (n + d / 2) / d;
  if (q > INT_MAX) q = INT_MAX;
  return static_cast<int>(negative ? -q : q);
}

ReportFontSpec ParseReportFont(std::string_view value, const PageMetrics& page) {
  ReportFontSpec spec;
  if (value.empty()) {
    spec.face = kEmptyValueFace;
    spec.height = -MulDiv(kEmptyValuePoints, page.dpi_y, 72);
    return spec;
  }
  if (value.front() == '*') {
    // Without the "*", field 0 is the face. "*Arial,10,700" at 300 dpi gives height -42, from
    // 41.67 rounded.
    const auto fields = SplitFields(value.substr(1));
    spec.face = FaceName(FieldAt(fields, 0));
    spec.height = -MulDiv(ReadInt(FieldAt(fields, 1)), page.dpi_y, 72);
    spec.weight = Weight(FieldAt(fields, 2));
    return spec;
  }
  const auto fields = SplitFields(value);
  spec.face = FaceName(FieldAt(fields, 0));
  double cpi = ReadDecimal(FieldAt(fields, 1));
  // With cpi at least 1 the division cannot meet zero, and the width stays at or below dpi_x + 1.
  if (!(cpi >= 1)) cpi = 1;  // also NaN
  // 12 characters per inch at 600 dpi give 600 / 12 + 1 = 51 dots. The height stays 0, the font's
  // own.
  spec.width = static_cast<int>(page.dpi_x / cpi) + 1;
  spec.weight = Weight(FieldAt(fields, 3));
  return spec;
}

std::string ReadReportFontSetting(int slot) {
  // Just large enough for any int: "Font", up to 11 characters of number and the final NUL.
  char key[16];
  std::snprintf(key, sizeof key, "Font%i", slot);
  const std::string fallback(ReportFontDefault(slot));
  char buffer[256] = {};
  ReadProfileString("REPORT", key, fallback.c_str(), buffer, sizeof buffer, "KELVORA.INI");
  return buffer;
}

std::optional<PrinterChoice> ParsePrinterValue(std::string_view value) {
  const std::size_t first = value.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = value.find(',', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  PrinterChoice choice{std::string(Trim(value.substr(0, first))),
                       std::string(Trim(value.substr(first + 1, second - first - 1))),
                       std::string(Trim(value.substr(second + 1)))};
  if (choice.device.empty() || choice.driver.empty() || choice.port.empty()) return std::nullopt;
  return choice;
}

PrinterSelection ReadPrinterSelection() {
  // Room for a full path as the port of a PDF printer: a cut path would write elsewhere.
  std::vector<char> buffer(4096, '\0');
  // A value found here ends the search even when it does not parse: the source is then Setting
  // with no choice, and win.ini is not asked.
  if (ReadSetting("Report", "Printer", "", buffer.data(), buffer.size(), "KELVORA.INI") > 0) {
    return {PrinterSource::Setting, ParsePrinterValue(buffer.data())};
  }
  if (ReadProfileString("windows", "device", "", buffer.data(), buffer.size(), "win.ini") > 0) {
    return {PrinterSource::WinIni, ParsePrinterValue(buffer.data())};
  }
  return {PrinterSource::SystemDefault, std::nullopt};
}

bool IsPdfDriver(const PrinterChoice& choice) {
  return platform::equalsIgnoringCase(choice.driver, "PDF");
}

std::string PdfJobPath(std::string_view port, int job) {
  std::string path = NormalisedPath(port);
  if (job <= 1) return path;
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  // A dot counts only after the first character of the file name. For job 2, "/a.b/report" becomes
  // "/a.b/report-2", because its only dot belongs to the folder.
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name)
    dot = path.size();  // no extension (".pdf" alone is a name)
  return path.substr(0, dot) + "-" + std::to_string(job) + path.substr(dot);
}

}  // namespace halv::viewer
