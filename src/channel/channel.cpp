#include "channel/channel.h"

#include <cerrno>

#include "platform/paths.h"

namespace halv::channel {

namespace {

// Connections kept open at once; a further one drops the oldest. Well-behaved peers send
// their line and close at once, so only a misbehaving peer ever fills this.
constexpr std::size_t kMaxConnections = 32;

std::string PathOrDefault(const std::string& path) { return path.empty() ? ChannelPath() : path; }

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
  close();
  const std::string where = PathOrDefault(path);
  if (where.empty()) return platform::LocalListener::Result::Failed;
  return listener_.listen(where);
}

std::vector<ChannelCommand> ChannelServer::poll() {
  std::vector<ChannelCommand> commands;
  for (int fd; (fd = listener_.acceptSameUser()) >= 0;) {
    if (connections_.size() >= kMaxConnections) {
      platform::closeDescriptor(connections_.front().descriptor);
      connections_.erase(connections_.begin());
    }
    connections_.push_back({fd, {}});
  }
  for (auto it = connections_.begin(); it != connections_.end();) {
    const bool open = platform::readAvailable(it->descriptor, it->pending, kChannelLineMax + 1);
    bool keep = open;
    for (std::size_t end; (end = it->pending.find('\n')) != std::string::npos;) {
      ChannelCommand command;
      if (ParseLine(std::string_view(it->pending).substr(0, end), command)) {
        commands.push_back(command);
      }
      it->pending.erase(0, end + 1);
    }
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
  return errno == EAGAIN;
}

bool SendChannelCommand(ChannelCommand command, const std::string& path) {
  const std::string where = PathOrDefault(path);
  if (where.empty()) return false;
  const int fd = platform::connectLocal(where);
  if (fd < 0) return false;
  const bool sent = platform::writeAll(fd, ChannelLine(command));
  platform::closeDescriptor(fd);
  return sent;
}

}  // namespace halv::channel
