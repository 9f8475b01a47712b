#include "halvdb/run_ui.h"

namespace halv::halvdb {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_stop_reported = 0;

void OnStopSignal(int signal) {
  if (g_stop_signal != 0) {
    // Asked twice: the person wants out now, as if we had not caught the first.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  g_stop_signal = signal;
}

}  // namespace

bool RunTextUi::stopPressed() {
  if (g_stop_signal == 0 || g_stop_reported != 0) return false;
  g_stop_reported = 1;
  return true;
}

ScopedRunTextUi::ScopedRunTextUi() : previous_(setUserInterface(&ui_)) {
  g_stop_signal = 0;
  g_stop_reported = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the run's system calls go on; the checkpoint looks
  ::sigaction(SIGINT, &action, &previous_int_);
  ::sigaction(SIGTERM, &action, &previous_term_);
}

ScopedRunTextUi::~ScopedRunTextUi() {
  ::sigaction(SIGINT, &previous_int_, nullptr);
  ::sigaction(SIGTERM, &previous_term_, nullptr);
  setUserInterface(previous_);
}

int ScopedRunTextUi::stopSignal() const { return g_stop_signal; }

}  // namespace halv::halvdb
