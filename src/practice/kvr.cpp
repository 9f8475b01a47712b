// Settings, database location, dates, money and telephone texts of the practice library.
// The messages are in kvr_messages.cpp.
#include "practice/kvr.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/dates.h"
#include "common/settings.h"
#include "platform/paths.h"

namespace halv::practice {

// ---- settings ----------------------------------------------------------------------------

int KVR_ReadIntSetting(const char* section, const char* key, int default_value) {
  char value[64];
  // An empty value counts as no value: nothing was set.
  if (ReadProfileString(section, key, "", value, sizeof value, kPracticeIniFile) == 0)
    return default_value;
  // Only a leading "-" is taken as a sign. A value starting with "+" or a letter stops the digit
  // loop at once and gives 0, not the default; "12ab" gives 12.
  const char* p = value;
  bool negative = *p == '-';
  if (negative) ++p;
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // The bound is one above INT_MAX because the sign is applied later: "-2147483648" needs the
    // magnitude 2147483648. Stopping here also keeps n from overflowing on a long run of digits;
    // "99999999999" stops at 9999999999 and is cut to INT_MAX.
    if (n > static_cast<long long>(INT_MAX) + 1) break;  // cut below, whatever follows
  }
  if (negative) n = -n;
  return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool KVR_WriteIntSetting(const char* section, const char* key, int value) {
  return WriteProfileString(section, key, std::to_string(value).c_str(), kPracticeIniFile);
}

std::string PracticeDatabaseFolder() {
  const std::string home = platform::kelvoraHome();
  char value[1024];
  ReadProfileString(kLocationSection, kLocationKey, "", value, sizeof value, kPracticeIniFile);
  std::string folder = value;
  // Done before the absolute-path test and the join, so both see only "/" as separator.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.empty()) {
    if (home.empty()) return {};
    folder = platform::joinPath(home, kDefaultDatabaseFolder);
  } else if (!platform::isAbsolutePath(folder)) {
    // No setting depends on the current folder.
    if (home.empty()) return {};
    // An absolute folder works without a home folder; a relative or missing one gives an empty
    // result when there is no home.
    folder = platform::joinPath(home, folder);
  }
  return platform::withFinalSlash(folder);
}

std::size_t KVR_DatabaseLocation(char* out, std::size_t size) {
  if (out == nullptr || size == 0) return 0;
  const std::string folder = PracticeDatabaseFolder();
  // The size must leave room for the final zero: a folder of 15 characters needs 16 bytes.
  if (folder.empty() || folder.size() >= size) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return folder.size();
}

// ---- dates -------------------------------------------------------------------------------

namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; validDate checks it before calling here.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

bool validDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month);
}

}  // namespace

std::int32_t KVR_SysDate() {
  const CivilDate today = CurrentDate();
  return KVR_DateIn(static_cast<std::int16_t>(today.year), static_cast<std::int16_t>(today.month),
                    static_cast<std::int16_t>(today.day));
}

void KVR_DateOut(std::int32_t date, std::int16_t& year, std::int16_t& month, std::int16_t& day) {
  // 20240229 splits into 2024, 2 and 29.
  const int y = date / 10000, m = date / 100 % 100, d = date % 100;
  if (date <= 0 || !validDate(y, m, d)) {
    year = month = day = 0;
    return;
  }
  year = static_cast<std::int16_t>(y);
  month = static_cast<std::int16_t>(m);
  day = static_cast<std::int16_t>(d);
}

std::int32_t KVR_DateIn(std::int16_t year, std::int16_t month, std::int16_t day) {
  if (!validDate(year, month, day)) return 0;
  // The largest result, 99991231, fits into 32 bits.
  return year * 10000 + month * 100 + day;
}

// ---- money and telephone texts -------------------------------------------------------------

void KVR_FormatMoney(char* out, std::int32_t cents) {
  // Widened before the sign is turned, as the lowest 32-bit amount has no positive counterpart in
  // 32 bits.
  const long long v = cents;
  const long long magnitude = v < 0 ? -v : v;
  // The sign is written apart from the units: for -5 cents the units are 0 and would lose it. The
  // longest text, "-21474836.48", takes 13 bytes with its zero.
  std::snprintf(out, kMoneyTextSize, "%s%lld.%02lld", v < 0 ? "-" : "", magnitude / 100,
                magnitude % 100);
}

void KVR_StripPhone(char* out, const char* phone) {
  std::size_t n = 0;
  // A null text counts as empty. Stopping at kPhoneDigits leaves the last byte of `out` for the
  // zero.
  for (const char* p = phone ? phone : ""; *p && n < kPhoneDigits; ++p) {
    if (*p >= '0' && *p <= '9') out[n++] = *p;
  }
  out[n] = '\0';
}

}  // namespace halv::practice
