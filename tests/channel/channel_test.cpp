// The "HvLink" channel: presence, the two commands, stale sockets, and peers that misbehave.
#include "channel/channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "testsupport.h"

namespace halv::channel {
namespace {

using platform::LocalListener;

// Every test gets a fresh fixture, so its socket lies in a temporary folder of its own. The server
// runs on the test's own thread and takes in commands only when the test calls poll().
class ChannelTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Must stay below `dir`, since members are initialised in the order they are declared.
  std::string path = dir.file("HvLink");

  // Polls until `count` commands arrived or a generous number of rounds passed.
  static std::vector<ChannelCommand> Collect(ChannelServer& server, std::size_t count) {
    // May hold fewer commands than asked for after the rounds run out, or more when one poll
    // delivers several. Comparing the whole list therefore catches both lost and extra commands.
    std::vector<ChannelCommand> all;
    for (int round = 0; round < 2000 && all.size() < count; ++round) {
      for (const ChannelServer::Received& r : server.poll()) all.push_back(r.command);
      if (all.size() < count) ::usleep(1000);
    }
    return all;
  }
  // Connects and sends raw bytes, then closes.
  void SendRaw(const std::string& bytes) {
    const int fd = platform::connectLocal(path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::writeAll(fd, bytes));
    platform::closeDescriptor(fd);
  }
};

TEST_F(ChannelTest, PresentExactlyWhileTheServerListens) {
  EXPECT_FALSE(HvlinkPresent(path));
  EXPECT_FALSE(SendChannelCommand(ChannelCommand::Import, path));
  {
    ChannelServer server;
    ASSERT_EQ(server.listen(path), LocalListener::Result::Listening);
    EXPECT_TRUE(HvlinkPresent(path));
    server.close();
    EXPECT_FALSE(HvlinkPresent(path));
    // The same server object can listen again after close(), and this time it is left to the
    // destructor to clean up.
    ASSERT_EQ(server.listen(path), LocalListener::Result::Listening);
  }
  EXPECT_FALSE(HvlinkPresent(path));  // the destructor removes the socket
  // Looks at the name itself: a socket file left behind without a listener would also make
  // HvlinkPresent false.
  struct stat st {};
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(ChannelTest, CommandsArriveInOrderAndPresenceProbesCarryNone) {
  ChannelServer server;
  ASSERT_EQ(server.listen(path), LocalListener::Result::Listening);
  EXPECT_TRUE(HvlinkPresent(path));
  ASSERT_TRUE(SendChannelCommand(ChannelCommand::Import, path));
  ASSERT_TRUE(SendChannelCommand(ChannelCommand::Import, path));
  ASSERT_TRUE(SendChannelCommand(ChannelCommand::Close, path));
  // All sends succeeded before this first poll, so a sender does not depend on the server reading
  // at that moment. The probe above must not show up as a fourth command.
  EXPECT_EQ(Collect(server, 3),
            (std::vector<ChannelCommand>{ChannelCommand::Import, ChannelCommand::Import,
                                         ChannelCommand::Close}));
}

TEST_F(ChannelTest, UnknownLinesAreIgnoredAndOverlongLinesDropTheConnection) {
  ChannelServer server;
  ASSERT_EQ(server.listen(path), LocalListener::Result::Listening);
  // Only "101" gives a command here, Import, and its "\r" does no harm.
  SendRaw("hello\n102\n\n101\r\n");             // one known line among garbage
  SendRaw(std::string(5000, 'x') + "\n101\n");  // dropped before its line ends
  SendRaw("101");                               // no line end before the peer closed
  SendRaw("close\n");
  EXPECT_EQ(Collect(server, 2),
            (std::vector<ChannelCommand>{ChannelCommand::Import, ChannelCommand::Close}));
  // Collect stops at two commands, so one more poll checks that no third one follows.
  EXPECT_TRUE(server.poll().empty());
}

TEST_F(ChannelTest, TheWordBackWakesTheClientForItsOwnCommandsOnly) {
  ChannelServer server;
  ASSERT_EQ(server.listen(path), LocalListener::Result::Listening);
  ChannelClient other;
  // The second argument is the process expected to be listening. This one differs from the test's
  // own, so connect refuses.
  EXPECT_FALSE(other.connect(path, ::getpid() + 100000));  // listened on by someone else
  EXPECT_EQ(HvlinkProcess(path), ::getpid());

  ChannelClient client;
  ASSERT_TRUE(client.connect(path, ::getpid()));
  ASSERT_TRUE(client.send(ChannelCommand::Import));
  ASSERT_TRUE(client.send(ChannelCommand::Import));
  // Collect would keep only the commands, but answer() needs the connection each one came from.
  std::vector<ChannelServer::Received> received;
  for (int round = 0; round < 2000 && received.size() < 2; ++round) {
    for (const ChannelServer::Received& r : server.poll()) received.push_back(r);
    if (received.size() < 2) ::usleep(1000);
  }
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].connection, received[1].connection);
  // Both commands have been received but not answered, and receiving alone must not wake the
  // client.
  EXPECT_EQ(client.waitForAnswer(0), ChannelClient::Wait::TimedOut);
  server.answer(received[0].connection);
  // The word for the first command is not the answer to the second.
  EXPECT_EQ(client.waitForAnswer(20), ChannelClient::Wait::TimedOut);
  // Two commands were sent, so only the second answer completes the wait.
  server.answer(received[1].connection);
  EXPECT_EQ(client.waitForAnswer(10000), ChannelClient::Wait::Answered);

