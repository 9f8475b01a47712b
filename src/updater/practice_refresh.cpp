#include "updater/practice_refresh.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "channel/channel.h"
#include "common/ui.h"
#include "exchange/interface_file.h"
#include "platform/display.h"
#include "platform/input_file.h"
#include "platform/process.h"
#include "store/isam.h"
#include "store/plan/insurance_plan.h"
#include "updater/insurance_update.h"
#include "updater/progress.h"
#include "updater/update_files.h"

namespace halv::updater {

namespace {

// Between two looks for the program's channel at start-up.
constexpr int kStartLookMs = 10;
// After the close request the program gets this long to end before we stop waiting for it.
constexpr int kCloseWaitMs = 5000;
// The longest stretch a wait goes without letting the progress window repaint.
constexpr int kPumpEveryMs = 50;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// How the start of the program went.
enum class Start { Present, DidNotStart, Stopped };

// How one plan's hand-over went.
enum class Handed { Answered, NoAnswer, ProgramGone };

// The started interface program: asked to close, and reaped, on every path out.
class HvlinkRun {
 public:
  explicit HvlinkRun(const PracticeRefreshSetup& setup) : setup_(setup) {
    const std::string program =
        setup.hvlink.empty() ? platform::siblingProgram("Hvlink") : setup.hvlink;
    pid_ = platform::startProgram(program, {"Ins2"});
  }
  ~HvlinkRun() {
    if (pid_ <= 0) return;
    if (channel_.connected()) channel_.send(channel::ChannelCommand::Close);
    channel_.close();
    for (int waited = 0; waited < kCloseWaitMs; waited += kStartLookMs) {
      if (platform::programEnded(pid_)) return;
      SleepMs(kStartLookMs);
    }
  }
  HvlinkRun(const HvlinkRun&) = delete;
  HvlinkRun& operator=(const HvlinkRun&) = delete;

  // Waits until the channel of the program we started is there (another interface program
  // on the channel is not ours and gets nothing): at most the setup's start wait, and beyond
  // it for as long as the program runs and can still be asking a person (its code question
  // has no time limit: a person may take a while over it). The progress window stays live
  // meanwhile and a stop ends the wait. A program that did not come up, or whose run was
  // stopped, is ended, so that no batch program is left waiting for commands nobody sends.
  Start waitUntilPresent() {
    if (pid_ <= 0) return Start::DidNotStart;
    for (int waited = 0;;) {
      if (channel_.connect(setup_.channel, pid_)) return Start::Present;
      if (platform::programEnded(pid_)) {
        pid_ = -1;
        return Start::DidNotStart;
      }
      if (waited >= setup_.start_wait_ms && !canStillAsk()) break;
      if (CheckStop()) {
        endProgram();
        return Start::Stopped;
      }
      SleepMs(kStartLookMs);
      if (waited < setup_.start_wait_ms) waited += kStartLookMs;  // no overflow on a long wait
    }
    endProgram();
    return Start::DidNotStart;
  }

  // Hands the plan in the interface file over and waits for the two-byte answer: the
  // program's word on the channel wakes the wait, the answer itself is read from the file.
  // The budget is the setup's looks times its pause (about 5 seconds); the progress window
  // repaints meanwhile.
  Handed importOne() {
    if (!channel_.send(channel::ChannelCommand::Import)) return Handed::ProgramGone;
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds((setup_.answer_looks - 1) * setup_.answer_poll_ms);
    for (;;) {
      // Rounded up, so that the last slice waits out the budget instead of spinning.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int slice = left <= 0              ? 0
                        : left >= kPumpEveryMs ? kPumpEveryMs
                                               : static_cast<int>(left);
      const channel::ChannelClient::Wait wait = channel_.waitForAnswer(slice);
      switch (wait) {
        case channel::ChannelClient::Wait::Answered:
          return exchange::ResultReady(setup_.request_file) ? Handed::Answered : Handed::NoAnswer;
        case channel::ChannelClient::Wait::Gone:
          // The word may have been on its way; what the file holds tells.
          if (exchange::ResultReady(setup_.request_file)) return Handed::Answered;
          return Handed::ProgramGone;
        case channel::ChannelClient::Wait::TimedOut:
          break;
      }
      if (Clock::now() >= deadline) {
        // One last look, as the last of the looks was.
        return exchange::ResultReady(setup_.request_file) ? Handed::Answered : Handed::NoAnswer;
      }
      PumpMessages();
    }
  }

