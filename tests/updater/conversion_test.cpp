// The previous-format conversion on old-format folders built here: header area, then the
// records back to back, deleted and partial records among them. Every failure and stop must
// leave the folder byte for byte as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "fault_sweep.h"
#include "platform/fault_injection.h"
#include "store/check.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"
#include "updater/conversion.h"
#include "updater/progress.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

using halv::test::SweepFaults;

using namespace halv::plan;
namespace fs = std::filesystem;

constexpr std::string_view kCaption = "Kelvora Halvic 5.x to 6.0 Conversion";
const std::vector<std::string> kSets = {"datalok", "halve", "halvc", "halvf", "halv1", "halv2"};

template <class Record>
std::string Raw(const Record& r) {
  return std::string(r.raw());
}

// The record as the old format keeps a deleted one: 0xFF first, then a chain position.
template <class Record>
std::string Deleted(const Record& r) {
  std::string bytes(r.raw());
  bytes[0] = '\xFF';
  bytes.replace(1, 4, std::string(4, '\0'));
  return bytes;
}

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlanFileSets();
    ASSERT_TRUE(StartPlanEngine(ProgramKind::UpdaterConversion));
    ASSERT_TRUE(UsePlanDatabaseDirectory(ProgramKind::UpdaterConversion, dir.path()));
    // An old database: every file, the lock file and the index files included.
    writeFile("datalok.dat", std::string(128, 'L'));
    for (const std::string& set : kSets) {
      if (set != "datalok") writeFile(set + ".idx", "old index of " + set);
    }
    oldData("halve", 286,
            {Raw(Employer("1000001", "HARROW CREEK FOODS")), Deleted(Employer("1000002", "GONE")),
             Raw(reservedEmployer()), Raw(Employer("1000004", "PINECREST LOGISTICS"))},
            std::string(100, 'p'));  // a partial record at the end
    oldData("halvc", 140,
            {Raw(Carrier("CAR001", "KEYSTONE MUTUAL")), Raw(Carrier("CAR002", "TRILLIUM"))});
    oldData("halvf", 888,
            {Raw(FeeSchedule("1000001", "D0120", "0004500")),
             Deleted(FeeSchedule("1000002", "D0120", "0001000"))});
    oldData("halv1", 144,
            {Raw(Note1("1000001", "01", "FLUORIDE TO AGE 19")),
             Raw(Note1("1000001", "02", "EXAMS 2 PER YEAR")),
             Raw(Note1("1000004", "01", "FMX 1 IN 5 YEARS"))});
    oldData("halv2", 186, {Raw(Note2("1000001", "01", "XRAYS REQUIRED WITH ALL CLAIMS"))});
  }
  void TearDown() override {
    store::ShutISAM();
    ResetPlanFileSets();
  }

  static EmployerRecord reservedEmployer() {
    EmployerRecord r = Employer("1000003", "CEDAR RIDGE BUILDERS");
    r.set(EmployerRecord::kReserved, "R5X\x01");
    return r;
  }
  void writeFile(const std::string& name, std::string_view bytes) {
    halv::test::writeFile(dir.file(name), bytes);
  }
  // An old data file: a header area of `header` bytes, then the records back to back.
  void oldData(const std::string& set, std::size_t header, const std::vector<std::string>& records,
               std::string_view tail = {}) {
    std::string bytes(header, '\0');
    bytes.replace(0, 9, "OLDHEADER");
    for (const std::string& r : records) bytes.append(r);
    bytes.append(tail);
    writeFile(set + ".dat", bytes);
  }
  // Every file of the folder (the engine's status log aside) by name.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (name != "ISAMSTAT.LOG") files[name] = halv::test::readFile(entry.path().string());
    }
    return files;
  }
  // The old files are back as they were. Where a rename back failed, the old file is kept
  // under its aside name, never lost (it is put back here for the next try).
  void expectOldFilesBack(const std::map<std::string, std::string>& before) {
    for (const std::string& aside : report.files_aside) {
      std::string name = fs::path(aside).filename().string();
      std::string original = name.substr(0, name.size() - 2);  // ".dat55" -> ".dat"
      EXPECT_EQ(halv::test::readFile(aside), before.at(original)) << aside;
      fs::rename(aside, dir.file(original));
    }
    EXPECT_EQ(folder(), before);
  }
  // The folder made to hold exactly `files` (the engine's status log aside).
  void setFolder(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : folder()) fs::remove_all(dir.file(name));
    for (const auto& [name, bytes] : files) writeFile(name, bytes);
  }
  template <class Record>
  std::optional<std::string> stored(std::string_view set, int key, std::string_view value) {
    std::optional<Record> r = FindPlanRecord<Record>(set, key, value);
    if (!r) return std::nullopt;
    return std::string(r->raw());
  }
  long count(std::string_view set) { return CountPlanRecords(set); }
  void expectConvertedSetsSound() {
    for (const std::string& set : kSets) {
      const FileSetDefinition& def = *FindPlanFileSet(set);
      EXPECT_EQ(def.assigned_number, -1) << set << " left open";
      store::CheckResult check = store::CheckFileSet(def);
      EXPECT_TRUE(check.sound()) << set << ": "
                                 << (check.problems.empty() ? "" : check.problems[0]);
    }
  }

  TempDir dir;
  halv::test::ScopedCwd cwd{dir.path()};
  ProgressUi ui;
  ConversionReport report;
};

