#include <csignal>

#include "platform/stop_signals.h"

namespace halv::platform {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
struct sigaction g_previous_int {
}, g_previous_term{};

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

void catchStopSignals() {
  g_stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // the run's system calls go on; the checkpoint looks
  ::sigaction(SIGINT, &action, &g_previous_int);
  ::sigaction(SIGTERM, &action, &g_previous_term);
}

void releaseStopSignals() {
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
}

int caughtStopSignal() { return g_stop_signal; }

}  // namespace halv::platform
