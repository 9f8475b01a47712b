// Starting the system's programs: by absolute path only, an argument list taken as it is,
// exit codes and signals, and the program's own folder.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/local_socket.h"

namespace halv::platform {
namespace {

TEST(Process, ArgumentsReachTheProgramUnchangedAndExitCodesComeBack) {
  // A shell would expand these; the list form hands them over as they are.
  const int pid =
      startProgram("/bin/sh", {"-c", "test \"$1\" = '$HOME;*' && exit 7", "x", "$HOME;*"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitForProgram(pid), 7);
  const int sleeper = startProgram("/bin/sleep", {"30"});
  ASSERT_GT(sleeper, 0);
  EXPECT_FALSE(programEnded(sleeper));
  EXPECT_NE(::getpgid(sleeper), ::getpgid(0));  // a group of its own
  endProgram(sleeper);
  EXPECT_EQ(waitForProgram(sleeper), 128 + 15);
  EXPECT_TRUE(programEnded(sleeper));
}

TEST(Process, OnlyAbsolutePathsOfProgramsThatExistStart) {
  EXPECT_EQ(startProgram("sh", {"-c", "exit 0"}), -1);
  EXPECT_EQ(startProgram("", {}), -1);
  EXPECT_EQ(startProgram("/nonexistent/Hvlink", {"Ins"}), -1);
  EXPECT_EQ(waitForProgram(-1), -1);
}

TEST(Process, AProgramsEndIsToldByItsDescriptorAndSeenBeforeItIsReaped) {
  const int sleeper = startProgram("/bin/sleep", {"30"});
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(processRunning(sleeper));
  EXPECT_TRUE(processRunning(parentProcess()));
  const int end = processEndDescriptor(sleeper);
  if (end >= 0) {
    EXPECT_FALSE(waitReadable(end, 0));
  }
  endProgram(sleeper);
  if (end >= 0) {
    EXPECT_TRUE(waitReadable(end, 30000));
  }
  while (processRunning(sleeper)) ::usleep(1000);  // ended, not reaped yet: not running
  EXPECT_EQ(waitForProgram(sleeper), 128 + 15);
  closeDescriptor(end);
  EXPECT_FALSE(processRunning(sleeper));
  EXPECT_FALSE(processRunning(-1));
}

TEST(Process, SiblingsLiveInTheRunningProgramsFolder) {
  const std::string folder = ownProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(siblingProgram("Hvlink"), folder + "/Hvlink");
  EXPECT_EQ(::access((folder + "/platform_tests").c_str(), X_OK), 0);
}

}  // namespace
}  // namespace halv::platform
