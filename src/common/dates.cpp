/*
 * Builds today's date as text in the user's own order. FormatTodayShortDate() turns the locale's
 * format into a picture and separator, offers them as defaults to the profile reads, and hands the
 * outcome to FormatShortDate(). The date itself comes through g_today, which SetTodayFunction()
 * can replace for the whole process.
 */
#include "common/dates.h"

#include <algorithm>
#include <cstring>

#include "common/settings.h"
#include "platform/locale.h"

namespace halv {
namespace {

CivilDate clockToday() {
  const platform::LocalDate today = platform::localToday();
  return {today.year, today.month, today.day};
}

// Never null, since SetTodayFunction() swaps nullptr for the clock; callers rely on that.
TodayFunction g_today = &clockToday;

// `value` as exactly `width` decimal digits, kept within range so the text never grows.
std::string digits(int value, int width) {
  int limit = width == 4 ? 9999 : 99;
  // Without the clamp a longer number would wrap the unsigned subtraction below. With width 2, 7
  // gives "07" and 123 gives "99".
  value = std::clamp(value, 0, limit);
  std::string s = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

TodayFunction SetTodayFunction(TodayFunction today) {
  TodayFunction previous = g_today;
  g_today = today ? today : &clockToday;
  return previous;
}

CivilDate CurrentDate() { return g_today(); }

// Only the order of first letters counts: 5 July 2009 with "dd.MM.yyyy" and "/" grows to
// "05/07/2009/" and then loses its last "/".
char* FormatShortDate(const CivilDate& date, const char* separator, const char* pattern,
                      char* out) {
  std::string sep = (separator && *separator) ? std::string(1, *separator) : std::string();
  std::string text;
  bool day = false, month = false, year = false;
  for (const char* p = pattern ? pattern : ""; *p; ++p) {
    if ((*p == 'd' || *p == 'D') && !day) {
      day = true;
      text += digits(date.day, 2) + sep;
    } else if ((*p == 'm' || *p == 'M') && !month) {
      month = true;
      text += digits(date.month, 2) + sep;
    } else if ((*p == 'y' || *p == 'Y') && !year) {
      year = true;
      text += digits(date.year, 4) + sep;
    }
  }
  if (!text.empty()) text.resize(text.size() - sep.size());  // the last separator
  // At most 2 + 1 + 2 + 1 + 4 characters: each letter is used once.
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// For example "%e. %B %Y" gives the picture "dd.  yyyy" and the separator ".", as %B adds nothing.
void PictureFromDateFormat(const char* format, std::string& picture, std::string& separator) {
  picture.clear();
  separator.clear();
  bool any_conversion = false;
  for (const char* p = format ? format : ""; *p; ++p) {
    if (*p != '%') {
      auto u = static_cast<unsigned char>(*p);
      if (u >= 0x80 || isAsciiLetter(*p)) continue;  // words and non-ASCII text mean nothing
      // Spaces and digits enter the picture but cannot become the separator.
      if (u > 0x20 && u < 0x7F && !(*p >= '0' && *p <= '9') && separator.empty()) separator = *p;
      if (u >= 0x20 && u < 0x7F) picture += *p;
      continue;
    }
    ++p;
    while (*p && std::strchr("-_0^#EO123456789", *p)) ++p;  // flags, width, modifiers
    const char* add = nullptr;
    char implied_separator = 0;
    switch (*p) {
      case 'd':
      case 'e':
        add = "dd";
        break;
      case 'm':
        add = "MM";
        break;
      case 'y':
        add = "yy";
        break;
      case 'Y':
        add = "yyyy";
        break;
      case 'D':
        add = "MM/dd/yy";
        // The slashes sit inside one conversion, so the literal branch above never sees them.
        implied_separator = '/';
        break;
      case 'F':
        add = "yyyy-MM-dd";
        implied_separator = '-';
        break;
      case '\0':
        --p;  // a "%" at the very end: stop at the terminator
        break;
      default:
        break;  // weekday names, "%%" and the like add nothing
    }
    if (add) {
      any_conversion = true;
      picture += add;
      if (implied_separator && separator.empty()) separator = implied_separator;
    }
  }
  // Leftover punctuation is no picture; emptied, it lets the caller fall back to "m/d/y". The
  // separator stays.
  if (!any_conversion) picture.clear();
}

void LocaleShortDate(std::string& picture, std::string& separator) {
  picture.clear();
  separator.clear();
  const std::string format = platform::localeShortDateFormat();
  if (!format.empty()) PictureFromDateFormat(format.c_str(), picture, separator);
}

char* FormatTodayShortDate(char* out) {
  std::string locale_picture, locale_separator;
  LocaleShortDate(locale_picture, locale_separator);
  // Buffer sizes as the profile reads give them: one separator character, a 10-character
  // picture.
  char separator[2];
  // The locale is only the default, so a key in win.ini wins. An empty "sDate=" line also counts
  // as found and joins the parts: 07052009.
  ReadProfileString("intl", "sDate", locale_separator.empty() ? "/" : locale_separator.c_str(),
                    separator, sizeof separator, "win.ini");
  char pattern[11];
  ReadProfileString("intl", "sShortDate", locale_picture.empty() ? "m/d/y" : locale_picture.c_str(),
                    pattern, sizeof pattern, "win.ini");
  return FormatShortDate(g_today(), separator, pattern, out);
}

}  // namespace halv