TEST_F(ConversionTest, CopiesTheLiveRecordsAndDeletesTheOldFiles) {
  EXPECT_EQ(RunConversion(&report), 1);
  EXPECT_EQ(report.outcome, ConversionOutcome::Converted);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text,
            "Please make sure you have a backup of your data before proceeding.");
  EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
  EXPECT_EQ(ui.messages[0].buttons, Buttons::Ok);
  EXPECT_EQ(ui.messages[1].text, "Conversion done!");
  EXPECT_EQ(ui.messages[1].icon, Icon::None);
  for (const auto& m : ui.messages) EXPECT_EQ(m.caption, kCaption);
  ASSERT_EQ(ui.openings.size(), 1u);
  EXPECT_EQ(ui.openings[0].title, kCaption);
  EXPECT_EQ(ui.openings[0].stop_text, "Abort Conversion");
  EXPECT_TRUE(ui.openings[0].stop_button);
  EXPECT_EQ(ui.lineTexts(0),
            (std::vector<std::string>{"Converting Employer File", "Converting Carrier File",
                                      "Converting Fee Schedule File", "Converting First Notes File",
                                      "Converting Second Notes File"}));

  // Only the sets of the current format are left; the records are copied byte for byte.
  std::set<std::string> names;
  for (const auto& [name, bytes] : folder()) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"datalok.dat", "halve.dat", "halve.idx", "halvc.dat",
                                          "halvc.idx", "halvf.dat", "halvf.idx", "halv1.dat",
                                          "halv1.idx", "halv2.dat", "halv2.idx"}));
  EXPECT_EQ(stored<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000003"),
            std::string(Raw(reservedEmployer())));
  EXPECT_EQ(stored<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000001"),
            std::string(Raw(Employer("1000001", "HARROW CREEK FOODS"))));
  EXPECT_FALSE(stored<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000002"));
  EXPECT_EQ(count("halve"), 3);
  EXPECT_EQ(count("halvc"), 2);
  EXPECT_EQ(count("halvf"), 1);
  EXPECT_EQ(count("halv1"), 3);
  EXPECT_EQ(stored<NotesRecord2>("halv2", kNotes2Key, "100000101"),
            std::string(Raw(Note2("1000001", "01", "XRAYS REQUIRED WITH ALL CLAIMS"))));
  EXPECT_EQ(count("datalok"), 0);
  ASSERT_EQ(report.sets.size(), 5u);
  EXPECT_EQ(report.sets[0].set, "halve");
  EXPECT_EQ(report.sets[0].copied, 3);
  EXPECT_EQ(report.sets[0].deleted, 1);
  EXPECT_EQ(report.sets[0].partial, 1);
  EXPECT_EQ(report.sets[2].deleted, 1);
  expectConvertedSetsSound();
  // The managed care files are not made by the conversion.
  EXPECT_FALSE(DatabaseIsCurrent());

  // A second run reads the converted files as old ones (the records start where the old
  // header area ends) and gives the same records.
  ui.messages.clear();
  EXPECT_EQ(RunConversion(&report), 1);
  EXPECT_EQ(report.outcome, ConversionOutcome::Converted);
  EXPECT_EQ(count("halve"), 3);
  EXPECT_EQ(count("halv1"), 3);
  EXPECT_EQ(stored<EmployerRecord>("halve", kEmployerPlanNumberKey, "1000003"),
            std::string(Raw(reservedEmployer())));
  expectConvertedSetsSound();
}

