// The "HvLink" channel: how the viewer, the updater and halvdb see that the interface program
// is at work and hand it commands. The interface program listens on a local socket named
// "HvLink" in the per-user runtime folder exactly while it works: from the end of its start-up
// until it closes. "Hvlink is present" means a connection to that socket succeeds.
//
// Messages are short lines of text, one command per line: "101\n" (import the plan in the
// interface file) and "close\n" (end the program). A connection may carry several lines or
// none (a presence probe). Both ends check that the other runs as the same user; anything a
// peer sends that is not a known line is ignored, and a line longer than kChannelLineMax
// drops the connection.
//
// The word back: once the interface program is done with a "101" (its two-byte result is in
// the interface file, or the import ended without one), it writes "done\n" on the
// connection that carried that command, one word per command and in their order. A waiting
// side therefore wakes the moment the result is there instead of looking at the file on a
// clock; the result itself is still read from the file. A peer that only sends and closes
// never sees the word, which is fine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/local_socket.h"

namespace halv::channel {

inline constexpr std::string_view kChannelName = "HvLink";
inline constexpr std::size_t kChannelLineMax = 32;
// The word the interface program writes back after each command 101.
inline constexpr std::string_view kChannelDoneLine = "done\n";

enum class ChannelCommand {
  Import,  // command 101
  Close,   // the close request
};

// The line that carries a command, with its "\n".
std::string ChannelLine(ChannelCommand command);

// The channel's socket path in the runtime folder; empty when no private runtime folder can
// be had.
std::string ChannelPath();

// The listening end, owned by the interface program.
class ChannelServer {
 public:
  ChannelServer() = default;
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Starts listening at `path` (ChannelPath() when empty). InUse when another interface
  // program already listens there.
  platform::LocalListener::Result listen(const std::string& path = {});
  bool listening() const { return listener_.listening(); }
  // The listening descriptor, for an event loop that watches it.
  int descriptor() const { return listener_.descriptor(); }

  // A command and the connection that carried it (an id, never reused while the server
  // lives).
  struct Received {
    ChannelCommand command;
    unsigned long connection;
  };

  // Takes pending connections and what they sent, without waiting; the complete commands
  // received since the last call, in arrival order.
  std::vector<Received> poll();

  // Writes the word back on `connection` ("done"); nothing when that peer is gone.
  void answer(unsigned long connection);

  // The descriptors of the open connections, for an event loop that watches them; valid
  // until the next poll() or close().
  std::vector<int> connectionDescriptors() const;

  // Stops listening (the program is no longer present) and drops every connection.
  void close();

 private:
  struct Connection {
    int descriptor;
    unsigned long id;
    std::string pending;
  };
  platform::LocalListener listener_;
  std::vector<Connection> connections_;
  unsigned long next_id_ = 1;
};

// "A window of class HvLink exists": a connection to the channel succeeds (or the channel is
// there but too busy to take one). Never waits.
bool HvlinkPresent(const std::string& path = {});

// The process id of the interface program that listens on the channel; 0 when none does
// (or it cannot be told). Never waits.
int HvlinkProcess(const std::string& path = {});

// Sends one command; false when no interface program listens.
bool SendChannelCommand(ChannelCommand command, const std::string& path = {});

// The side that hands commands over and waits for the word back: one connection, kept open
// for as many commands as it sends.
class ChannelClient {
 public:
  ChannelClient() = default;
  ~ChannelClient();
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;

  // Connects to the channel at `path` (the default when empty). With `listener` > 0, only to
  // the interface program of that process id: a channel held by another one counts as not
  // there. False when no (such) program listens.
  bool connect(const std::string& path = {}, int listener = 0);
  bool connected() const { return descriptor_ >= 0; }

  // Sends a command; false when the program is gone (the connection is then closed).
  bool send(ChannelCommand command);

  enum class Wait {
    Answered,  // the word for every command 101 sent so far has come
    TimedOut,  // not yet
    Gone,      // the program hung up (ended or closed its channel)
  };
  // Waits at most `timeout_ms` milliseconds (0: only looks) for the word for the last
  // command 101 sent. Words for earlier commands that come late are taken on the way.
  Wait waitForAnswer(int timeout_ms);

  // Waits at most `timeout_ms` for the program to hang up; true once it has.
  bool waitForHangUp(int timeout_ms);

  void close();

 private:
  // Reads what is there; false when the peer hung up.
  bool take();

  int descriptor_ = -1;
  unsigned long sent_ = 0;      // commands 101 sent
  unsigned long answered_ = 0;  // words received
  std::string pending_;
};

}  // namespace halv::channel
