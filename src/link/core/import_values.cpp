/*
 * Converts the plan's texts, money and dates into the forms the imports store. Text is changed in
 * place, money becomes whole cents with one reserved value for invalid input, and date arithmetic
 * goes from the practice system's integer to a calendar day and back.
 */
#include "link/core/import_values.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "common/text.h"
#include "practice/kvr.h"

namespace halv::link {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Title case over any run of characters.
void titleCase(char* begin, char* end) {
  // A single capital anywhere leaves the whole text alone: "delta dental" becomes "Delta Dental",
  // but "delta Dental" stays as it is.
  for (char* p = begin; p != end; ++p)
    if (isUpper(*p)) return;
  bool word_start = true;
  for (char* p = begin; p != end; ++p) {
    if (word_start && isLower(*p)) *p = static_cast<char>(*p - 'a' + 'A');
    word_start = *p == ' ';
  }
}

}  // namespace

void TrimRight(char* text) {
  if (!text) return;
  text[TrimTrailingBlanks(text).size()] = '\0';
}

void TrimLeft(char* text) {
  if (!text) return;
  const std::size_t length = std::strlen(text);
  const std::size_t skip = length - TrimLeadingBlanks(text).size();
  // The ranges overlap, hence memmove; the extra byte brings the terminating zero along.
  if (skip > 0) std::memmove(text, text + skip, length - skip + 1);
}

void TrimRight(std::string& text) { text.resize(TrimTrailingBlanks(text).size()); }

void TrimLeft(std::string& text) { text.erase(0, text.size() - TrimLeadingBlanks(text).size()); }

void TitleCase(char* text) {
  if (text) titleCase(text, text + std::strlen(text));
}

void TitleCase(std::string& text) { titleCase(text.data(), text.data() + text.size()); }

std::int32_t MoneyToCents(const char* text) {
  const std::string_view in = text ? text : "";
  if (in.empty()) return 0;
  if (in.size() >= 20) return kInvalidMoney;
  std::string s;
  for (char c : in) {
    if (c != ',' && c != ' ' && c != '$') s += c;
  }
  const std::size_t first = !s.empty() && s[0] == '-' ? 1 : 0;
  int dots = 0;
  for (std::size_t i = first; i < s.size(); ++i) {
    if (s[i] == '.')
      ++dots;
    else if (!isDigit(s[i]))
      return kInvalidMoney;
  }
  // A second "." makes no amount (it would otherwise be read as digits of the cents).
  if (dots > 1) return kInvalidMoney;
  std::size_t dot = s.find('.');
  if (dot == std::string::npos) {
    dot = s.size();
    s += ".00";
  } else if (s.size() - dot - 1 > 2) {
    // Extra decimals are cut, not rounded: "12.345" has its dot at 2 and is resized to 5
    // characters, "12.34", giving 1234.
    s.resize(dot + 3);
  } else {
    s.append(2 - (s.size() - dot - 1), '0');
  }
  // Eleven characters are ten digits and the dot, or a sign, nine digits and the dot.
  if (s.size() > 11) return kInvalidMoney;
  s.erase(dot, 1);
  // Both texts have ten characters, so comparing them as text orders them as numbers; a leading
  // "-" sorts below "2" and passes, having only nine digits behind it.
  if (s.size() == 10 && s > "2147483647") return kInvalidMoney;
  long long cents = 0;
  for (std::size_t i = first; i < s.size(); ++i) cents = cents * 10 + (s[i] - '0');
  return static_cast<std::int32_t>(first ? -cents : cents);
}

std::int32_t Today() { return practice::KVR_SysDate(); }

std::int32_t DaysBefore(std::int32_t date, int days) {
  std::int16_t y = 0, m = 0, d = 0;
  practice::KVR_DateOut(date, y, m, d);
  if (y == 0) return 0;
  using namespace std::chrono;
  const sys_days day =
      sys_days{year{y} / month{static_cast<unsigned>(m)} / static_cast<unsigned>(d)};
  const year_month_day result{day - std::chrono::days{days}};
  const int ry = static_cast<int>(result.year());
  // Checked before the year is narrowed to 16 bits for KVR_DateIn.
  if (ry < 1 || ry > 9999) return 0;
  return practice::KVR_DateIn(static_cast<std::int16_t>(ry),
                              static_cast<std::int16_t>(static_cast<unsigned>(result.month())),
                              static_cast<std::int16_t>(static_cast<unsigned>(result.day())));
}

}  // namespace halv::link
