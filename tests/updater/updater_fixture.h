// Test support for the updater: a user interface that scripts stop presses and records the
// progress window, a plan database in a temporary folder, and update-record builders.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/plan/filesets.h"
#include "store/plan/records.h"
#include "testsupport.h"

namespace halv::updater::test {

using halv::test::RecordingUi;
using halv::test::TempDir;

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

// The twelve file sets created empty in a temporary folder, the engine started, and an
// update folder beside them.
class PlanDatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string updateFolder() const { return dir.file("update"); }
  void writeUpdate(std::string_view name, std::string_view bytes) const;

  // Inserts records straight into a set (opened for the purpose).
  template <class Record>
  void store(std::string_view set, const std::vector<Record>& records) {
    plan::OpenFileSets open{set};
    ASSERT_TRUE(open.ok()) << set;
    for (const Record& r : records) storeOne(set, r.data());
  }
  void storeOne(std::string_view set, const char* record);

  // Reads a record by its unique key; nullopt when it is not stored.
  template <class Record>
  std::optional<Record> find(std::string_view set, int key, std::string_view value) {
    Record r;
    if (!findInto(set, key, value, r.data())) return std::nullopt;
    return r;
  }
  bool findInto(std::string_view set, int key, std::string_view value, char* record);

  // The live records of a set.
  long count(std::string_view set);
  // Every set sound according to the integrity check.
  void expectAllSound();

  TempDir dir;
  halv::test::ScopedCwd cwd{dir.path()};
};

// Records with some fields set, blanks elsewhere (the reserved bytes as the caller sets them).
plan::EmployerRecord Employer(std::string_view plan_number, std::string_view name,
                              std::string_view carrier_code = "CAR001");
plan::CarrierRecord Carrier(std::string_view code, std::string_view name);
plan::FeeScheduleRecord FeeSchedule(std::string_view plan_number, std::string_view first_code,
                                    std::string_view first_amount);
plan::NotesRecord1 Note1(std::string_view plan_number, std::string_view number,
                         std::string_view text);
plan::NotesRecord2 Note2(std::string_view plan_number, std::string_view number,
                         std::string_view text);

// The update record of a database record: its leading bytes and 2 bytes behind them.
std::string Update(const plan::EmployerRecord& r);
std::string Update(const plan::CarrierRecord& r);
std::string Update(const plan::FeeScheduleRecord& r);
std::string Update(const plan::NotesRecord1& r);
std::string Update(const plan::NotesRecord2& r);
// A deletion list entry.
std::string Deletion(std::string_view plan_number);

template <class... T>
std::string Concat(const T&... parts) {
  std::string s;
  (s.append(parts), ...);
  return s;
}

}  // namespace halv::updater::test
