// The calendar date and the user's short-date form, as the system gives them.
#pragma once

#include <string>

namespace halv::platform {

struct LocalDate {
  int year, month, day;
};

// Today in local time (1970-01-01 when the clock cannot be read).
LocalDate localToday();

// Now in local time as asctime writes it, final line break included:
// "Www Mmm dd hh:mm:ss yyyy\n". Empty when the clock cannot be read.
std::string localTimeStamp();

// The user's short-date form as a strftime picture ("%m/%d/%y"): from the LC_TIME locale on
// Linux, from the user's regional settings on Windows. Empty when none can be had.
std::string localeShortDateFormat();

}  // namespace halv::platform
