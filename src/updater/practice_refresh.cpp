#include "updater/practice_refresh.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "channel/channel.h"
#include "common/ui.h"
#include "exchange/interface_file.h"
#include "platform/input_file.h"
#include "platform/process.h"
#include "store/plan/insurance_plan.h"
#include "updater/insurance_update.h"
#include "updater/progress.h"
#include "updater/update_files.h"

namespace halv::updater {

namespace {

constexpr int kStartPollMs = 100;
// After the close request the program gets this long to end before we stop waiting for it.
constexpr int kCloseWaitMs = 5000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The started interface program: asked to close, and reaped, on every path out.
class HvlinkRun {
 public:
  HvlinkRun(const PracticeRefreshSetup& setup) : setup_(setup) {
    const std::string program =
        setup.hvlink.empty() ? platform::siblingProgram("Hvlink") : setup.hvlink;
    pid_ = platform::startProgram(program, {"Ins2"});
  }
  ~HvlinkRun() {
    if (pid_ <= 0) return;
    if (present_) channel::SendChannelCommand(channel::ChannelCommand::Close, setup_.channel);
    for (int waited = 0; waited < kCloseWaitMs; waited += kStartPollMs) {
      if (platform::programEnded(pid_)) return;
      SleepMs(kStartPollMs);
    }
  }
  HvlinkRun(const HvlinkRun&) = delete;
  HvlinkRun& operator=(const HvlinkRun&) = delete;

  // Waits until the program's channel is there, at most the setup's start wait. A program
  // that did not come up in time is ended, so that no batch program is left waiting for
  // commands nobody sends.
  bool waitUntilPresent() {
    if (pid_ <= 0) return false;
    for (int waited = 0;; waited += kStartPollMs) {
      if (channel::HvlinkPresent(setup_.channel)) return present_ = true;
      if (platform::programEnded(pid_)) {
        pid_ = -1;
        return false;
      }
      if (waited >= setup_.start_wait_ms) break;
      SleepMs(kStartPollMs);
    }
    platform::endProgram(pid_);
    platform::waitForProgram(pid_);
    pid_ = -1;
    return false;
  }

  // Hands the plan in the interface file over and waits for the two-byte answer.
  void importOne() const {
    if (!channel::SendChannelCommand(channel::ChannelCommand::Import, setup_.channel)) return;
    for (int look = 0; look < setup_.answer_looks; ++look) {
      if (look > 0) SleepMs(setup_.answer_poll_ms);
      if (exchange::ResultReady(setup_.request_file)) return;
    }
  }

 private:
  const PracticeRefreshSetup& setup_;
  int pid_ = -1;
  bool present_ = false;
};

}  // namespace

StepResult RunPracticeRefresh(const std::string& folder_text, const PracticeRefreshSetup& setup) {
  HvlinkRun hvlink(setup);
  if (!hvlink.waitUntilPresent()) {
    userInterface().message(kInsuranceUpdateCaption, kHvlinkDidNotStart, Icon::Warning,
                            Buttons::Ok);
    return StepResult::Finished;
  }
  const std::string folder = UpdateFolder(folder_text);
  auto plan = std::make_unique<plan::InsurancePlan>();
  char record[kEmployerUpdateSize];
  for (int number = 1; number <= kLastFamilyNumber; ++number) {
    platform::InputFile file;
    if (!file.open(FamilyFileName(folder, kEmployerFamily, number))) continue;
    for (;;) {
      if (RecordsRemaining() >= 0) {
        if (CheckStop()) return StepResult::Stopped;
        SetProgressLine(std::to_string(RecordsRemaining()), 1);
      }
      TakeOneRecord();
      if (file.read(record, sizeof record) < sizeof record) break;
      plan::ReadInsurancePlan(*plan, std::string_view(record, 7));
      if (reinterpret_cast<const char*>(plan.get())[0] != '\0' &&
          exchange::WriteInsuranceRequest(*plan, setup.request_file) == 1)
        hvlink.importOne();
    }
  }
  return StepResult::Finished;
}

}  // namespace halv::updater
