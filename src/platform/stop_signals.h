// The console's stop requests during a long run of a command-line program: Ctrl-C and
// SIGTERM on Linux; Ctrl-C and Ctrl-Break on Windows. The first request is noted for the
// run to look at; a second ends the process at once, as if none had been caught.
#pragma once

namespace halv::platform {

// Starts catching (and forgets an earlier request); `release` puts the previous handling
// back.
void catchStopSignals();
void releaseStopSignals();

// The signal number of the first request since `catchStopSignals` (SIGINT, SIGTERM), 0 when
// none came.
int caughtStopSignal();

}  // namespace halv::platform
