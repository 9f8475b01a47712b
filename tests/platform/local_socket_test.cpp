// The peer check of the programs' local channels.
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halv::platform {
namespace {

TEST(LocalSocket, PeerOfOurOwnUserIsAcceptedAnythingElseIsNot) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(peerIsSameUser(pair[0]));
  EXPECT_TRUE(peerIsSameUser(pair[1]));
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_FALSE(peerIsSameUser(pipe_ends[0]));  // not a socket: nobody can be told
  EXPECT_FALSE(peerIsSameUser(-1));
  for (int fd : {pair[0], pair[1], pipe_ends[0], pipe_ends[1]}) ::close(fd);
}

}  // namespace
}  // namespace halv::platform