  // A program that ends with a command unanswered is gone, and a send then fails.
  ASSERT_TRUE(client.send(ChannelCommand::Import));
  // Takes the command in, so that the server closes with it received and unanswered.
  server.poll();
  server.close();
  EXPECT_EQ(client.waitForAnswer(10000), ChannelClient::Wait::Gone);
  EXPECT_FALSE(client.send(ChannelCommand::Import));
  EXPECT_EQ(HvlinkProcess(path), 0);
}

TEST_F(ChannelTest, SilentConnectionsDoNotBlockTheChannel) {
  ChannelServer server;
  ASSERT_EQ(server.listen(path), LocalListener::Result::Listening);
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) {
    const int fd = platform::connectLocal(path);
    // A connection may be refused once many are open; only those that succeeded are kept, to be
    // closed at the end.
    if (fd >= 0) silent.push_back(fd);
    server.poll();
  }
  ASSERT_TRUE(SendChannelCommand(ChannelCommand::Close, path));
  EXPECT_EQ(Collect(server, 1), std::vector<ChannelCommand>{ChannelCommand::Close});
  // Closed only now, so the silent connections stay open while the command gets through.
  for (int fd : silent) platform::closeDescriptor(fd);
}

TEST_F(ChannelTest, StaleSocketIsReplacedLiveOneIsNotAndNonSocketsAreLeftAlone) {
  {  // a socket left behind: bound, never listened on, not removed
    // bind creates the socket file and closing the descriptor does not remove it, which leaves
    // what a crashed server would leave.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_FALSE(HvlinkPresent(path));
  ChannelServer first;
  ASSERT_EQ(first.listen(path), LocalListener::Result::Listening);
  ChannelServer second;
  // A live listener is reported as InUse, unlike the stale file that the first server could
  // replace.
  EXPECT_EQ(second.listen(path), LocalListener::Result::InUse);
  second.close();  // must not remove the first one's socket
  EXPECT_TRUE(HvlinkPresent(path));
  first.close();

  // The first server's close() has removed its socket, so the name is free for a plain file.
  // Listening must then fail and leave the contents as they are.
  test::writeFile(path, "a plain file");
  ChannelServer third;
  EXPECT_EQ(third.listen(path), LocalListener::Result::Failed);
  EXPECT_EQ(test::readFile(path), "a plain file");
}

TEST_F(ChannelTest, PathsThatCannotBeSocketsFail) {
  ChannelServer server;
  // 200 characters are fine for a file name but exceed the 108 bytes that Linux allows for a
  // socket address path.
  EXPECT_EQ(server.listen(dir.file(std::string(200, 'n'))), LocalListener::Result::Failed);
  EXPECT_FALSE(HvlinkPresent(dir.file(std::string(200, 'n'))));
}

}  // namespace
}  // namespace halv::channel
