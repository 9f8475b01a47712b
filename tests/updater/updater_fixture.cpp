/*
 * Gives updater tests a scripted user interface and a plan database on disk whose files can be
 * saved, restored and rebuilt. The interface logs each window event in one list before passing
 * messages and progress lines on to the recording base class, whose records the text queries read.
 * The fixtures build on one another: the database comes up first, then the update folder, then the
 * marking of updates, and teardown undoes the marking before the base teardown.
 */
#include "updater_fixture.h"

#include <filesystem>

#include "platform/fault_injection.h"
#include "store/isam.h"
#include "store/statuslog.h"

namespace halv::updater::test {

using namespace halv::plan;

bool ProgressUi::progressOpen(std::string_view title, std::string_view stop_text,
                              bool stop_button) {
  openings.push_back({std::string(title), std::string(stop_text), stop_button});
  events.push_back("open");
  return open_result;
}

void ProgressUi::progressClose() {
  ++closes;
  events.push_back("close");
}

bool ProgressUi::stopPressed() {
  ++stop_polls;
  // An unset press_stop means the button is never pressed; calling an empty std::function would
  // throw.
  if (!press_stop || !press_stop()) return false;
  // With stop_answer Yes and scripted answers {No}, the list becomes {Yes, No}, so later questions
  // still find their own answers.
  answers.insert(answers.begin(), stop_answer);
  return true;
}

Answer ProgressUi::message(std::string_view caption, std::string_view text, Icon icon,
                           Buttons buttons) {
  events.push_back("message: " + std::string(text));
  return RecordingUi::message(caption, text, icon, buttons);
}

void ProgressUi::progress(int line, std::string_view text) {
  events.push_back("line " + std::to_string(line) + ": " + std::string(text));
  RecordingUi::progress(line, text);
}

std::vector<std::string> ProgressUi::lineTexts(int line) const {
  std::vector<std::string> texts;
  for (const auto& [l, text] : progress_lines) {
    if (l == line) texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> ProgressUi::messageTexts() const {
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

void PlanDatabaseFixture::SetUp() {
  PlanDatabaseTest::SetUp();
  std::filesystem::create_directory(updateFolder());
}

void PlanDatabaseFixture::writeUpdate(std::string_view name, std::string_view bytes) const {
  writeFile(updateFolder() + "/" + std::string(name), bytes);
}

void WriterFixture::SetUp() {
  PlanDatabaseFixture::SetUp();
  store::SetMarkUpdates(true);  // as the updater runs
}

void WriterFixture::TearDown() {
  // Fault plan and marking are process-wide, so both are reset before the base teardown touches
  // the files and before another test starts.
  platform::faults::Disarm();
  store::SetMarkUpdates(false);
  PlanDatabaseFixture::TearDown();
}

WriterFixture::Files WriterFixture::databaseFiles() const {
  Files all;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != store::kStatusLogName)
      all[name] = readFile(entry.path().string());
  }
  return all;
}

void WriterFixture::setDatabaseFiles(const Files& files) const {
  // databaseFiles() returns a finished map, so removing files here doesn't disturb a directory
  // walk in progress.
  for (const auto& [name, bytes] : databaseFiles()) std::filesystem::remove(dir.file(name));
  for (const auto& [name, bytes] : files) writeFile(dir.file(name), bytes);
}

void WriterFixture::rebuildWhatAsks() {
  for (auto& set : PlanFileSets()) {
    int rc = store::OpenFileSet(set);
    if (rc == 0) store::CloseFileSet(set);
    // A failed EXPECT doesn't end the loop, so a set with an unexpected code is still rebuilt
    // below.
    EXPECT_TRUE(rc == 0 || rc == store::kNotClosedProperly)
        << set.file_name << " opens with " << rc;
    if (rc != 0) {
      EXPECT_EQ(store::RebuildFileSet(set), 0) << set.file_name;
    }
  }
  expectAllSound();
}

bool WriterFixture::said(std::string_view text) const {
  for (const auto& m : ui.messages)
    if (m.text == text) return true;
  return false;
}

template <class Record>
std::string UpdateOf(const Record& r) {
  // Keeps the bytes before the reserved field, so a kReserved offset of 100 would give a 102-byte
  // update.
  return std::string(r.raw().substr(0, Record::kReserved.offset)) + "\r\n";
}
std::string Update(const EmployerRecord& r) { return UpdateOf(r); }
std::string Update(const CarrierRecord& r) { return UpdateOf(r); }
std::string Update(const FeeScheduleRecord& r) { return UpdateOf(r); }
std::string Update(const NotesRecord1& r) { return UpdateOf(r); }
std::string Update(const NotesRecord2& r) { return UpdateOf(r); }

std::string Deletion(std::string_view plan_number) {
  // Longer numbers are cut and shorter ones blank-padded, so each entry is 9 bytes: "M1" becomes
  // "M1", five blanks and the line end.
  std::string entry(plan_number.substr(0, 7));
  entry.resize(7, ' ');
  return entry + "\r\n";
}

}  // namespace halv::updater::test
