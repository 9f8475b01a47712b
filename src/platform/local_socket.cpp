/*
 * Stream sockets bound to a path, for talk between processes of one user on one machine. A
 * listener binds the path and hands out accepted connections; connectLocal makes the other end,
 * and both sides drop a peer running under another user. Sockets made or accepted here are
 * non-blocking, so waitReadable does the waiting before an accept or a read. Failures reach the
 * caller as false, -1 or a Result, and listen also relies on the errno that connectLocal leaves.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halv::platform {

bool peerIsSameUser(int descriptor) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return length == sizeof cred && cred.uid == ::getuid();
}

// Gives 0 when the peer's process is unknown; real process numbers are above 0.
int peerProcess(int descriptor) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return 0;
  return length == sizeof cred && cred.pid > 0 ? static_cast<int>(cred.pid) : 0;
}

namespace {

bool addressOf(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path must leave room for its final zero byte: with a sun_path of 108 bytes, 107 characters
  // is the longest that fits.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int newSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// Whether the thing at `path` is a socket of ours (and its inode).
bool ownSocketAt(const std::string& path, unsigned long long* inode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
  if (inode != nullptr) *inode = static_cast<unsigned long long>(st.st_ino);
  return true;
}

}  // namespace

LocalListener::~LocalListener() { close(); }

LocalListener::Result LocalListener::listen(const std::string& path) {
  close();
  sockaddr_un address{};
  if (!addressOf(path, address)) return Result::Failed;
  // The second pass exists only for a leftover socket: the first finds the address in use, gets no
  // answer there, unlinks it and binds again. A path still in use on the second pass is a failure,
  // so two starters cannot go on unlinking in turn.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Result::Failed;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // The inode is noted while the socket is fresh, so that close() can later tell this socket
      // from another one put at the same path.
      if (::listen(fd, 16) != 0 || !ownSocketAt(path, &inode_)) {
        ::close(fd);
        return Result::Failed;
      }
      descriptor_ = fd;
      path_ = path;
      return Result::Listening;
    }
    const int bind_error = errno;
    ::close(fd);
    if (bind_error != EADDRINUSE || attempt > 0) return Result::Failed;
    // Something is at the path: a live listener, a socket left behind, or no socket at all.
    if (!ownSocketAt(path, nullptr)) return Result::Failed;
    const int probe = connectLocal(path);
    if (probe >= 0) {
      ::close(probe);
      return Result::InUse;
    }
    // A non-blocking connect gives EAGAIN when the listener's queue is full, so somebody is alive
    // there.
    if (errno == EAGAIN) return Result::InUse;
    // Only a refused connection shows that nobody listens; after any other error the socket file
    // is left alone.
    if (errno != ECONNREFUSED) return Result::Failed;
    ::unlink(path.c_str());
  }
  return Result::Failed;
}

// Connections from other users are closed and the next one in the queue is taken. With the queue
// empty the non-blocking accept fails and -1 comes back.
int LocalListener::acceptSameUser() {
  while (descriptor_ >= 0) {
    const int fd = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return -1;
    }
    if (peerIsSameUser(fd)) return fd;
    ::close(fd);
  }
  return -1;
}

void LocalListener::close() {
  if (descriptor_ < 0) return;
  unsigned long long inode = 0;
  // The path is unlinked only while it still leads to the socket bound here; a successor's socket
  // has another inode and stays.
  if (ownSocketAt(path_, &inode) && inode == inode_) ::unlink(path_.c_str());
  ::close(descriptor_);
  descriptor_ = -1;
  path_.clear();
}

int connectLocal(const std::string& path) {
  sockaddr_un address{};
  if (!addressOf(path, address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = newSocket();
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // close() may change errno, and listen() chooses between in use, leftover and failed by this
    // value.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  if (!peerIsSameUser(fd)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

bool writeAll(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process. On false, part of the bytes may already have been sent.
    const ssize_t n = ::send(descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// True means the connection is still open, with the waiting bytes drained or the limit reached;
// false means the peer closed or the read failed. Bytes appended before that stay in `into`. With
// 300 bytes waiting and a limit of 300, the loop takes up to 256, then the rest.
bool readAvailable(int descriptor, std::string& into, std::size_t limit) {
  char buffer[256];
  while (limit > 0) {
    const std::size_t want = limit < sizeof buffer ? limit : sizeof buffer;
    const ssize_t n = ::recv(descriptor, buffer, want, MSG_DONTWAIT);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      limit -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

bool waitReadable(int descriptor, int timeout_ms) {
  pollfd watched{descriptor, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&watched, 1, timeout_ms);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // the read that follows tells what went wrong
  }
}

void closeDescriptor(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

}  // namespace halv::platform
