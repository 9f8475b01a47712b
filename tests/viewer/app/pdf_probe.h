// Reads printed PDF files back with poppler's tools: the words with their boxes in points
// (pdftotext -bbox), the fonts (pdffonts), the page count and title (pdfinfo).
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace halv::viewer::test {

struct PdfWord {
  int page = 0;  // from 1
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
};

inline std::string RunTool(const char* program, const QStringList& arguments) {
  QProcess tool;
  tool.start(QString::fromLatin1(program), arguments);
  if (!tool.waitForFinished(60000)) return {};
  return tool.readAllStandardOutput().toStdString();
}

inline std::string Unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                          {"&quot;", "\""}, {"&apos;", "'"},
                                                          {"&#39;", "'"},   {"&amp;", "&"}};
  for (auto [entity, c] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), c);
    }
  }
  return text;
}

inline std::vector<PdfWord> PdfWords(const std::string& path) {
  const std::string xhtml = RunTool(
      "pdftotext", {QStringLiteral("-bbox"), QString::fromStdString(path), QStringLiteral("-")});
  static const std::regex word_pattern(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">(.*)</word>)re");
  std::vector<PdfWord> words;
  int page = 0;
  std::istringstream lines(xhtml);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word_pattern)) {
      words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                       Unescape(m[5])});
    }
  }
  return words;
}

// The font names pdffonts lists (subset prefixes "ABCDEF+" removed).
inline std::vector<std::string> PdfFonts(const std::string& path) {
  std::istringstream lines(RunTool("pdffonts", {QString::fromStdString(path)}));
  std::vector<std::string> fonts;
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    if (n < 2 || line.empty()) continue;  // heading and rule
    std::string name = line.substr(0, line.find(' '));
    if (name.size() > 7 && name[6] == '+') name = name.substr(7);
    fonts.push_back(name);
  }
  return fonts;
}

// A field of pdfinfo ("Pages", "Title"); empty when the file is no PDF.
inline std::string PdfInfo(const std::string& path, const std::string& field) {
  std::istringstream lines(RunTool("pdfinfo", {QString::fromStdString(path)}));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      std::string value = line.substr(field.size() + 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  }
  return {};
}

inline int PdfPages(const std::string& path) {
  const std::string pages = PdfInfo(path, "Pages");
  return pages.empty() ? 0 : std::stoi(pages);
}

// Dots of our PDF pages (600 per inch, origin a quarter inch in) as points from the page's
// top left corner.
inline double DotsToPoints(int dots) { return 18.0 + dots * 72.0 / 600.0; }

// The words of the given text at (x, y) in points, within a point; nullptr when there is none.
inline const PdfWord* WordAt(const std::vector<PdfWord>& words, const std::string& text, double x,
                             double y, int page = 1) {
  for (const PdfWord& w : words) {
    if (w.page == page && w.text == text && std::abs(w.x_min - x) <= 1.0 &&
        std::abs(w.y_min - y) <= 1.0)
      return &w;
  }
  return nullptr;
}

// The words on the line whose top is at y (within a point), left to right.
inline std::vector<PdfWord> LineAt(const std::vector<PdfWord>& words, double y, int page = 1) {
  std::vector<PdfWord> line;
  for (const PdfWord& w : words) {
    if (w.page == page && std::abs(w.y_min - y) <= 1.0) line.push_back(w);
  }
  std::sort(line.begin(), line.end(),
            [](const PdfWord& a, const PdfWord& b) { return a.x_min < b.x_min; });
  return line;
}

}  // namespace halv::viewer::test
