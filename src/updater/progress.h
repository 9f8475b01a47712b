// The progress window of the updater's long commands (update runs, rebuilds, conversion):
// three lines of text, a stop button, a confirmation before stopping, and the
// records-remaining figure that update runs count down. One window at a time, program-wide;
// it reaches the user only through userInterface().
#pragma once

#include <cstdint>
#include <string_view>

namespace halv::updater {

// Opens the window: caption `title` (cut to 39 characters; empty becomes "ABORT"), stop
// button text `button_text` ("Cancel" when empty), the stop button hidden when asked. Clears
// the stopped flag and resets the stop question to "Abort Procedure?" / "ABORT". False when
// the interface cannot show a window; the caller then gives up its command.
bool OpenProgress(std::string_view title, std::string_view button_text, bool hide_stop_button);

// Sets line 0, 1 or 2; any other line number, or no open window, does nothing.
void SetProgressLine(std::string_view text, int line);

// The question asked before stopping (cut to 79 characters) and its caption (cut to 39).
void SetStopQuestion(std::string_view question, std::string_view caption);

// Lets pending user events through. When the user pressed the stop button, asks the stop
// question (question icon, Yes and No); Yes confirms the stop and takes the window down at
// once. With the stop button hidden a press is never taken as a stop.
void PumpMessages();

// PumpMessages, then the stopped flag: true once a stop was confirmed, or once a fault of
// the files ended the run (below).
bool CheckStop();

// Faults of the files end a run as a confirmed stop does, at its next checkpoint, and are
// told once (error icon, the window's title as caption): an update file that is there but
// cannot be read (`ReportRunFault`), or, for a run that watches them, a read or write of the
// database files that the system refused. Nothing of this is a stop by the user; the state
// starts afresh with each OpenProgress.
void ReportRunFault(std::string_view text);
// From now until the next OpenProgress: a call the system refused on the database files
// (store::IoFailures moves) is a fault of the run, told with `text`.
void WatchDatabaseFaults(std::string_view text);
// Whether a fault ended (or is to end) the run; tells a database fault met since the last
// look.
bool RunFaulted();

// Takes the window down unless a confirmed stop already did. The stopped flag stays as it
// is until the next OpenProgress.
void CloseProgress();

bool ProgressOpen();
bool ProgressStopped();

// Records remaining: a signed 32-bit estimate set by counting and taken down by one per
// update record. Additions saturate at the type's maximum and the count never wraps below
// its minimum, so a huge update set cannot turn the figure around.
std::int32_t RecordsRemaining();
void SetRecordsRemaining(std::int32_t value);
void AddRecordsRemaining(std::int64_t value);
void TakeOneRecord();

// The checkpoint before each update record of the file loaders: while records remaining is
// not negative and a multiple of 10, CheckStop and show the figure on line 1 ("%ld"); then
// take one record. True when a stop was confirmed, or a fault of the files ended the run
// (looked at before every record); the caller closes its file and reports the stop, and the
// record is not taken then.
bool UpdateCheckpoint();

}  // namespace halv::updater
