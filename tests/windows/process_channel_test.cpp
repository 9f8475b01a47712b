// Programs started with an argument list, and the "HvLink" channel over a named pipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "settings_env.h"
#include "testsupport.h"

namespace halv {
namespace {

// This test program started as a child with "--write-arguments FILE ARGS...": it writes
// ARGS one per line to FILE and ends with the number of them.
int WriteArguments(int argc, char** argv) {
  // Binary mode keeps each '\n' a single byte; text mode on Windows would write two, and the
  // parent's comparison would fail.
  std::ofstream out(argv[2], std::ios::binary);
  for (int i = 3; i < argc; ++i) out << argv[i] << '\n';
  // This becomes the exit status: 8 arguments make argc 11, and 11 - 3 = 8.
  return argc - 3;
}

// The test starts its own program as the child, which writes down what it received. The exit
// status checks the number of arguments and the file their exact bytes.
TEST(WindowsProcess, ArgumentsArriveOneByOneWithoutAShell) {
  test::TempDir dir;
  const std::string self = platform::siblingProgram("windows_platform_tests");
  ASSERT_NE(self.find("windows_platform_tests.exe"), std::string::npos) << self;
  const std::string file = dir.file("args.txt");
  // Each entry would break under careless quoting: a blank splits, a last backslash can swallow
  // the closing quote, an empty text can vanish, and a shell would act on the &, | and %PATH%.
  const std::vector<std::string> args = {"Ins",       "two words", "quote\"inside", "trail\\",
                                         "back\\\"q", "",          "a & b | c",     "%PATH%"};
  std::vector<std::string> all = {"--write-arguments", file};
  all.insert(all.end(), args.begin(), args.end());
  const int pid = platform::startProgram(self, all);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(platform::waitForProgram(pid), static_cast<int>(args.size()));
  std::string expected;
  // One line per argument makes the empty one visible as an empty line.
  for (const std::string& a : args) expected += a + "\n";
  EXPECT_EQ(test::readFile(file), expected);

  EXPECT_EQ(platform::startProgram("windows_platform_tests.exe", {}), -1);  // not absolute
  EXPECT_EQ(platform::startProgram(dir.file("missing.exe"), {}), -1);
  EXPECT_EQ(platform::waitForProgram(12345678), -1);  // no child of ours
}

TEST(WindowsProcess, AWatchedProgramIsEndedAtItsTimeOutOrWhenStopped) {
  test::TempDir dir;
  const std::string self = platform::siblingProgram("windows_platform_tests");
  int ticks = 0;
  // ticks only grows from 0, so the callback never asks to stop, and the limit of 300 ends the
  // child long before its sleep of a minute does.
  platform::WatchedRun run = platform::runWatchedProgram(self, {"--sleep"}, dir.path(), 300, 50,
                                                         [&] { return ++ticks < 0; });
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timed_out);
  EXPECT_FALSE(run.stopped);
  EXPECT_GT(ticks, 0);
  ticks = 0;
  // Now the callback ends the run at its third call. The count of exactly 3 shows that it is not
  // called again afterwards.
  run = platform::runWatchedProgram(self, {"--sleep"}, dir.path(), 60000, 20,
                                    [&] { return ++ticks == 3; });
  EXPECT_TRUE(run.stopped);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(ticks, 3);
  // Without a callback the run goes to its own end; the single argument "x" gives exit status 1.
  run = platform::runWatchedProgram(self, {"--write-arguments", dir.file("a"), "x"}, dir.path(),
                                    60000, 50, nullptr);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 1);
}

// The steps build on each other: nobody listens, one server listens, commands and then garbage
// arrive, and the server closes. Each stage checks what a sender can see.
TEST(WindowsChannel, PresentWhileListeningCommandsArriveOnlyOneListener) {
  test::SettingsWorld world;
  const std::string path = channel::ChannelPath();
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(channel::HvlinkPresent());
  // With no listener a command is refused, not kept for a later one.
  EXPECT_FALSE(channel::SendChannelCommand(channel::ChannelCommand::Import));

  channel::ChannelServer server;
  ASSERT_EQ(server.listen(), platform::LocalListener::Result::Listening);
  channel::ChannelServer second;
  EXPECT_EQ(second.listen(), platform::LocalListener::Result::InUse);
  EXPECT_TRUE(channel::HvlinkPresent());
  EXPECT_TRUE(server.poll().empty());  // the presence probe sent nothing

  EXPECT_TRUE(channel::SendChannelCommand(channel::ChannelCommand::Import));
  EXPECT_TRUE(channel::SendChannelCommand(channel::ChannelCommand::Close));
  std::vector<channel::ChannelCommand> got;
  // Commands may arrive after a delay, so polling goes on for up to 50 rounds of 10 ms and stops
  // once both are in. The comparison below also fixes their order.
  for (int i = 0; i < 50 && got.size() < 2; ++i) {
    for (const channel::ChannelServer::Received& r : server.poll()) got.push_back(r.command);
    platform::sleepMilliseconds(10);
  }
  EXPECT_EQ(got, (std::vector<channel::ChannelCommand>{channel::ChannelCommand::Import,
                                                       channel::ChannelCommand::Close}));
  // A line too long, then garbage: dropped, nothing taken as a command.
  const int fd = platform::connectLocal(path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::writeAll(fd, std::string(100, '1') + "\nnonsense\n"));
  platform::closeDescriptor(fd);
  // One empty poll could just mean that the bytes have not arrived yet, so the check is repeated
  // for about 100 ms.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(server.poll().empty());
    platform::sleepMilliseconds(10);
  }

  server.close();
  // close() alone ends the presence; the server object itself still exists.
  EXPECT_FALSE(channel::HvlinkPresent());
  // Another KELVORA_HOME is another channel.
  test::SettingsWorld other;
  // path was taken under the first world, before this one changed the environment.
  EXPECT_NE(channel::ChannelPath(), path);
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) {
  // The child modes come before the test framework starts, so a child runs no tests and its
  // arguments stay untouched. Requiring 3 arguments makes sure that argv[2], the output file, is
  // there.
  if (argc >= 3 && std::strcmp(argv[1], "--write-arguments") == 0)
    return halv::WriteArguments(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "--sleep") == 0) {
    // A minute outlasts the 300 limit of the time-out test, yet a child left behind still ends by
    // itself.
    halv::platform::sleepMilliseconds(60000);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
