// The text form of the updater's long runs (update runs, the conversion) in halvdb: messages
// as "caption: text" on stderr, progress as "[line] text" on stdout, each text on one line.
// Nobody is asked whether to stop: the stop button is never pressed.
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

// Installs the interface for its lifetime.
class ScopedRunTextUi {
 public:
  ScopedRunTextUi() : previous_(setUserInterface(&ui_)) {}
  ~ScopedRunTextUi() { setUserInterface(previous_); }
  ScopedRunTextUi(const ScopedRunTextUi&) = delete;
  ScopedRunTextUi& operator=(const ScopedRunTextUi&) = delete;

 private:
  RunTextUi ui_;
  UserInterface* previous_;
};

}  // namespace halv::halvdb
