// One viewer per user, with real processes: the test is the first viewer and starts the
// real program as the second. Also the channel's stale-socket handling and garbage, and the
// screenshot run of the program.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QFile>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstring>
#include <future>

#include "gui_support.h"
#include "viewer/app/main_window.h"
#include "viewer/app/plan_view.h"
#include "viewer/app/single_instance.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/lookup_handoff.h"

namespace halv::viewer {
namespace {

using test::GuiTest;
using test::RunProgram;
using test::WaitUntil;
using viewer::CurrentInsurancePlan;
using viewer::CurrentManagedCarePlan;

// A second start's hand-off from another thread, while this one serves the channel.
bool HandOff(const std::string& path, const std::string& id) {
  std::future<bool> done =
      std::async(std::launch::async, [&] { return HandOffToFirstViewer(path, id); });
  WaitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return done.get();
}

class InstanceTest : public GuiTest {
 protected:
  // This process as the first viewer: the mutex, the window and its channel.
  void becomeFirstViewer() {
    ASSERT_EQ(AcquireInstanceMutex(mutex), InstanceRole::First);
    window = std::make_unique<MainWindow>(ViewerMode::Insurance);
    window->show();
    channel = std::make_unique<InstanceChannel>(
        [this](ChannelRequest r) { window->handleChannelRequest(r); });
    ASSERT_TRUE(channel->listen(ChannelPath()));
  }