 private:
  bool canStillAsk() const {
    return setup_.can_still_ask ? setup_.can_still_ask() : platform::startedWindowsReachAPerson();
  }
  void endProgram() {
    platform::endProgram(pid_);
    platform::waitForProgram(pid_);
    pid_ = -1;
  }

  const PracticeRefreshSetup& setup_;
  int pid_ = -1;
  channel::ChannelClient channel_;
};

// The employer records in files `from` ... 999 of the folder.
long EmployerRecordsFrom(const std::string& folder, int from) {
  long records = 0;
  for (int number = from; number <= kLastFamilyNumber; ++number) {
    platform::InputFile file;
    if (file.open(FamilyFileName(folder, kEmployerFamily, number)))
      records += static_cast<long>(file.size() / kEmployerUpdateSize);
  }
  return records;
}

}  // namespace

StepResult RunPracticeRefresh(const std::string& folder_text, const PracticeRefreshSetup& setup) {
  HvlinkRun hvlink(setup);
  switch (hvlink.waitUntilPresent()) {
    case Start::Present:
      break;
    case Start::Stopped:
      return StepResult::Stopped;
    case Start::DidNotStart:
      userInterface().message(kInsuranceUpdateCaption, kHvlinkDidNotStart, Icon::Warning,
                              Buttons::Ok);
      return StepResult::Finished;
  }
  const std::string folder = UpdateFolder(folder_text);
  auto plan = std::make_unique<plan::InsurancePlan>();
  char record[kEmployerUpdateSize];
  long unanswered = 0;
  long unread = 0;  // plans whose records the plan database could not give whole
  for (int number = 1; number <= kLastFamilyNumber; ++number) {
    platform::InputFile file;
    if (!file.open(FamilyFileName(folder, kEmployerFamily, number))) continue;
    for (long index = 0;; ++index) {
      if (RecordsRemaining() >= 0) {
        if (CheckStop()) return StepResult::Stopped;
        SetProgressLine(std::to_string(RecordsRemaining()), 1);
      }
      TakeOneRecord();
      if (file.read(record, sizeof record) < sizeof record) break;
      // A plan that could not be read whole is not handed on (a plan that is not found still
      // goes as a blank request, which batch mode answers without writing anything).
      const int read = plan::ReadInsurancePlan(*plan, std::string_view(record, 7));
      if (read != store::kOk && read != store::kNoRecord) {
        ++unread;
        continue;
      }
      if (reinterpret_cast<const char*>(plan.get())[0] == '\0' ||
          exchange::WriteInsuranceRequest(*plan, setup.request_file) != 1)
        continue;
      const Handed handed = hvlink.importOne();
      if (handed == Handed::NoAnswer) ++unanswered;
      if (handed != Handed::ProgramGone) continue;
      // Nothing more can reach the practice system: this plan and every later one.
      const long left = static_cast<long>(file.size() / kEmployerUpdateSize) - index +
                        EmployerRecordsFrom(folder, number + 1);
      userInterface().message(kInsuranceUpdateCaption, HvlinkEndedText(left + unanswered + unread),
                              Icon::Warning, Buttons::Ok);
      return StepResult::Stopped;
    }
  }
  if (unread > 0) {
    userInterface().message(kInsuranceUpdateCaption, UnreadPlansText(unread), Icon::Warning,
                            Buttons::Ok);
  }
  if (unanswered > 0) {
    userInterface().message(kInsuranceUpdateCaption, NoAnswerText(unanswered), Icon::Warning,
                            Buttons::Ok);
  }
  return StepResult::Finished;
}

std::string HvlinkEndedText(long plans) {
  return "Hvlink ended before the refresh was done.\n" + std::to_string(plans) +
         (plans == 1 ? " plan was" : " plans were") + " not updated in Kelvora.";
}

std::string UnreadPlansText(long plans) {
  return std::to_string(plans) + (plans == 1 ? " plan" : " plans") +
         " could not be read from the Halvic database and " + (plans == 1 ? "was" : "were") +
         " not updated in Kelvora. Rebuild the database (Rebuild, All Files), then run the "
         "update again.";
}

std::string NoAnswerText(long plans) {
  return std::to_string(plans) + (plans == 1 ? " plan" : " plans") +
         " got no answer from Hvlink and may not be updated in Kelvora.";
}

}  // namespace halv::updater
