// The practice refresh: the last step of an insurance update run. Every plan of the set's
// employer files is written into the insurance interface file in turn and handed to one
// interface program started in batch mode ("Hvlink Ins2"), which updates the copies the
// practice system holds and adds none.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "updater/run_result.h"

namespace halv::updater {

inline constexpr std::string_view kHvlinkDidNotStart =
    "Hvlink.exe did not start.\nNo Kelvora updates performed.";

// How the refresh reaches the interface program; the defaults are the real ones (the
// program "Hvlink" in this program's folder, the channel in the runtime folder, the
// interface file in KELVORA_HOME).
struct PracticeRefreshSetup {
  std::string hvlink;        // absolute path of the program; empty: beside this program
  std::string channel;       // channel socket path; empty: the default
  std::string request_file;  // insurance interface file; empty: the default
  // How long the program may take to appear, unless it can still be asking (below).
  int start_wait_ms = 3000;
  // Whether the started program can be asking a person something before its channel opens
  // (its code question, a start-up message): while it can, and runs, the start wait lasts
  // until its channel is there, it ends, or the run is stopped. Looked at only once the start
  // wait is over. Empty: whether the windows of a program started from here reach a person
  // (platform::startedWindowsReachAPerson); without them the program asks nobody and the
  // start wait bounds it.
  std::function<bool()> can_still_ask;
  // The time-out for one plan's answer: (looks - 1) x pause, about 5 seconds. The wait ends
  // as soon as Hvlink's word comes; only then, or at the time-out, is the file looked at.
  int answer_poll_ms = 100;
  int answer_looks = 51;
};

// Told when Hvlink is gone before the end (the run then ends without "Done!"): how many plans
// of the set did not reach the practice system, the unanswered ones before included.
std::string HvlinkEndedText(long plans);
// Told at the end of a run in which some plans could not be read whole from the plan
// database (a damaged index): they were not handed on.
std::string UnreadPlansText(long plans);
// Told at the end of a run in which some plans got no answer within the time-out.
std::string NoAnswerText(long plans);

// Runs the refresh over the employer files "emplr.001" ... "emplr.999" of `folder` (a number
// whose file does not open is skipped). The insurance files of the plan database are open
// (the update run's sets). The stop check and the records-remaining figure come before every
// record; the window repaints while the program starts and while a plan waits for its answer.
// Finished when done (also when the interface program did not start: the user is told; plans
// without an answer are counted and told at the end), Stopped when the user stopped (also
// while the program started: it is ended) or the interface program was gone before the end
// (told with the count of plans not updated); the interface program is asked to close in
// every case.
StepResult RunPracticeRefresh(const std::string& folder, const PracticeRefreshSetup& setup = {});

}  // namespace halv::updater