  std::unique_ptr<platform::FileLock> mutex;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<InstanceChannel> channel;
};

TEST_F(InstanceTest, SecondStartHandsItsPlanToTheFirstAndEnds) {
  becomeFirstViewer();
  window->showMinimized();
  EXPECT_EQ(RunProgram({QStringLiteral("[0000003")}), 0);
  ASSERT_TRUE(WaitUntil(
      [] { return std::string(CurrentInsurancePlan().employer.halvicPlanNumber()) == "0000003"; }));
  EXPECT_EQ(ReadLookupId(), "0000003");
  EXPECT_FALSE(window->isMinimized());  // brought back

  EXPECT_EQ(RunProgram({QStringLiteral("[M200001")}), 0);
  ASSERT_TRUE(WaitUntil([this] {
    return window->mode() == ViewerMode::ManagedCare && window->planView().planShown();
  }));
  EXPECT_EQ(std::string(CurrentManagedCarePlan().plan.halvicPlanNumber()), "M200001");

  // Without a plan id the second start clears the plan shown.
  EXPECT_EQ(RunProgram({}), 0);
  ASSERT_TRUE(WaitUntil([this] { return !window->planView().planShown(); }));
  EXPECT_EQ(window->windowTitle(), "Kelvora Halvic Viewer - Managed Care");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(InstanceTest, SecondStartBringsTheWindowToTheFrontElseAsksForAttention) {
  becomeFirstViewer();
  int alerts = 0;
  window->askForAttention = [&alerts] { ++alerts; };
  QWidget other;  // another program's window that has the keyboard
  other.show();
  auto activate = [](QWidget& w) {
    w.activateWindow();
    return WaitUntil([&w] { return w.isActiveWindow(); });
  };
  ASSERT_TRUE(activate(other));
  window->showMinimized();
  EXPECT_EQ(RunProgram({QStringLiteral("[0000001")}), 0);
  EXPECT_TRUE(WaitUntil([this] { return window->isActiveWindow(); }, 5000));
  EXPECT_FALSE(window->isMinimized());
  QTest::qWait(2 * MainWindow::kAttentionWaitMs);
  EXPECT_EQ(alerts, 0);

  // A desktop that keeps the keyboard where it is: the window asks for attention instead.
  ASSERT_TRUE(activate(other));
  window->handleChannelRequest(ChannelRequest::Front);
  ASSERT_TRUE(activate(other));
  EXPECT_TRUE(WaitUntil([&alerts] { return alerts > 0; }, 5000));
  EXPECT_EQ(alerts, 1);
}

TEST_F(InstanceTest, MutexAdmitsOneViewerAtATime) {
  std::unique_ptr<platform::FileLock> first, second;
  EXPECT_EQ(AcquireInstanceMutex(first), InstanceRole::First);
  EXPECT_EQ(AcquireInstanceMutex(second), InstanceRole::Second);
  first.reset();  // the first viewer ended (or crashed)
  EXPECT_EQ(AcquireInstanceMutex(second), InstanceRole::First);
}

TEST_F(InstanceTest, StaleSocketIsReplacedButALiveOneIsLeftAlone) {
  const std::string path = ChannelPath();
  ASSERT_FALSE(path.empty());
  // What a crashed viewer leaves: a bound socket file that nobody listens on.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  std::vector<ChannelRequest> received;
  InstanceChannel first([&received](ChannelRequest r) { received.push_back(r); });
  ASSERT_TRUE(first.listen(path));
  EXPECT_TRUE(HandOff(path, ""));
  EXPECT_EQ(received,
            (std::vector<ChannelRequest>{ChannelRequest::Front, ChannelRequest::ClearPlan}));

  InstanceChannel intruder([](ChannelRequest) {});
  EXPECT_FALSE(intruder.listen(path));
  received.clear();
  EXPECT_TRUE(HandOff(path, "0000001"));
  EXPECT_EQ(received, (std::vector<ChannelRequest>{ChannelRequest::Front, ChannelRequest::LookUp}));
  EXPECT_EQ(ReadLookupId(), "0000001");
}

TEST_F(InstanceTest, ChannelIgnoresWhatItDoesNotKnow) {
  const std::string path = ChannelPath();
  std::vector<ChannelRequest> received;
  auto listener =
      std::make_unique<InstanceChannel>([&received](ChannelRequest r) { received.push_back(r); });
  ASSERT_TRUE(listener->listen(path));

  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  ASSERT_TRUE(socket.waitForConnected(5000));
  socket.write("COMMAND 105\nfront\n" + QByteArray(200, 'x'));
  socket.flush();
  // The overlong line ends the connection; the lines before it did nothing.
  ASSERT_TRUE(WaitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_TRUE(received.empty());

  // Nobody there: the hand-off gives up, and still leaves the plan id for the next viewer.
  listener.reset();
  EXPECT_FALSE(HandOffToFirstViewer(path, "M100001", 0));
  EXPECT_EQ(ReadLookupId(), "M100001");
}

TEST_F(InstanceTest, ScreenshotRunSavesEveryPicture) {
  const std::string folder = db.world.dir.file("shots");
  QByteArray output;
  EXPECT_EQ(RunProgram({"--screenshot-dir", QString::fromStdString(folder), "--insurance",
                        "0000001", "--managed-care", "M100001"},
                       &output),
            0)
      << output.toStdString();
  for (const char* name : {"insurance", "insurance-detail", "insurance-fee-schedule",
                           "insurance-select", "managed-care", "managed-care-detail",
                           "managed-care-fee-schedule", "managed-care-select"}) {
    QImage picture(QString::fromStdString(folder + "/" + name + ".png"));
    EXPECT_FALSE(picture.isNull()) << name;
    EXPECT_GT(picture.width(), 300) << name;
  }
  // A mode without a plan id: its empty main window only.
  const std::string insurance_only = db.world.dir.file("insurance only");
  EXPECT_EQ(RunProgram({"--screenshot-dir", QString::fromStdString(insurance_only), "--insurance",
                        "0000002"}),
            0);
  EXPECT_FALSE(QImage(QString::fromStdString(insurance_only + "/managed-care.png")).isNull());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(insurance_only + "/managed-care-detail.png")));
  EXPECT_FALSE(QFile::exists(
      QString::fromStdString(insurance_only + "/insurance-fee-schedule.png")));  // none

  EXPECT_EQ(
      RunProgram({"--screenshot-dir", QString::fromStdString(folder), "--insurance", "0009999"}),
      1);
  EXPECT_EQ(RunProgram({"--screenshot-dir", QString::fromStdString(folder), "--insurance", "12"}),
            2);
  EXPECT_EQ(RunProgram({"--screenshot-dir"}), 2);
}

// The start-up benchmark's run: the real program, as the first viewer, ends by itself once
// its window has painted (a run that never ended would hang the benchmark).
TEST_F(InstanceTest, StartUpRunEndsAfterTheFirstPaint) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HALVIC_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
  if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QByteArray output;
  EXPECT_EQ(RunProgram({QStringLiteral("[0000002")}, &output, &environment), 0)
      << output.toStdString();
}

}  // namespace
}  // namespace halv::viewer
