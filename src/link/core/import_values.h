// The values both imports convert: texts, money and dates. Texts are single-byte; "letters" are the
// ASCII letters, every other byte is left as it is.
#pragma once

#include <cstdint>
#include <string>

namespace halv::link {

// Remove trailing / leading blanks, in place on a zero-terminated text.
void TrimRight(char* text);
void TrimLeft(char* text);
void TrimRight(std::string& text);
void TrimLeft(std::string& text);

// When the text holds no upper-case letter, the first letter of every blank-separated word is
// made upper case (a text with any capital is left alone). Callers lower-case the text first,
// so every word starts with a capital and goes on in lower case.
void TitleCase(char* text);
void TitleCase(std::string& text);

// A money text as cents, or kInvalidMoney. "" gives 0; 20 characters or more are invalid;
// ",", blanks and "$" are dropped; an optional leading "-", then digits and at most one ".";
// decimals are cut or padded to two; the cents must fit in 32 bits.
// "1,250" gives 125000, "$25" 2500, "12.345" 1234, "-12.5" -1250; "12a" is invalid.
inline constexpr std::int32_t kInvalidMoney = -20000000;
std::int32_t MoneyToCents(const char* text);

// Today as the practice system's integer date.
std::int32_t Today();

// The date `days` days before `date` (after it for a negative count), counted through the
// calendar (month lengths, February 29 in leap years: divisible by 4 but not by 100, or by
// 400). A value that is no date, or a result outside the years 1 to 9999, gives 0.
std::int32_t DaysBefore(std::int32_t date, int days);

}  // namespace halv::link
