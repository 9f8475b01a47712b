/*
 * Passes one-line commands over a local socket and brings back a word for each finished import. On
 * the serving side poll() accepts, reads and splits lines, and tags each command with a connection
 * id that answer() later looks up. On the client side send() counts imports and take() counts
 * words, and the two waits loop over take() until the counts meet, the peer hangs up or time runs
 * out. The free functions open a connection of their own and close it before they return.
 */
#include "channel/channel.h"

#include <cerrno>
#include <chrono>

#include "platform/paths.h"

namespace halv::channel {

namespace {

// Connections kept open at once; a further one drops the oldest. Well-behaved peers send
// their line and close at once, so only a misbehaving peer ever fills this.
constexpr std::size_t kMaxConnections = 32;

// The default can itself be empty, so callers test the result before they use it.
std::string PathOrDefault(const std::string& path) { return path.empty() ? ChannelPath() : path; }

// Expects the line without its "\n" and drops one "\r", so "101\r\n" on the wire also matches.
// `command` is written only when the result is true.
bool ParseLine(std::string_view line, ChannelCommand& command) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == "101") {
    command = ChannelCommand::Import;
    return true;
  }
  if (line == "close") {
    command = ChannelCommand::Close;
    return true;
  }
  return false;
}

}  // namespace

std::string ChannelLine(ChannelCommand command) {
  return command == ChannelCommand::Import ? "101\n" : "close\n";
}

std::string ChannelPath() {
  const std::string folder = platform::runtimeFolder();
  return folder.empty() ? std::string() : platform::joinPath(folder, std::string(kChannelName));
}

ChannelServer::~ChannelServer() { close(); }

platform::LocalListener::Result ChannelServer::listen(const std::string& path) {
  // Listening again drops the old listener and its connections even if the new path then fails.
  // Ids keep counting up, so an old id cannot match a new connection.
  close();
  const std::string where = PathOrDefault(path);
  if (where.empty()) return platform::LocalListener::Result::Failed;
  return listener_.listen(where);
}

std::vector<ChannelServer::Received> ChannelServer::poll() {
  std::vector<Received> commands;
  for (int fd; (fd = listener_.acceptSameUser()) >= 0;) {
    // New connections join at the back, so the front is the oldest: the 33rd closes the first.
    if (connections_.size() >= kMaxConnections) {
      platform::closeDescriptor(connections_.front().descriptor);
      connections_.erase(connections_.begin());
    }
    connections_.push_back({fd, next_id_++, {}});
  }
  for (auto it = connections_.begin(); it != connections_.end();) {
    // The result is only noted here, because a peer may send "close\n" and hang up at once; its
    // lines must still be parsed before the connection goes.
    const bool open = platform::readAvailable(it->descriptor, it->pending, kChannelLineMax + 1);
    bool keep = open;
    for (std::size_t end; (end = it->pending.find('\n')) != std::string::npos;) {
      ChannelCommand command;
      if (ParseLine(std::string_view(it->pending).substr(0, end), command)) {
        commands.push_back({command, it->id});
      }
      it->pending.erase(0, end + 1);
    }
    // Only an unfinished line is left by now: 32 bytes may wait for their "\n", 33 drop the peer.
    // Commands already taken from it still count.
    if (it->pending.size() > kChannelLineMax) keep = false;
    if (keep) {
      ++it;
    } else {
      platform::closeDescriptor(it->descriptor);
      it = connections_.erase(it);
    }
  }
  return commands;
}

// Looks up the id, not a descriptor, because the system may give a closed descriptor's number to a
// later peer.
void ChannelServer::answer(unsigned long connection) {
  for (const Connection& c : connections_) {
    // A peer that does not read fills its buffer at most; the word is then lost to it alone.
    if (c.id == connection) platform::writeAll(c.descriptor, std::string(kChannelDoneLine));
  }
}

std::vector<int> ChannelServer::connectionDescriptors() const {
  std::vector<int> descriptors;
  descriptors.reserve(connections_.size());
  for (const Connection& c : connections_) descriptors.push_back(c.descriptor);
  return descriptors;
}

