// Today's date in the order and with the separator of the user's short-date setting, always
// with two-digit day and month and a four-digit year ("Printed 05/07/2009" on reports).
//
// The setting comes from section "intl" of "win.ini" in KELVORA_HOME: `sDate` (separator,
// only its first character counts) and `sShortDate` (picture, at most 10 characters). A key
// that is not there comes from the user's LC_TIME short date; "/" and "m/d/y" when neither
// gives one.
#pragma once

#include <cstddef>
#include <string>

namespace halv {

struct CivilDate {
  int year = 0;   // e.g. 2009; printed as four digits (kept within 0..9999)
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

// Buffer size FormatTodayShortDate needs: "dd/mm/yyyy" and its terminator.
inline constexpr std::size_t kShortDateBufferSize = 11;

// Writes today's local date into `out` (at least kShortDateBufferSize bytes); returns `out`.
char* FormatTodayShortDate(char* out);

// The picture walk on its own: the first "d"/"D" appends the day, the first "m"/"M" the
// month, the first "y"/"Y" the year, each followed by `separator`; everything else adds
// nothing; the last separator is dropped. A pattern with none of the letters gives "".
// `out` needs kShortDateBufferSize bytes; `separator` is at most one character.
char* FormatShortDate(const CivilDate& date, const char* separator, const char* pattern, char* out);

// The user's locale short date (nl_langinfo(D_FMT) of LC_TIME, taken from the environment)
// as a picture and separator, e.g. "%d.%m.%Y" gives "dd.MM.yyyy" and ".". Either comes back
// empty when the locale does not give one.
void LocaleShortDate(std::string& picture, std::string& separator);

// Turns a strftime date format into a picture and separator as above. Letters outside the
// conversions are dropped, so words of a format cannot pass for picture letters; the
// separator is the first printable non-alphanumeric ASCII character between conversions.
void PictureFromDateFormat(const char* format, std::string& picture, std::string& separator);

// Where "today" comes from. The default reads the local clock; tests install their own.
using TodayFunction = CivilDate (*)();
// Installs `today` (nullptr: the clock) and returns the previous function.
TodayFunction SetTodayFunction(TodayFunction today);
// Today's local date from the installed function.
CivilDate CurrentDate();

}  // namespace halv
