// Local (Unix-domain) stream sockets: the channels between the programs of one user.
#pragma once

#include <string>

namespace halv::platform {

// True when the process at the other end of the connected local socket `descriptor` runs as
// this process's user (SO_PEERCRED); false when it runs as anyone else or that cannot be
// told. The channels of the programs talk only to their own user.
bool peerIsSameUser(int descriptor);

// The process id of the peer of the connected local socket `descriptor` (for a connection to
// a listener: the process that listens); 0 when it cannot be told.
int peerProcess(int descriptor);

// A listening socket at a path in a private folder. Non-blocking: accepting never waits.
class LocalListener {
 public:
  enum class Result { Listening, InUse, Failed };

  LocalListener() = default;
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Binds and listens at `path`. A socket left there by a program that ended without removing
  // it (nobody accepts on it) is replaced; a live one gives InUse; anything else at the path,
  // or a failing call, gives Failed.
  Result listen(const std::string& path);
  bool listening() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }

  // A pending connection from a process of this user, non-blocking and close-on-exec;
  // -1 when none is pending. Connections of other users are closed unheard.
  int acceptSameUser();

  // Stops listening and removes the path, when it still is the socket this listener made.
  void close();

 private:
  int descriptor_ = -1;
  std::string path_;
  unsigned long long inode_ = 0;
};

// Connects to the socket at `path` without waiting; the connected descriptor (non-blocking,
// close-on-exec), or -1 with errno: ECONNREFUSED or ENOENT when nothing listens there, EAGAIN
// when a listener is there but its queue of connections is full (it is busy), EACCES when
// the listener runs as another user.
int connectLocal(const std::string& path);

// Writes all of `bytes` to a connected socket; false when the peer is gone or would not take
// them (the messages of the channels are a few bytes, far below any socket buffer).
bool writeAll(int descriptor, const std::string& bytes);

// Reads what is there without waiting, appending at most `limit` bytes to `into`. False when
// the peer has closed its end (after the last bytes were taken) or the socket failed.
bool readAvailable(int descriptor, std::string& into, std::size_t limit);

// Waits until `descriptor` has bytes to read or its peer has hung up, at most `timeout_ms`
// milliseconds (0: only looks). False when the time ran out.
bool waitReadable(int descriptor, int timeout_ms);

void closeDescriptor(int descriptor);

}  // namespace halv::platform