TEST_F(ConversionTest, CurrentDatabaseIsLeftUntouched) {
  writeFile("mcplan.dat", "");
  auto before = folder();
  EXPECT_EQ(RunConversion(&report), 1);
  EXPECT_EQ(report.outcome, ConversionOutcome::AlreadyCurrent);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.openings.empty());
  EXPECT_EQ(folder(), before);
}

TEST_F(ConversionTest, StopDuringTheFeeScheduleSetRestoresEverySet) {
  std::vector<std::string> fees;
  for (int i = 0; i < 250; ++i) {
    fees.push_back(Raw(FeeSchedule(std::to_string(2000000 + i), "D0120", "0001000")));
  }
  oldData("halvf", 888, fees);
  auto before = folder();
  ui.press_stop = [&] { return ui.lineTexts(0).back() == "Converting Fee Schedule File"; };
  EXPECT_EQ(RunConversion(&report), 0);
  EXPECT_EQ(report.outcome, ConversionOutcome::Stopped);
  EXPECT_EQ(ui.messageTexts(),
            (std::vector<std::string>{
                "Please make sure you have a backup of your data before proceeding.",
                "Stop conversion?"}));
  EXPECT_EQ(ui.messages[1].caption, kCaption);
  // Stopped at the first look: 50 records in, 200 to go.
  EXPECT_EQ(ui.lineTexts(1).back(), "200");
  EXPECT_EQ(report.sets.size(), 3u);
  // The employer and carrier sets were converted already; they are back as they were too.
  EXPECT_EQ(folder(), before);

  // Nothing stands in the way of the next conversion.
  ui.press_stop = nullptr;
  EXPECT_EQ(RunConversion(&report), 1);
  EXPECT_EQ(count("halvf"), 250);
  expectConvertedSetsSound();
}

TEST_F(ConversionTest, InsertErrorRestoresEverySet) {
  // Two first notes with one key: the second insert is refused (duplicate key, 2).
  const std::string note(Raw(Note1("1000001", "01", "ONE")));
  oldData("halv1", 144, {note, note});
  auto before = folder();
  EXPECT_EQ(RunConversion(&report), 0);
  EXPECT_EQ(report.outcome, ConversionOutcome::Failed);
  EXPECT_NE(report.failure.find("error 2 "), std::string::npos) << report.failure;
  EXPECT_TRUE(report.files_aside.empty());
  // No message of its own: the user sees no "Conversion done!".
  EXPECT_EQ(ui.messageTexts(),
            std::vector<std::string>{
                "Please make sure you have a backup of your data before proceeding."});
  EXPECT_EQ(ui.closes, 1);
  EXPECT_EQ(folder(), before);

  // Once the old file is put right, a second conversion goes through.
  oldData("halv1", 144, {note});
  EXPECT_EQ(RunConversion(&report), 1);
  EXPECT_EQ(count("halv1"), 1);
  expectConvertedSetsSound();
}

TEST_F(ConversionTest, OtherFailuresRestoreEverySet) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"old data file missing", [&] { fs::remove(dir.file("halv2.dat")); }},
      {"old data file is a folder",
       [&] {
         fs::remove(dir.file("halvc.dat"));
         fs::create_directory(dir.file("halvc.dat"));
       }},
      {"progress window cannot open", [&] { ui.open_result = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    fs::remove_all(dir.file("halvc.dat"));
    SetUp();
    c.arrange();
    auto before = folder();
    EXPECT_EQ(RunConversion(&report), 0);
    EXPECT_EQ(report.outcome, ConversionOutcome::Failed);
    EXPECT_FALSE(report.failure.empty());
    EXPECT_EQ(folder(), before);
    ui.open_result = true;
  }
}

// A move aside that fails (the file cannot be renamed, each move in turn) puts back what
// was moved and touches no other file: every old file stays as it was. When the renames
// back fail too (every rename from the first failure on), the old files stay aside, named
// in the message, never deleted.
TEST_F(ConversionTest, MoveAsideThatFailsTouchesNoOtherFile) {
  const auto before = folder();
  int tried = 0;
  for (bool persistent : {false, true}) {
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE("failing rename " + std::to_string(n) +
                   (persistent ? " and every one after it" : ""));
      setFolder(before);  // the run without a failure converted it
      ui.messages.clear();
      int result;
      {
        platform::faults::ScopedPlan plan(
            {static_cast<unsigned>(platform::faults::FileCall::Rename), n, 0, persistent});
        result = RunConversion(&report);
        if (!platform::faults::Fired()) break;
      }
      ++tried;
      EXPECT_EQ(result, 0);
      EXPECT_NE(ui.messageTexts().back(), "Conversion done!");
      expectOldFilesBack(before);
    }
  }
  EXPECT_EQ(tried, 22);  // eleven files to move aside, both ways
  setFolder(before);
  EXPECT_EQ(RunConversion(&report), 1);
  expectConvertedSetsSound();
}

