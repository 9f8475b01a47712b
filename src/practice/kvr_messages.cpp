// The practice library's numbered messages, its record-locked question and its database
// error display. Texts are ours; "%1" and "%2" stand for the two inserted values.
#include <string>
#include <string_view>

#include "common/ui.h"
#include "practice/files.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"

namespace halv::practice {
namespace {

// The file-operation messages come in five runs of 23 numbers, one run per operation; within
// a run the position names the file. Positions 12 and 16 belong to files of the practice
// system the interface never uses; they and the last position ("any other file") are
// worded for a file in general.
struct OperationRun {
  // The message number at position 0 of the run; the run covers this number and the next
  // kRunLength - 1.
  int first;
  const char* verb;  // completes "Unable to ..."
};
// The runs must not overlap, since the first one that contains a number decides its text. They are
// not all adjacent: the first ends at 3084 and the second starts at 3086, so 3085 belongs to none
// and gets the general text of PracticeMessageText.
constexpr OperationRun kRuns[] = {
    {3062, "open"},
    {3086, "close"},
    {3109, "lock a record of"},
    {3132, "delete a record from"},
    {3155, "save a record in"},
};
constexpr int kRunLength = 23;
// Practice file numbers by position, counted from 0; -1 selects the general wording. The order is
// part of the message numbering: moving an entry changes which file is named in all five runs.
constexpr int kRunFiles[kRunLength] = {1,  6,  9,  16, 18, 268, 34, 36, 199, 46,  42, 44,
                                       -1, 49, 52, 92, -1, 78,  68, 70, 72,  282, -1};

// Messages about the database session itself (file 0), by operation.
struct Fixed {
  int number;
  // May leave out "%1" or "%2"; the value is then simply not shown, as with 3040.
  const char* text;
};
constexpr Fixed kFixed[] = {
    {3040, "Not enough memory to continue. Close other programs and try again."},
    {3205, "Unable to end the Kelvora database session.\nError %1, file %2."},
    {3206, "Unable to change record locking of the Kelvora database session.\nError %1, file %2."},
    {3207, "Unable to delete a record in the Kelvora database.\nError %1, file %2."},
    {3208, "Unable to save a record in the Kelvora database.\nError %1, file %2."},
    {3283,
     "This entry is already on file (practice file 42); it was not saved again.\n"
     "Error %1, file %2."},
    {9048, "Practice file %1 is already open in this session; the open file is used."},
    {9049,
     "Practice file %1 was not closed properly and may be damaged. Work goes on with it; "
     "have the Kelvora database checked and repaired soon."},
};

// Turns a number into its operation and file, or gives an empty text when no run contains it. For
// 3112 the first two runs are passed over, at positions 50 and 26; the third gives position 3, so
// the text is "Unable to lock a record of" followed by the description of file 16. The "%1" and
// "%2" stay in the text for the caller to fill in.
std::string fileOperationText(int number) {
  for (const OperationRun& run : kRuns) {
    const int position = number - run.first;
    if (position < 0 || position >= kRunLength) continue;
    const int file = kRunFiles[position];
    // The -1 entries must not reach PracticeFileDescription, which is asked only for real file
    // numbers.
    const std::string what =
        file < 0 ? "a practice file" : "the " + PracticeFileDescription(file) + " file";
    return std::string("Unable to ") + run.verb + " " + what + ".\nError %1, file %2.";
  }
  return {};
}

// The search goes on behind the inserted value, so a value that contained the token itself would
// not be replaced again without end. The token must not be empty.
void replaceAll(std::string& text, std::string_view token, const std::string& value) {
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
}

}  // namespace

// Looks in the fixed texts first, then in the runs, then falls back to a general text; an empty
// string means "not found yet" between the steps. A new entry in kFixed therefore takes precedence
// over a run that contains the same number.
std::string PracticeMessageText(int number, int value1, int value2) {
  std::string text;
  for (const Fixed& f : kFixed)
    if (f.number == number) text = f.text;
  if (text.empty()) text = fileOperationText(number);
  if (text.empty()) text = "Kelvora message " + std::to_string(number) + " (%1, %2).";
  // The values are plain decimal numbers, so filling in "%1" cannot bring a new "%2" into the
  // text.
  replaceAll(text, "%1", std::to_string(value1));
  replaceAll(text, "%2", std::to_string(value2));
  return text;
}

// The category chooses the icon only; the text depends on the number and the two values alone.
void KVR_ShowMessage(int category, int number, int value1, int value2) {
  userInterface().message(kPracticeCaption, PracticeMessageText(number, value1, value2),
                          category == kDatabaseCategory ? Icon::Error : Icon::Information,
                          Buttons::Ok);
}

int KVR_AskRecordLocked(int file_number) {
  const std::string text = "A record of the " + PracticeFileDescription(file_number) +
                           " file is in use at another workstation.\n\n"
                           "Retry to try again, or Cancel to give up.";
  Answer a = userInterface().message(kPracticeCaption, text, Icon::Warning, Buttons::RetryCancel);
  // Anything but Retry counts as giving up, so a caller that loops on kAnswerRetry ends on every
  // other answer.
  return a == Answer::Retry ? kAnswerRetry : kAnswerGiveUp;
}

// The result is a phrase without capital or full stop, because KVR_ShowDatabaseError sets it in
// the middle of a sentence. A code without a case still gives a text with its number.
std::string PracticeErrorMeaning(int error_number) {
  switch (error_number) {
    case 0:
      return "no error";
    case 2:
      return "an entry with this key is already on file";
    case 12:
      return "the file cannot be opened (missing, or in exclusive use elsewhere)";
    // These five codes share one phrase; the number that KVR_ShowDatabaseError prints below it
    // still tells them apart.
    case 13:
    case 23:
    case 40:
    case 43:
    case 45:
      return "the file's header is damaged";
    case 14:
      return "the file was not closed properly and must be repaired";
    case 26:
      return "the file is not open";
    case 31:
      return "the file's list of free records is damaged";
    case 42:
      return "the record is in use at another workstation";
    case 46:
      return "the file is already open";
    case 48:
      return "the request is not valid";
    case 80:
      return "the key is not a key of this file";
    case 100:
      return "no record has been read";
    case 101:
      return "no such record";
    case 160:
      return "the record was changed at another workstation while it was read";
    case 464:
      return "the Kelvora database is not open";
    case 655:
      return "the record would begin with a reserved byte";
    case 656:
      return "the file's index is damaged";
    default:
      return "error " + std::to_string(error_number);
  }
}

// The two file numbers go to different places: `file_number` is described in the first line,
// `last_file_number` is printed as a number in the second. With error 42 the first line ends in
// "the record is in use at another workstation." and the second starts with "Error 42".
void KVR_ShowDatabaseError(int file_number, int error_number, int last_file_number) {
  const std::string text = "Kelvora database error in the " + PracticeFileDescription(file_number) +
                           " file: " + PracticeErrorMeaning(error_number) + ".\nError " +
                           std::to_string(error_number) + ", file " +
                           std::to_string(last_file_number) + ".";
  userInterface().message(kPracticeCaption, text, Icon::Error, Buttons::Ok);
}

// The folder is worked out again from the settings at the time of the call. It is empty when no
// home folder is known for a relative or missing setting, and the sentence then ends without a
// place.
void KVR_DBFindErr() {
  const std::string folder = PracticeDatabaseFolder();
  userInterface().message(kPracticeCaption,
                          "The Kelvora database cannot be found" +
                              (folder.empty() ? std::string(".") : " at " + folder + ".") +
                              "\nCheck the database location (DATAPATH in section KVDATA of "
                              "KELVORA.INI).",
                          Icon::Error, Buttons::Ok);
}

void KVR_DBStartErr() {
  const std::string folder = PracticeDatabaseFolder();
  // The length includes the final "/" and is held against the same limit as in KDB_InitDataBase,
  // which refuses a longer folder with kInitFailed. A folder of exactly kLongestDatabaseLocation
  // characters is still accepted there and so gets the second text here.
  const std::string text =
      folder.size() > kLongestDatabaseLocation
          ? "The Kelvora database location is too long (" + std::to_string(folder.size()) +
                " characters; at most " + std::to_string(kLongestDatabaseLocation) +
                "): " + folder +
                "\nCheck the database location (DATAPATH in section KVDATA of KELVORA.INI)."
          : "The Kelvora database at " + folder +
                " cannot be opened: its record store cannot be started.";
  userInterface().message(kPracticeCaption, text, Icon::Error, Buttons::Ok);
}

}  // namespace halv::practice
