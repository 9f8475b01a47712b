// Ctrl-C and Ctrl-Break reach a console program through its control handler, on a thread
// of their own; they are noted as SIGINT and SIGTERM.
#include <csignal>

#include "platform/stop_signals.h"
#include "platform/win32_text.h"

namespace halv::platform {
namespace {

volatile LONG g_stop_signal = 0;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const LONG signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  // Asked twice: the next handler (the default one ends the process) takes it.
  return ::InterlockedCompareExchange(&g_stop_signal, signal, 0) == 0;
}

}  // namespace

void catchStopSignals() {
  ::InterlockedExchange(&g_stop_signal, 0);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void releaseStopSignals() { ::SetConsoleCtrlHandler(OnControl, FALSE); }

int caughtStopSignal() { return static_cast<int>(g_stop_signal); }

}  // namespace halv::platform