void ChannelServer::close() {
  for (const Connection& c : connections_) platform::closeDescriptor(c.descriptor);
  connections_.clear();
  listener_.close();
}

bool HvlinkPresent(const std::string& path) {
  const std::string where = PathOrDefault(path);
  if (where.empty()) return false;
  const int fd = platform::connectLocal(where);
  if (fd >= 0) {
    platform::closeDescriptor(fd);
    return true;
  }
  // On Linux a full backlog makes a non-blocking connect fail with EAGAIN, which proves a listener
  // exists. Nothing may run between the connect and this test that could change errno.
  return errno == EAGAIN;
}

// A listener too busy to connect gives 0 here although HvlinkPresent() reports it, so 0 does not
// prove absence.
int HvlinkProcess(const std::string& path) {
  const std::string where = PathOrDefault(path);
  if (where.empty()) return 0;
  const int fd = platform::connectLocal(where);
  if (fd < 0) return 0;
  const int pid = platform::peerProcess(fd);
  platform::closeDescriptor(fd);
  return pid;
}

bool SendChannelCommand(ChannelCommand command, const std::string& path) {
  const std::string where = PathOrDefault(path);
  if (where.empty()) return false;
  const int fd = platform::connectLocal(where);
  if (fd < 0) return false;
  // True means the line was written, not that the command was carried out.
  const bool sent = platform::writeAll(fd, ChannelLine(command));
  platform::closeDescriptor(fd);
  return sent;
}

ChannelClient::~ChannelClient() { close(); }

bool ChannelClient::connect(const std::string& path, int listener) {
  close();
  const std::string where = PathOrDefault(path);
  if (where.empty()) return false;
  const int fd = platform::connectLocal(where);
  if (fd < 0) return false;
  // Checked before descriptor_ is set, so a refused peer leaves the client unconnected.
  if (listener > 0 && platform::peerProcess(fd) != listener) {
    platform::closeDescriptor(fd);
    return false;
  }
  descriptor_ = fd;
  return true;
}

bool ChannelClient::send(ChannelCommand command) {
  if (descriptor_ < 0) return false;
  if (!platform::writeAll(descriptor_, ChannelLine(command))) {
    close();
    return false;
  }
  // Close earns no word, so counting it would leave waitForAnswer() waiting for one too many.
  if (command == ChannelCommand::Import) ++sent_;
  return true;
}

// Needs an open descriptor, which both waits check first. A word split over two reads, "do" then
// "ne\n", is joined in pending_.
bool ChannelClient::take() {
  const bool open = platform::readAvailable(descriptor_, pending_, 256);
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    if (std::string_view(pending_).substr(0, end + 1) == kChannelDoneLine) ++answered_;
    pending_.erase(0, end + 1);
  }
  // Nothing but the word is ever sent back; a peer that sends long lines is not ours.
  if (pending_.size() > kChannelLineMax) return false;
  return open;
}

ChannelClient::Wait ChannelClient::waitForAnswer(int timeout_ms) {
  if (descriptor_ < 0) return Wait::Gone;
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (!take()) {
      // Compared before close(), which zeroes both counts and would make every hang-up look
      // answered.
      const bool answered = answered_ >= sent_;
      close();
      return answered ? Wait::Answered : Wait::Gone;
    }
    if (answered_ >= sent_) return Wait::Answered;
    // Rounded up: a wait cut to 0 ms before its end would only spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || !platform::waitReadable(descriptor_, static_cast<int>(left)))
      return Wait::TimedOut;
  }
}

// Words that arrive meanwhile are still counted, but the counts are lost once the hang-up closes
// the connection.
bool ChannelClient::waitForHangUp(int timeout_ms) {
  if (descriptor_ < 0) return true;
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (!take()) {
      close();
      return true;
    }
    // Rounded up: a wait cut to 0 ms before its end would only spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || !platform::waitReadable(descriptor_, static_cast<int>(left))) return false;
  }
}

// Counts and partial text belong to one connection; carried over, they would upset the next one's
// first answer.
void ChannelClient::close() {
  platform::closeDescriptor(descriptor_);
  descriptor_ = -1;
  sent_ = answered_ = 0;
  pending_.clear();
}

}  // namespace halv::channel
