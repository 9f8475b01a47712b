// The text form of the updater's long runs (update runs, the conversion) in halvdb: messages
// as "caption: text" on stderr, progress as "[line] text" on stdout, each text on one line.
// Nobody is asked whether to stop; Ctrl-C (SIGINT) or SIGTERM is the stop button, and the
// stop question it brings is answered Yes: the run ends at its next checkpoint as a stop
// does, its files closed properly. A second signal ends the process at once.
#pragma once

#include <string>
#include <string_view>

#include "common/ui.h"

namespace halv::halvdb {

// The records-remaining figure changes every ten records (every hundred in the conversion);
// only every thousandth, and 0, is printed, so that a large run does not flood the terminal
// or a log.
class RunTextUi : public TextUserInterface {
 public:
  RunTextUi() : TextUserInterface(true) {}
  // One press for the first signal caught during the run.
  bool stopPressed() override;
  void progress(int line, std::string_view text) override {
    if (text.empty()) return;
    if (line == 1 && IsFigure(text) && !text.ends_with("000") && text != "0") return;
    std::string one_line;
    for (char c : text) {
      if (c != '\n') one_line += c;
    }
    TextUserInterface::progress(line, one_line);
  }

 private:
  static bool IsFigure(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  }
};

// Installs the interface, and the handlers of SIGINT and SIGTERM, for its lifetime.
class ScopedRunTextUi {
 public:
  ScopedRunTextUi();
  ~ScopedRunTextUi();
  ScopedRunTextUi(const ScopedRunTextUi&) = delete;
  ScopedRunTextUi& operator=(const ScopedRunTextUi&) = delete;
  // The signal that stopped the run, 0 when none came.
  int stopSignal() const;

 private:
  RunTextUi ui_;
  UserInterface* previous_;
};

// The exit code of a run stopped by `signal`: 128 + the signal's number, as a shell reports
// a command that the signal ended.
inline int ExitCodeForSignal(int signal) { return 128 + signal; }

}  // namespace halv::halvdb
