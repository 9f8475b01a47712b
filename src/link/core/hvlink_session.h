// The interface program's work without its windows: start-up (practice session, channel,
// code form), command 101, the close request. The Qt program (link/app) and the unattended
// program (link/unattended, the Windows build's Hvlink.exe) run the same session; they
// differ only in how a person is asked and shown things, and in their event loop.
#pragma once

#include <string>
#include <vector>

#include "channel/channel.h"
#include "common/ui.h"
#include "link/core/command_line.h"
#include "link/core/rejected_codes.h"

namespace halv::link {

// How often the channel is looked at while the program waits for commands, in
// milliseconds.
inline constexpr int kChannelPollMs = 20;

class HvlinkSession {
 public:
  // `unattended`: nobody is at a display, so the program never waits for a person:
  // questions are not asked, lists go to stderr.
  HvlinkSession(CommandMode mode, bool unattended);
  virtual ~HvlinkSession();
  HvlinkSession(const HvlinkSession&) = delete;
  HvlinkSession& operator=(const HvlinkSession&) = delete;

  // The start-up after the command line: practice database and session, the channel, the
  // code form. False when the program must end without working (nothing is written then,
  // except result 3 when the code form question was cancelled). After a true start a
  // single-mode program imports at once (`importPending`); a batch program waits for
  // command 101.
  bool start();
  bool importPending() const { return import_pending_; }

  // Takes the commands the channel brought and runs them.
  void pollChannel();
  // Command 101: the import of the plan kind, the result written, the rejected codes shown;
  // single mode then closes the program.
  void importCommand();
  // The close request: ends the practice session, leaves the channel.
  void close();
  bool closed() const { return closed_; }

 protected:
  // Dialog 101 for a person: 1, 2, or 0 when cancelled. Never called when unattended.
  virtual int askCodeVersion() { return 0; }
  // Dialog 102 for a person: the codes sorted. Never called when unattended.
  virtual void showRejectedCodesDialog(const std::vector<std::string>& /*codes*/) {}
  // The import runs: a busy cursor, where there is one.
  virtual void busy(bool /*on*/) {}
  // The program is closed: its event loop ends.
  virtual void closed_loop() {}

 private:
  int runImport();
  void showRejectedCodes();

  CommandMode mode_;
  bool unattended_;
  bool d_codes_ = true;
  bool closed_ = false;
  bool session_ = false;
  bool import_pending_ = false;
  channel::ChannelServer channel_;
  RejectedCodes rejected_;
};

// The unattended program: --version and --help, the command line (anything but a command
// word ends it at once with 0), the session in text form, and a loop that looks at the channel
// every kChannelPollMs until the program closes. Always 0.
int RunUnattendedHvlink(int argc, char** argv);

}  // namespace halv::link
