// Test support for the updater: a user interface that scripts stop presses and records the
// progress window, a plan database with an update folder beside it, and update records.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan_database.h"
#include "plan_records.h"
#include "store/plan/filesets.h"
#include "store/plan/records.h"
#include "testsupport.h"

namespace halv::updater::test {

using namespace halv::test;

class ProgressUi : public RecordingUi {
 public:
  struct Opening {
    std::string title, stop_text;
    bool stop_button;
  };
  bool progressOpen(std::string_view title, std::string_view stop_text, bool stop_button) override;
  void progressClose() override;
  bool stopPressed() override;

  // Every window event, messages and progress lines included, in order ("open", "close",
  // "line N: text", "message: text"), for tests that care about the order.
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override;
  void progress(int line, std::string_view text) override;

  // The texts shown on one line, in order.
  std::vector<std::string> lineTexts(int line) const;
  // The texts of every message, in order.
  std::vector<std::string> messageTexts() const;

  bool open_result = true;
  std::vector<Opening> openings;
  int closes = 0;
  int stop_polls = 0;
  // Asked at every poll; true presses the stop button (the question then gets the answer
  // pushed in front of the scripted answers).
  std::function<bool()> press_stop;
  Answer stop_answer = Answer::Yes;
  std::vector<std::string> events;
};

// The plan database of the support library (twelve empty sets, engine started) and an
// update folder beside it.
class PlanDatabaseFixture : public halv::test::PlanDatabaseTest {
 protected:
  void SetUp() override;

  std::string updateFolder() const { return dir.file("update"); }
  void writeUpdate(std::string_view name, std::string_view bytes) const;
};

// The database as the updater writes it (every set it changes flagged until closed), for
// tests that make the files fail: fault plans are disarmed at the end of each test.
class WriterFixture : public PlanDatabaseFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The bytes of every file of the database folder (the status log and the update folder
  // aside), by name; the sets are closed.
  using Files = std::map<std::string, std::string>;
  Files databaseFiles() const;
  // The folder made to hold exactly those files.
  void setDatabaseFiles(const Files& files) const;
  // Every set opens, or refuses with 14 and is rebuilt; then every set is sound.
  void rebuildWhatAsks();
  // Whether a message with this text was shown.
  bool said(std::string_view text) const;

  ProgressUi ui;
};

// The update record of a database record: its leading bytes and 2 bytes behind them.
std::string Update(const plan::EmployerRecord& r);
std::string Update(const plan::CarrierRecord& r);
std::string Update(const plan::FeeScheduleRecord& r);
std::string Update(const plan::NotesRecord1& r);
std::string Update(const plan::NotesRecord2& r);
// A deletion list entry.
std::string Deletion(std::string_view plan_number);

// The managed care update record of a database record: the copied bytes and 2 bytes behind
// them.
template <class Record>
std::string McUpdate(const Record& r) {
  return std::string(r.raw()) + "\r\n";
}
inline std::string McUpdate(const plan::ManagedCarePlanRecord& r) {
  return std::string(r.raw().substr(0, plan::ManagedCarePlanRecord::kAdministratorName.offset)) +
         "\r\n";
}

// A managed care deletion list entry: the key blank-padded to `width`, then 2 bytes.
inline std::string ListEntry(std::string_view key, std::size_t width) {
  std::string entry(key.substr(0, width));
  entry.resize(width, ' ');
  return entry + "\r\n";
}

template <class... T>
std::string Concat(const T&... parts) {
  std::string s;
  (s.append(parts), ...);
  return s;
}

}  // namespace halv::updater::test
