// The imports' text, money and date helpers.
#include "link/core/import_values.h"

#include <gtest/gtest.h>

#include "common/dates.h"

namespace halv::link {
namespace {

// Each helper is tried as a char array changed in place and as a std::string. A text of blanks
// alone has to end up empty from either side.
TEST(LinkHelpers, Trims) {
  char text[] = "  two words  ";
  TrimRight(text);
  EXPECT_STREQ(text, "  two words");
  TrimLeft(text);
  EXPECT_STREQ(text, "two words");
  char blank[] = "   ";
  TrimRight(blank);
  EXPECT_STREQ(blank, "");
  std::string s = "  x ";
  TrimLeft(s);
  EXPECT_EQ(s, "x ");
  TrimRight(s);
  EXPECT_EQ(s, "x");
  std::string only = "    ";
  TrimLeft(only);
  EXPECT_EQ(only, "");
}

// A letter is raised only at the start or after a blank, so the letters after "." , "'" and "-"
// stay small. A text that already holds a capital comes back as it was.
TEST(LinkHelpers, TitleCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c :
       {Case{"acme dental plan", "Acme Dental Plan"}, Case{"p.o. box 12", "P.o. Box 12"},
        Case{"  two  blanks", "  Two  Blanks"}, Case{"already Capital", "already Capital"},
        Case{"12th street", "12th Street"}, Case{"o'neil-smith co", "O'neil-smith Co"},
        Case{"", ""}}) {
    char buffer[64];
    // The char form edits its argument in place, so the literal is first copied into a writable
    // buffer.
    std::snprintf(buffer, sizeof buffer, "%s", c.in);
    TitleCase(buffer);
    EXPECT_STREQ(buffer, c.out) << c.in;
    std::string s = c.in;
    TitleCase(s);
    EXPECT_EQ(s, c.out);
  }
}

TEST(LinkHelpers, MoneyToCents) {
  struct Case {
    const char* text;
    std::int32_t cents;
  };
  // Digits past the second decimal are cut, not rounded: "12.345" gives 1234. The result must fit
  // an int32, so 21474836.47 is the largest amount and one cent more is invalid.
  for (const Case& c : {Case{"", 0},
                        Case{"1,250", 125000},
                        Case{"$25", 2500},
                        Case{"12.345", 1234},
                        Case{"12a", kInvalidMoney},
                        Case{"-12.5", -1250},
                        Case{"12.", 1200},
                        Case{" $ 1,000.5 ", 100050},
                        Case{"99999999.99", kInvalidMoney},  // its cents compare above "2147483647"
                        Case{"21474836.47", 2147483647},
                        Case{"21474836.48", kInvalidMoney},
                        Case{"-9999999.99", -999999999},
                        Case{"123456789012", kInvalidMoney},  // 15 characters with ".00"
                        Case{"1234567890123456789", kInvalidMoney},
                        Case{"12345678901234567890", kInvalidMoney},  // 20 characters
                        Case{"1.2.3", kInvalidMoney},
                        Case{"1-2", kInvalidMoney},
                        Case{"+5", kInvalidMoney},
                        Case{"$", 0},
                        Case{"-", 0},
                        Case{"0012500", 1250000},
                        Case{".5", 50}}) {
    EXPECT_EQ(MoneyToCents(c.text), c.cents) << '"' << c.text << '"';
  }
  EXPECT_EQ(MoneyToCents(nullptr), 0);
  // The marker is itself a negative number. Callers must compare with the constant, since a test
  // for below zero would also catch real amounts such as -1250.
  EXPECT_EQ(kInvalidMoney, static_cast<std::int32_t>(0xFECED300));
}

TEST(LinkHelpers, DaysBeforeCountsThroughTheCalendar) {
  struct Case {
    std::int32_t date;
    int days;
    std::int32_t expected;
  };
  // 90 days before April 15 is January 16 in 2024 but January 15 in 2023, which has no February
  // 29. Negative days count forward, and a date that is zero or not in the calendar gives 0.
  for (const Case& c :
       {Case{20000301, 1, 20000229},  // divisible by 400: a leap year
        Case{19000301, 1, 19000228},  // by 100: none
        Case{20240301, 1, 20240229},  // by 4
        Case{20230301, 1, 20230228}, Case{21000301, 1, 21000228}, Case{20240101, 1, 20231231},
        Case{20240415, 90, 20240116}, Case{20230415, 90, 20230115}, Case{20240229, 366, 20230228},
        Case{20240131, -30, 20240301}, Case{20240131, 0, 20240131}, Case{0, 5, 0},
        Case{20230230, 1, 0}, Case{10101, 1, 0}}) {
    EXPECT_EQ(DaysBefore(c.date, c.days), c.expected) << c.date << " - " << c.days;
  }
}

TEST(LinkHelpers, TodayIsThePracticeSystemsDate) {
  // The replaced clock is put back at the end, or later tests in this process would run in 2031.
  TodayFunction previous = SetTodayFunction([] { return CivilDate{2031, 12, 31}; });
  EXPECT_EQ(Today(), 20311231);
  EXPECT_EQ(DaysBefore(Today(), 365), 20301231);
  SetTodayFunction(previous);
}

}  // namespace
}  // namespace halv::link
