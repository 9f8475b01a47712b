#include "platform/local_socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace halv::platform {

bool peerIsSameUser(int descriptor) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return length == sizeof cred && cred.uid == ::getuid();
}

}  // namespace halv::platform
