// The interface program: start-up (practice session, code form, channel), command 101, the
// close request. No window is shown; the "HvLink" channel (channel/channel.h) stands for the
// window other programs look for, and exists exactly from the end of the start-up (the code
// form settled) until the program closes. The channel is watched by socket notifiers: a
// command is taken the moment it arrives, and the word back goes out the moment the result
// is in the interface file. A batch program also watches the program that started it and
// closes once that one is gone, so that no batch program outlives its updater.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>

#include "channel/channel.h"
#include "link/core/command_line.h"
#include "link/core/rejected_codes.h"

namespace halv::link {

class HvlinkProgram : public QObject {
 public:
  // `unattended`: nobody is at a display (the offscreen platform), so the program never
  // waits for a person: questions are not asked, lists go to stderr.
  HvlinkProgram(CommandMode mode, bool unattended);
  ~HvlinkProgram() override;

  // The start-up after the command line: practice database and session, the channel, the
  // code form. False when the program must end without working (nothing is written then,
  // except result 3 when the code form question was cancelled).
  bool start();

  // Command 101: the import of the plan kind, the result written, the rejected codes shown;
  // single mode then closes the program.
  void importCommand();
  // A close that waits for the command at work, if any (the starter has gone).
  void requestClose();
  // The close request: ends the practice session, leaves the channel, quits the loop.
  void close();

  bool closed() const { return closed_; }

 private:
  bool openChannel();
  void watchChannel();
  void watchStarter();
  void onChannel();
  // Runs the queued commands one after the other; never inside itself (a dialog's event loop
  // may deliver more while one runs: they wait in the queue).
  void drain();
  int runImport();
  void showRejectedCodes();

  CommandMode mode_;
  bool unattended_;
  bool d_codes_ = true;
  bool closed_ = false;
  bool session_ = false;
  bool busy_ = false;
  channel::ChannelServer channel_;
  std::deque<channel::ChannelServer::Received> queue_;
  std::unique_ptr<QSocketNotifier> listen_notifier_;
  std::map<int, std::unique_ptr<QSocketNotifier>> connection_notifiers_;
  int starter_ = 0;
  int starter_end_ = -1;  // descriptor readable once the starter has ended
  std::unique_ptr<QSocketNotifier> starter_notifier_;
  QTimer starter_timer_;  // where no such descriptor can be had
  RejectedCodes rejected_;
};

// The whole program: the command line first (anything but a command word ends it at once
// with 0), then Qt, the start-up and the event loop. Always 0.
int RunHvlink(int argc, char** argv);

}  // namespace halv::link
