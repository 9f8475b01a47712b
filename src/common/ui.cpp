/*
 * Holds the process's one interface pointer and falls back to a static text implementation, so a
 * caller gets a usable reference whether or not anything is installed.
 */
#include "common/ui.h"

#include <cstdio>

namespace halv {
namespace {
TextUserInterface g_default_ui;
UserInterface* g_ui = nullptr;
}  // namespace

UserInterface& userInterface() { return g_ui ? *g_ui : g_default_ui; }

UserInterface* setUserInterface(UserInterface* ui) {
  // Returned so that nested installs can be undone in reverse order.
  UserInterface* old = g_ui;
  g_ui = ui;
  return old;
}

Answer firstButton(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
    case Buttons::OkCancel:
      return Answer::Ok;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
      return Answer::Yes;
    case Buttons::RetryCancel:
      return Answer::Retry;
  }
  return Answer::Ok;
}

Answer TextUserInterface::message(std::string_view caption, std::string_view text, Icon,
                                  Buttons buttons) {
  // The views need not end in NUL, so the precision, which must be an int, bounds each print.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  return firstButton(buttons);
}

void TextUserInterface::progress(int line, std::string_view text) {
  if (!show_progress_) return;
  std::fprintf(stdout, "[%d] %.*s\n", line, static_cast<int>(text.size()), text.data());
  // Without the flush, lines sent to a pipe or file would wait in the buffer.
  std::fflush(stdout);
}

}  // namespace halv
