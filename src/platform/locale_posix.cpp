/*
 * Answers from the clock and the environment's LC_TIME locale anew on each call, leaving the
 * process's own locale untouched.
 */
#include <langinfo.h>
#include <locale.h>

#include <ctime>

#include "platform/locale.h"

namespace halv::platform {

LocalDate localToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!::localtime_r(&now, &local)) return {1970, 1, 1};
  // tm counts years from 1900 and months from 0: 124, 2, 5 becomes 2024-03-05.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string localTimeStamp() {
  std::time_t now = std::time(nullptr);
  char stamp[64] = {};
  struct tm tmv {};
  if (localtime_r(&now, &tmv)) asctime_r(&tmv, stamp);
  return stamp;
}

std::string localeShortDateFormat() {
  locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return {};  // the environment names a locale that is not installed
  // Copied before freelocale, because the returned text belongs to the locale.
  std::string format = ::nl_langinfo_l(D_FMT, loc);
  ::freelocale(loc);
  return format;
}

}  // namespace halv::platform