// Every call of the conversion failed in turn (fault_sweep.h): the conversion never says
// "Conversion done!", the old files are back byte for byte (or, when even the renames back
// fail, kept under their aside names), and the next conversion goes through.
TEST_F(ConversionTest, EveryFailingCallLeavesTheOldFiles) {
  const auto before = folder();
  int result = 0;
  auto run = [&] {
    setFolder(before);
    ui.messages.clear();
    result = RunConversion(&report);
  };
  std::uint64_t points = SweepFaults("conversion", 2, run, [&](platform::faults::FileCall) {
    EXPECT_EQ(result, 0);
    EXPECT_NE(ui.messageTexts().back(), "Conversion done!");
    expectOldFilesBack(before);
    EXPECT_EQ(RunConversion(&report), 1);
    EXPECT_EQ(count("halve"), 3);
    EXPECT_EQ(count("halv1"), 3);
    expectConvertedSetsSound();
  });
  EXPECT_GT(points, 50u);
}

// A read of an old data file that the system refuses is no end of the file: the conversion
// stops and the old files come back.
TEST_F(ConversionTest, ReadErrorOfAnOldFileRestoresEverySet) {
  const auto before = folder();
  {
    platform::faults::ScopedPlan plan(
        {static_cast<unsigned>(platform::faults::FileCall::Read), 1, 0, false, "halvc.dat55"});
    EXPECT_EQ(RunConversion(&report), 0);
  }
  EXPECT_EQ(report.outcome, ConversionOutcome::Failed);
  EXPECT_EQ(report.failure, "cannot read the old data file " + dir.file("halvc.dat55"));
  EXPECT_EQ(ui.messageTexts(),
            std::vector<std::string>{
                "Please make sure you have a backup of your data before proceeding."});
  EXPECT_EQ(folder(), before);
}

// An old database copied from Windows: its names in capitals. The converted sets get our
// spelling; the old files go as they should.
TEST_F(ConversionTest, OldFilesNamedInAnyCase) {
  for (const auto& [name, bytes] : folder()) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::rename(dir.file(name), dir.file(upper));
  }
  EXPECT_EQ(RunConversion(&report), 1);
  std::set<std::string> names;
  for (const auto& [name, bytes] : folder()) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"datalok.dat", "halve.dat", "halve.idx", "halvc.dat",
                                          "halvc.idx", "halvf.dat", "halvf.idx", "halv1.dat",
                                          "halv1.idx", "halv2.dat", "halv2.idx"}));
  EXPECT_EQ(count("halve"), 3);
  expectConvertedSetsSound();
}

TEST_F(ConversionTest, ShortOldFilesHoldNoRecords) {
  writeFile("halvc.dat", std::string(100, 'h'));  // shorter than its header area
  writeFile("halv2.dat", "");
  EXPECT_EQ(RunConversion(&report), 1);
  EXPECT_EQ(count("halvc"), 0);
  EXPECT_EQ(count("halv2"), 0);
  EXPECT_EQ(count("halve"), 3);
  expectConvertedSetsSound();
}

TEST_F(ConversionTest, FilesLeftAsideByAnEarlierRunStopTheConversion) {
  // A conversion cut short (a crash) left the only copy of the old fee schedules aside.
  fs::rename(dir.file("halvf.dat"), dir.file("halvf.dat55"));
  writeFile("halvf.dat", "half made");
  auto before = folder();
  EXPECT_EQ(FilesLeftAside(), std::vector<std::string>{dir.file("halvf.dat55")});
  EXPECT_EQ(RunConversion(&report), 0);
  EXPECT_EQ(report.outcome, ConversionOutcome::EarlierFilesLeft);
  EXPECT_EQ(report.files_aside, std::vector<std::string>{dir.file("halvf.dat55")});
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  EXPECT_NE(ui.messages[0].text.find(dir.file("halvf.dat55")), std::string::npos);
  EXPECT_TRUE(ui.openings.empty());
  EXPECT_EQ(folder(), before);
}

}  // namespace
}  // namespace halv::updater::test
