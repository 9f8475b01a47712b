#include "updater_fixture.h"

#include <filesystem>

#include "store/check.h"
#include "store/isam.h"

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
  if (!press_stop || !press_stop()) return false;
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
  ResetPlanFileSets();
  ASSERT_TRUE(PrefixPlanFileNames(dir.path() + "/"));
  ASSERT_EQ(store::InitISAM(6, 50, 32), 0);
  for (auto& set : PlanFileSets()) {
    ASSERT_EQ(store::CreateFileSet(set), 0) << set.file_name;
    ASSERT_EQ(store::CloseFileSet(set), 0) << set.file_name;
  }
  std::filesystem::create_directory(updateFolder());
}

void PlanDatabaseFixture::TearDown() {
  store::ShutISAM();
  ResetPlanFileSets();
}

void PlanDatabaseFixture::writeUpdate(std::string_view name, std::string_view bytes) const {
  halv::test::writeFile(updateFolder() + "/" + std::string(name), bytes);
}

void PlanDatabaseFixture::storeOne(std::string_view set, const char* record) {
  ASSERT_EQ(store::InsertRecord(FindPlanFileSet(set)->data_file_number, record), 0) << set;
}

bool PlanDatabaseFixture::findInto(std::string_view set, int key, std::string_view value,
                                   char* record) {
  OpenFileSets open{set};
  EXPECT_TRUE(open.ok()) << set;
  char target[100] = {};
  value.copy(target, value.size());
  store::BuildSearchKey(key, target);
  return store::FindEqual(key, target, record) == 0;
}

long PlanDatabaseFixture::count(std::string_view set) {
  OpenFileSets open{set};
  EXPECT_TRUE(open.ok()) << set;
  return store::ActiveRecordCount(FindPlanFileSet(set)->data_file_number);
}

void PlanDatabaseFixture::expectAllSound() {
  for (const auto& set : PlanFileSets()) {
    EXPECT_EQ(set.assigned_number, -1) << set.file_name << " left open";
    store::CheckResult check = store::CheckFileSet(set);
    std::string problems;
    for (const auto& p : check.problems) problems += p + "\n";
    EXPECT_TRUE(check.sound()) << set.file_name << ":\n" << problems;
  }
}

EmployerRecord Employer(std::string_view plan_number, std::string_view name,
                        std::string_view carrier_code) {
  EmployerRecord r;
  r.setPlanNumber(plan_number);
  r.setEmployerName(name);
  r.setCarrierCode(carrier_code);
  r.setBenefitCodes("YAA");
  r.fillField(EmployerRecord::kReserved, '\0');
  return r;
}

CarrierRecord Carrier(std::string_view code, std::string_view name) {
  CarrierRecord r;
  r.setCarrierCode(code);
  r.setCarrierName(name);
  r.fillField(CarrierRecord::kReserved, '\0');
  return r;
}

FeeScheduleRecord FeeSchedule(std::string_view plan_number, std::string_view first_code,
                              std::string_view first_amount) {
  FeeScheduleRecord r;
  r.setPlanNumber(plan_number);
  r.setCode(FeeColumn::Preventive, 0, first_code);
  r.setAmount(FeeColumn::Preventive, 0, first_amount);
  r.fillField(FeeScheduleRecord::kReserved, '\0');
  return r;
}

template <class Record>
Record Note(std::string_view plan_number, std::string_view number, std::string_view text) {
  Record r;
  r.setPlanNumber(plan_number);
  r.setNoteNumber(number);
  r.setNoteText(text);
  r.fillField(Record::kReserved, '\0');
  return r;
}

NotesRecord1 Note1(std::string_view p, std::string_view n, std::string_view t) {
  return Note<NotesRecord1>(p, n, t);
}
NotesRecord2 Note2(std::string_view p, std::string_view n, std::string_view t) {
  return Note<NotesRecord2>(p, n, t);
}

template <class Record>
std::string UpdateOf(const Record& r) {
  return std::string(r.raw().substr(0, Record::kReserved.offset)) + "\r\n";
}
std::string Update(const EmployerRecord& r) { return UpdateOf(r); }
std::string Update(const CarrierRecord& r) { return UpdateOf(r); }
std::string Update(const FeeScheduleRecord& r) { return UpdateOf(r); }
std::string Update(const NotesRecord1& r) { return UpdateOf(r); }
std::string Update(const NotesRecord2& r) { return UpdateOf(r); }

std::string Deletion(std::string_view plan_number) {
  std::string entry(plan_number.substr(0, 7));
  entry.resize(7, ' ');
  return entry + "\r\n";
}

}  // namespace halv::updater::test
