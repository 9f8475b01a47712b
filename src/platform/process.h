// Starting programs: the system's own from the folder of the running program (never through
// PATH or the current directory), and the programs that come with an update (a managed care
// package program) by their absolute path in a working folder, watched until they end. Always
// with an argument list, never through a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace halv::platform {

// The folder of the running program's binary (from /proc/self/exe), without a final "/".
// Empty when it cannot be told.
std::string ownProgramFolder();

// `name` in the running program's folder; empty when that folder cannot be told.
std::string siblingProgram(const std::string& name);

// Starts `program` (an absolute path) with `arguments`; the child gets no terminal input
// (stdin is /dev/null), a process group of its own (a Ctrl-C at the terminal reaches only the
// starting program), and inherits stdout, stderr and the environment. Returns the child's
// process id, or -1 when it could not be started.
int startProgram(const std::string& program, const std::vector<std::string>& arguments);

// Waits for the child `pid` to end; its exit code, 128 + signal when a signal ended it, -1
// when it is no child of ours.
int waitForProgram(int pid);

// Asks the child `pid` to end (SIGTERM).
void endProgram(int pid);

// Reaps the child `pid` when it has ended, without waiting. True when it has ended (or is no
// child of ours any more).
bool programEnded(int pid);

// The process id of the program that started this one (its parent); 1 or another reaper's
// id once that program has ended.
int parentProcess();

// A descriptor that becomes readable once the process `pid` has ended (for an event loop to
// watch; close it with closeDescriptor). -1 when the process is gone already or the system
// cannot give one; the caller then looks at the process now and then instead.
int processEndDescriptor(int pid);

// Whether the process `pid` still runs: any process, not only a child of ours; a child that
// has ended but was not reaped yet counts as ended.
bool processRunning(int pid);

// How a watched program went.
struct WatchedRun {
  bool started = false;    // the program was started
  int start_error = 0;     // the system's error number when it was not
  bool timed_out = false;  // still running after the time-out; it was ended
  bool stopped = false;    // `tick` asked for the end before the program ended; it was ended
  int exit_status = -1;    // its exit code, 128 + signal when a signal ended it
};

// Starts `program` (an absolute path) with `arguments` in `working_folder`, stdin from
// /dev/null, default signal handling, in a process group of its own, and waits for it,
// calling `tick` about every `tick_ms` milliseconds meanwhile. After `timeout_ms`, or as
// soon as `tick` returns true (the user stopped the wait), the group is asked to end
// (SIGTERM) and, 2 seconds later, made to (SIGKILL), so that what the program started ends
// with it.
WatchedRun runWatchedProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& working_folder, unsigned long timeout_ms,
                             unsigned tick_ms, const std::function<bool()>& tick);

}  // namespace halv::platform
