// How core code reaches the person at the keyboard. The windows implement this with Qt
// dialogs; halvdb with text on stdout/stderr; tests with a recorder and scripted answers.
// Core code never includes Qt: it calls userInterface().
#pragma once

#include <string>
#include <string_view>

namespace halv {

enum class Icon { None, Error, Warning, Information, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // A message box: caption, text, icon, buttons; returns the button chosen.
  virtual Answer message(std::string_view caption, std::string_view text, Icon icon,
                         Buttons buttons = Buttons::Ok) = 0;
  // A long operation's progress window comes up: its caption, the stop button's text and
  // whether that button is shown at all. False when no window can be shown; the operation
  // then gives up. Text forms have nothing to open.
  virtual bool progressOpen(std::string_view title, std::string_view stop_text, bool stop_button) {
    (void)title, (void)stop_text, (void)stop_button;
    return true;
  }
  // The progress window goes away (the operation ended, or the user confirmed a stop).
  virtual void progressClose() {}
  // A progress line (0, 1 or 2) of the current long operation changes its text.
  virtual void progress(int line, std::string_view text) { (void)line, (void)text; }
  // Lets pending user events through during long work; true when the user pressed Stop
  // since the last call (each press is reported once).
  virtual bool stopPressed() { return false; }
  // The main window's status line, for work that runs outside a progress window (copying
  // update files, running a package program); an empty text clears it. Called again about
  // every half second while such work waits, so a window can repaint itself meanwhile.
  virtual void status(std::string_view text) { (void)text; }
  // Work goes on that the user has to wait for (the wait cursor); off again when it ends.
  virtual void busy(bool on) { (void)on; }
};

// The process-wide interface. Until a program installs its own, messages go to stderr
// as "caption: text" and every question is answered with its first button.
UserInterface& userInterface();
// Installs `ui` (not owned) and returns the previous one; nullptr restores the default.
UserInterface* setUserInterface(UserInterface* ui);

// Installs `ui` for its lifetime and puts the previous interface back afterwards.
class ScopedUserInterface {
 public:
  explicit ScopedUserInterface(UserInterface& ui) : previous_(setUserInterface(&ui)) {}
  ~ScopedUserInterface() { setUserInterface(previous_); }
  ScopedUserInterface(const ScopedUserInterface&) = delete;
  ScopedUserInterface& operator=(const ScopedUserInterface&) = delete;

 private:
  UserInterface* previous_;
};

// The text form used by halvdb and as the default: messages on stderr, progress on stdout.
class TextUserInterface : public UserInterface {
 public:
  explicit TextUserInterface(bool show_progress = false) : show_progress_(show_progress) {}
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override;
  void progress(int line, std::string_view text) override;

 private:
  bool show_progress_;
};

// The answer a question gets when nobody can be asked: its first button.
Answer firstButton(Buttons buttons);

}  // namespace halv
