/*
 * Turns the first caught stop signal into a single press, and ties the signal handlers to the time
 * the interface is installed.
 */
#include "halvdb/run_ui.h"

#include "platform/stop_signals.h"

namespace halv::halvdb {
namespace {

// Outlives a single run, so the constructor below clears it.
bool g_stop_reported = false;

}  // namespace

bool RunTextUi::stopPressed() {
  if (platform::caughtStopSignal() == 0 || g_stop_reported) return false;
  g_stop_reported = true;
  return true;
}

ScopedRunTextUi::ScopedRunTextUi() : previous_(setUserInterface(&ui_)) {
  g_stop_reported = false;
  platform::catchStopSignals();
}

ScopedRunTextUi::~ScopedRunTextUi() {
  platform::releaseStopSignals();
  setUserInterface(previous_);
}

int ScopedRunTextUi::stopSignal() const { return platform::caughtStopSignal(); }

}  // namespace halv::halvdb
