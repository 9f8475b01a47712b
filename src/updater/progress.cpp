#include "updater/progress.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/ui.h"
#include "store/isam.h"

namespace halv::updater {

namespace {

constexpr std::size_t kTitleLimit = 39;
constexpr std::size_t kQuestionLimit = 79;

struct ProgressWindow {
  bool open = false;  // the window is up (false when closed or after a confirmed stop)
  bool hide_stop_button = false;
  bool stopped = false;
  std::string question = "Abort Procedure?";
  std::string question_caption = "ABORT";
  std::int32_t records_remaining = 0;
  std::string title;
  // Faults of the files (see ReportRunFault).
  bool faulted = false;
  bool watch_database = false;
  unsigned long io_failures = 0;  // store::IoFailures() when the watch began
  std::string database_fault_text;
};

ProgressWindow& Window() {
  static ProgressWindow w;
  return w;
}

std::string Cut(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, std::min(text.size(), limit)));
}

}  // namespace

bool OpenProgress(std::string_view title, std::string_view button_text, bool hide_stop_button) {
  ProgressWindow& w = Window();
  if (w.open) CloseProgress();  // one window at a time
  std::string caption = title.empty() ? std::string("ABORT") : Cut(title, kTitleLimit);
  w.stopped = false;
  w.faulted = false;
  w.watch_database = false;
  // Kept after the cut because ReportRunFault uses it later as the caption of its message.
  w.title = caption;
  w.hide_stop_button = hide_stop_button;
  w.question = "Abort Procedure?";
  w.question_caption = "ABORT";
  std::string_view button = button_text.empty() ? std::string_view("Cancel") : button_text;
  // If the interface refuses the window, open stays false and SetProgressLine, PumpMessages and
  // CloseProgress do nothing. The records remaining are not reset by opening; callers set them.
  w.open = userInterface().progressOpen(caption, button, !hide_stop_button);
  return w.open;
}

void SetProgressLine(std::string_view text, int line) {
  if (line < 0 || line > 2 || !Window().open) return;
  userInterface().progress(line, text);
}

void SetStopQuestion(std::string_view question, std::string_view caption) {
  Window().question = Cut(question, kQuestionLimit);
  Window().question_caption = Cut(caption, kTitleLimit);
}

void PumpMessages() {
  ProgressWindow& w = Window();
  if (!w.open || w.stopped) return;
  // One look at the queue per call: an interface that kept reporting presses must not
  // keep the run asking for ever.
  if (!userInterface().stopPressed() || w.hide_stop_button) return;
  if (userInterface().message(w.question_caption, w.question, Icon::Question, Buttons::YesNo) ==
      Answer::Yes) {
    w.stopped = true;
    // Cleared together with the stop, so that the caller's later CloseProgress returns early and
    // the window is not closed twice.
    w.open = false;
    userInterface().progressClose();
  }
}

bool CheckStop() {
  PumpMessages();
  return Window().stopped || RunFaulted();
}

void ReportRunFault(std::string_view text) {
  ProgressWindow& w = Window();
  if (w.faulted) return;  // the first fault ends the run; one message is enough
  w.faulted = true;
  userInterface().message(w.title, text, Icon::Error, Buttons::Ok);
}

void WatchDatabaseFaults(std::string_view text) {
  ProgressWindow& w = Window();
  w.watch_database = true;
  // The present count is the baseline: failures from before the watch do not end this run.
  w.io_failures = store::IoFailures();
  w.database_fault_text = std::string(text);
}

bool RunFaulted() {
  ProgressWindow& w = Window();
  // ReportRunFault sets faulted, so the comparison is skipped from then on and the user is told
  // once.
  if (!w.faulted && w.watch_database && store::IoFailures() != w.io_failures)
    ReportRunFault(w.database_fault_text);
  return w.faulted;
}

void CloseProgress() {
  ProgressWindow& w = Window();
  if (!w.open) return;
  w.open = false;
  userInterface().progressClose();
}

bool ProgressOpen() { return Window().open; }
bool ProgressStopped() { return Window().stopped; }

std::int32_t RecordsRemaining() { return Window().records_remaining; }

void SetRecordsRemaining(std::int32_t value) { Window().records_remaining = value; }

void AddRecordsRemaining(std::int64_t value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t sum = std::int64_t{Window().records_remaining} + value;
  Window().records_remaining = static_cast<std::int32_t>(sum > kMax   ? kMax
                                                         : sum < kMin ? kMin
                                                                      : sum);
}

void TakeOneRecord() {
  std::int32_t& n = Window().records_remaining;
  // The figure goes below zero when more records come than were counted.
  if (n > std::numeric_limits<std::int32_t>::min()) --n;
}

bool UpdateCheckpoint() {
  if (RunFaulted()) return true;
  std::int32_t n = RecordsRemaining();
  // At 20 the stop button is looked at and "20" is shown; 19 to 11 pass with the fault check
  // alone, and 10 is the next look.
  if (n >= 0 && n % 10 == 0) {
    if (CheckStop()) return true;
    SetProgressLine(std::to_string(n), 1);
  }
  TakeOneRecord();
  return false;
}

}  // namespace halv::updater
