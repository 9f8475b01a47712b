// The print engine's settings, without Qt: the twelve report fonts ("Font0".."Font11" of
// section "REPORT" in "KELVORA.INI") and the printer ("Printer" of section "Report", else
// "device" of section "windows" in win.ini, else the system's default printer).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "viewer/core/report_page.h"

namespace halv::viewer {

// ---- Fonts

// A report font as the printer is asked for it. `height` < 0: the character height (the em
// size) in dots; > 0: the cell height in dots; 0: the font's own height. `width` > 0: the
// average character width in dots; 0: the face's own proportions. `weight` 1..1000.
// Italic, underline and strike-out are always off.
struct ReportFontSpec {
  std::string face;
  int height = 0;
  int width = 0;
  int weight = 400;
  bool operator==(const ReportFontSpec&) const = default;
};

inline constexpr std::size_t kReportFaceLength = 31;

// The default value of slot 0..11 ("*Arial,17,700,0,0,TRUE,FALSE" for the titles ...).
std::string_view ReportFontDefault(int slot);

// A setting value in one of its two forms:
// - point form, "*" first: face (the rest of the first field), point size, weight, and four
//   fields that are read and ignored. Height = -MulDiv(points, dpi_y, 72), width 0.
// - pitch form: face, characters per inch, lines per inch, weight. Both numbers are decimal
//   numbers raised to 1 when below 1; width = trunc(dpi_x / cpi) + 1, height 0.
// An empty value is "Courier New" at 12 points, weight 400. Numbers read as far as they are
// numbers (garbage reads as 0); a missing or 0 weight is 400; the face is cut to 31
// characters, and an empty face is "Arial".
ReportFontSpec ParseReportFont(std::string_view value, const PageMetrics& page);

// The value of "Font<slot>" in section "REPORT" of "KELVORA.INI" (read from the file alone,
// not through the registry), its default when the key is absent, "" when it is empty.
std::string ReadReportFontSetting(int slot);

// Win32 MulDiv: a * b / c rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// ---- Printer

// "device,driver,port": the first two fields up to their commas, the port the rest (so a
// path with commas stays whole), each without blanks around it.
struct PrinterChoice {
  std::string device, driver, port;
  bool operator==(const PrinterChoice&) const = default;
};

// None when the value has fewer than three fields or a field is empty.
std::optional<PrinterChoice> ParsePrinterValue(std::string_view value);

enum class PrinterSource {
  Setting,        // "Printer" of section "Report" (registry first, then "KELVORA.INI")
  WinIni,         // "device" of section "windows" in win.ini
  SystemDefault,  // both empty: the system's default printer
};
struct PrinterSelection {
  PrinterSource source = PrinterSource::SystemDefault;
  std::optional<PrinterChoice>
      choice;  // none for SystemDefault, and for a value that names no printer
};

// Reads the printer for one print job; nothing is cached.
PrinterSelection ReadPrinterSelection();

// Driver "PDF" (any case): the job is written as a PDF file to the path given as port.
bool IsPdfDriver(const PrinterChoice& choice);

// The file of job `job` (1, 2, ...) of one print to a PDF port: job 1 writes the port path
// itself, job k the path with "-k" before its extension ("report.pdf", "report-2.pdf"). "\"
// counts as "/", and a relative path lies in KELVORA_HOME (never the current directory).
std::string PdfJobPath(std::string_view port, int job);

}  // namespace halv::viewer
