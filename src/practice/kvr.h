// The practice system's general library: its settings, the location of its database, its
// numbered messages and questions, and its date, money and telephone texts. Every call the
// interface program makes, as a C++ function; the record API is in kvrdb.h.
//
// Messages reach the person only through the core's user interface (common/ui.h), with the
// caption "Kelvora". docs/practice.md lists the texts and the formats chosen here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halv::practice {

// ---- settings ----------------------------------------------------------------------------
// The practice system's settings live in "KELVORA.INI" in KELVORA_HOME (the file the report
// fonts live in), found without regard to case; every write replaces the file atomically under
// its lock (common/settings.h).
inline constexpr char kPracticeIniFile[] = "KELVORA.INI";

// Integer setting `key` of `section`: the leading decimal number of its value (an optional
// "-", then digits; no digits read as 0), `default_value` when the key is not there.
// Values beyond the 32-bit range are cut to it.
int KVR_ReadIntSetting(const char* section, const char* key, int default_value);
// Stores an integer setting. False when the file cannot be written.
bool KVR_WriteIntSetting(const char* section, const char* key, int value);

// The database location: setting "DATAPATH" of section "KVDATA"; a relative folder is taken
// below KELVORA_HOME, "\" is read as "/"; without the setting, the folder "kvdata" in
// KELVORA_HOME. Comes back with a final "/".
inline constexpr char kLocationSection[] = "KVDATA";
inline constexpr char kLocationKey[] = "DATAPATH";
inline constexpr char kDefaultDatabaseFolder[] = "kvdata";
std::string PracticeDatabaseFolder();
// The same into `out` (zero-terminated); returns its length, or 0 with an empty text when it
// does not fit into `size` bytes or no location can be found (no home folder at all).
std::size_t KVR_DatabaseLocation(char* out, std::size_t size);

// ---- messages ----------------------------------------------------------------------------
inline constexpr char kPracticeCaption[] = "Kelvora";

// Message categories. A database message is shown with the error icon, any other category
// with the information icon.
inline constexpr int kDatabaseCategory = 6;

// Numbered messages. The text of `number` with its two inserted values ("%1", "%2" in the
// catalogue). An unknown number still gives a text that names it and both values.
std::string PracticeMessageText(int number, int value1, int value2);
// Shows the numbered message.
void KVR_ShowMessage(int category, int number, int value1, int value2);

// The record-locked question: a record of practice file `file_number` is in use at another
// workstation. Returns kAnswerRetry to try again, kAnswerGiveUp otherwise.
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerGiveUp = 2;
int KVR_AskRecordLocked(int file_number);

// The database error display: what went wrong with which file.
void KVR_ShowDatabaseError(int file_number, int error_number, int last_file_number);
// What an error number of the record API means, in a few words.
std::string PracticeErrorMeaning(int error_number);

// Tells the person the practice database cannot be found (at PracticeDatabaseFolder()).
void KVR_DBFindErr();
// Ours: tells the person the practice database cannot be used although its location is set:
// the location is longer than the library takes (kLongestDatabaseLocation), or the record
// store could not be started for it.
void KVR_DBStartErr();

// ---- dates -------------------------------------------------------------------------------
// The practice system's integer date: year * 10000 + month * 100 + day (20240229), so dates
// compare as numbers in calendar order; 0 is "no date". Years 1 to 9999.
std::int32_t KVR_SysDate();  // today (CurrentDate() of common/dates.h)
// Splits a date; a value that is no valid date gives 0, 0, 0.
void KVR_DateOut(std::int32_t date, std::int16_t& year, std::int16_t& month, std::int16_t& day);
// Joins a date; a day that does not exist in that month and year gives 0.
std::int32_t KVR_DateIn(std::int16_t year, std::int16_t month, std::int16_t day);

// ---- money and telephone texts -------------------------------------------------------------
// An amount of cents as text: an optional "-", whole units without grouping, "." and two
// decimals ("1250.00", "-0.05"). `out` holds kMoneyTextSize bytes.
inline constexpr std::size_t kMoneyTextSize = 16;
void KVR_FormatMoney(char* out, std::int32_t cents);

// The digits of a telephone text, everything else dropped, at most kPhoneDigits of them.
// `out` holds kPhoneDigits + 1 bytes.
inline constexpr std::size_t kPhoneDigits = 16;
void KVR_StripPhone(char* out, const char* phone);

}  // namespace halv::practice
