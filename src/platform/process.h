// Starting the system's own programs: from the folder of the running program (never through
// PATH or the current directory), with an argument list (never through a shell).
#pragma once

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

}  // namespace halv::platform
