#include "common/dates.h"

#include <gtest/gtest.h>

#include <cstring>

#include "settings_env.h"
#include "testsupport.h"

using halv::CivilDate;
using halv::FormatShortDate;
using halv::FormatTodayShortDate;
using halv::PictureFromDateFormat;
using halv::test::SettingsWorld;
using halv::test::writeFile;

namespace {

CivilDate may7th2009() { return {2009, 5, 7}; }

// Installs a fixed "today" for one test.
class FixedToday {
 public:
  FixedToday() : previous_(halv::SetTodayFunction(&may7th2009)) {}
  ~FixedToday() { halv::SetTodayFunction(previous_); }

 private:
  halv::TodayFunction previous_;
};

std::string format(const CivilDate& date, const char* separator, const char* pattern) {
  char out[halv::kShortDateBufferSize + 1];
  std::memset(out, '#', sizeof out);
  FormatShortDate(date, separator, pattern, out);
  EXPECT_EQ(out[halv::kShortDateBufferSize], '#');  // never beyond the buffer
  return out;
}

TEST(Dates, PictureWalk) {
  const CivilDate d{2009, 5, 7};
  struct Case {
    const char *separator, *pattern, *expected;
  } cases[] = {
      {"/", "M/d/yyyy", "05/07/2009"},
      {".", "dd.MM.yyyy", "07.05.2009"},
      {"/", "yy/MM/dd", "2009/05/07"},  // the year is always four digits
      {"/", "m/d/y", "05/07/2009"},
      {"-", "d/M", "07-05"},  // no "y": day and month only
      {"/", "abc", ""},       // none of the letters
      {"/", "", ""},
      {"/", nullptr, ""},
      {"/", "ddMMddyyMM", "07/05/2009"},  // later repeats add nothing
      {"", "M/d/yyyy", "05072009"},       // an empty separator removes nothing else
      {nullptr, "M/d/yyyy", "05072009"},
      {"::", "d/M", "07:05"},  // only the first character counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(format(d, c.separator, c.pattern), c.expected) << (c.pattern ? c.pattern : "null");
  // Out-of-range parts keep their width, so the text always fits.
  EXPECT_EQ(format({123456, 120, -3}, "/", "dMy"), "00/99/9999");
}

TEST(Dates, PictureFromLocaleFormat) {
  struct Case {
    const char *format, *picture, *separator;
  } cases[] = {
      {"%m/%d/%y", "MM/dd/yy", "/"},
      {"%d.%m.%Y", "dd.MM.yyyy", "."},
      {"%Y-%m-%d", "yyyy-MM-dd", "-"},
      {"%D", "MM/dd/yy", "/"},
      {"%F", "yyyy-MM-dd", "-"},
      {"%-d/%-m/%Ey", "dd/MM/yy", "/"},
      {"%d %m %Y", "dd MM yyyy", ""},  // a blank is no separator
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "yyyyMMdd", ""},
      {"%e de %m de %Y", "dd  MM  yyyy", ""},  // words cannot pass for picture letters
      {"%A %%", "", ""},                       // nothing of a date
      {"100%", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string picture, separator;
    PictureFromDateFormat(c.format, picture, separator);
    EXPECT_EQ(picture, c.picture) << c.format;
    EXPECT_EQ(separator, c.separator) << c.format;
  }
}

// Where the profile has a key it wins; otherwise the locale (C here: "%m/%d/%y", "/") gives it.
TEST(Dates, TodayFollowsWinIniThenLocaleThenDefaults) {
  FixedToday today;
  struct Case {
    const char* win_ini;  // nullptr: no file
    const char* locale;
    const char* expected;
  } cases[] = {
      {nullptr, "C", "05/07/2009"},
      {"[intl]\nsShortDate=dd.MM.yyyy\nsDate=.\n", "C", "07.05.2009"},
      {"[INTL]\nSSHORTDATE=yy/MM/dd\n", "C", "2009/05/07"},  // separator from the locale
      {"[intl]\nsDate=-\n", "C", "05-07-2009"},              // picture from the locale
      {"[intl]\nsShortDate=dd_MM\nsDate=_x\n", "C", "07_05"},
      {"[intl]\nsShortDate=xxxxxxxxxxy\n", "C", ""},  // the 11th character is cut off
      {"[intl]\nsShortDate=ddd\n", "C", "07"},
      {nullptr, "no_SUCH.locale", "05/07/2009"},  // no locale: "m/d/y" and "/"
      {"garbage\xFF[intl\nsDate\n", "C", "05/07/2009"},
  };
  for (const auto& c : cases) {
    SettingsWorld w;
    w.env.set("LC_ALL", c.locale);
    if (c.win_ini) writeFile(w.inHome("WIN.INI"), c.win_ini);
    char out[halv::kShortDateBufferSize];
    EXPECT_EQ(FormatTodayShortDate(out), out);
    EXPECT_STREQ(out, c.expected) << (c.win_ini ? c.win_ini : "(none)");
  }
}

TEST(Dates, ClockIsTheDefault) {
  halv::TodayFunction previous = halv::SetTodayFunction(nullptr);
  char out[halv::kShortDateBufferSize];
  SettingsWorld w;
  FormatTodayShortDate(out);
  EXPECT_EQ(std::strlen(out), 10u);
  EXPECT_EQ(out[2], '/');
  halv::SetTodayFunction(previous);
}

}  // namespace
