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
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/local_socket.h"

namespace halv::channel {

inline constexpr std::string_view kChannelName = "HvLink";
inline constexpr std::size_t kChannelLineMax = 32;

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

  // Takes pending connections and what they sent, without waiting; the complete commands
  // received since the last call, in arrival order.
  std::vector<ChannelCommand> poll();

  // Stops listening (the program is no longer present) and drops every connection.
  void close();

 private:
  struct Connection {
    int descriptor;
    std::string pending;
  };
  platform::LocalListener listener_;
  std::vector<Connection> connections_;
};

// "A window of class HvLink exists": a connection to the channel succeeds (or the channel is
// there but too busy to take one). Never waits.
bool HvlinkPresent(const std::string& path = {});

// Sends one command; false when no interface program listens.
bool SendChannelCommand(ChannelCommand command, const std::string& path = {});

}  // namespace halv::channel
