#include <ctime>

#include "platform/locale.h"
#include "platform/win32_text.h"

namespace halv::platform {

LocalDate localToday() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay};
}

std::string localTimeStamp() {
  std::time_t now = std::time(nullptr);
  char stamp[64] = {};
  struct tm tmv {};
  if (::localtime_s(&tmv, &now) == 0) ::asctime_s(stamp, sizeof stamp, &tmv);
  return stamp;
}

// The regional short date ("M/d/yyyy") turned into the strftime picture the Linux locale
// gives: a run of d is the day, of M the month, of y the year (four or more: %Y), text in
// quotes and everything else as it stands.
std::string localeShortDateFormat() {
  wchar_t buffer[80];
  const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTDATE, buffer, 80);
  if (n <= 1) return {};
  const std::wstring picture(buffer, static_cast<std::size_t>(n - 1));
  std::string out;
  for (std::size_t i = 0; i < picture.size();) {
    const wchar_t c = picture[i];
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    if (c == L'd' && run <= 2) {
      out += "%d";
    } else if (c == L'M' && run <= 2) {
      out += "%m";
    } else if (c == L'y') {
      out += run >= 4 ? "%Y" : "%y";
    } else if (c == L'\'') {
      const std::size_t end = picture.find(L'\'', i + 1);
      const std::size_t stop = end == std::wstring::npos ? picture.size() : end;
      out += win32::narrowText(picture.substr(i + 1, stop - i - 1));
      i = stop == picture.size() ? stop : stop + 1;
      continue;
    } else if (c == L'd' || c == L'M') {
      // weekday or month names: nothing a numeric short date carries
    } else {
      out += win32::narrowText(picture.substr(i, run));
    }
    i += run;
  }
  return out;
}

}  // namespace halv::platform
