// The Database Update command from its source: insurance diskettes swapped between the
// prompts, folders, managed care packages whose program unpacks the set, markers, the
// database's own files on a disk, update file names in any case, and the clean-up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "platform/folder_files.h"
#include "settings_env.h"
#include "store/plan/filesets.h"
#include "updater/sample/sample.h"
#include "updater/update_source.h"
#include "updater_fixture.h"

namespace halv::updater::test {
namespace {

namespace fs = std::filesystem;
using namespace halv::plan;

// The command puts one of these two captions on its messages, depending on the update kind; tests
// compare them with the recorded caption to tell which run spoke.
constexpr std::string_view kInsurance = "Kelvora Halvic Insurance Update";
constexpr std::string_view kManagedCare = "Kelvora Halvic Managed Care Update";
// Shown with the Error icon in the cases where the source holds nothing to apply, together with
// the result NoValidUpdate. Some failures with the same result show a text of their own instead.
constexpr std::string_view kNoValid = "A valid database for the Halvic update cannot be found.";
constexpr std::string_view kCancelQuestion = "Do you want to cancel the database update?";
constexpr std::string_view kAnother = "Process another diskette?";

// Builds the prompt character for character, since SourceUi compares whole texts. The drive is
// shown in the letter case the user typed but without what follows the colon, so the path "a:\"
// gives "Insert Halvic update disk #1 in a:".
std::string Insert(int disk, std::string_view drive = "A:") {
  return "Insert Halvic update disk #" + std::to_string(disk) + " in " + std::string(drive);
}

// One question the user is asked: the text expected, the answer, and what the person does
// before answering (puts another disk in the drive).
struct Step {
  std::string text;
  Answer answer;
  // Left empty when the person only answers. SourceUi calls it before it returns the answer, so
  // the drive already holds the new disk when the command goes on to read it.
  std::function<void()> action = {};
};

// Answers every question from a list of steps; messages with an OK button only are recorded
// and pass. A question beyond the list fails the test and is answered so that the command
// ends (Cancel, then Yes to cancelling), so no fault can make a test ask for ever.
class SourceUi : public ProgressUi {
 public:
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override {
    // The inherited list behind ui.messages takes questions as well as plain messages, so an index
    // such as messages[3] counts the prompts before it too.
    ProgressUi::message(caption, text, icon, buttons);
    if (buttons == Buttons::Ok) return Answer::Ok;
    // The fallback answers lead out of every loop of prompts: a disk prompt gets Cancel, the
    // question whether to cancel that follows gets Yes, and another Yes/No question gets No.
    if (steps.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      if (text == kCancelQuestion) return Answer::Yes;
      return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
    // Taken off the list before the comparison, so a wrong text uses up its step and the later
    // steps stay in line. A test that ends with steps empty has therefore seen every question it
    // listed.
    Step step = std::move(steps.front());
    steps.pop_front();
    EXPECT_EQ(text, step.text);
    if (step.action) step.action();
    return step.answer;
  }
  void status(std::string_view text) override {
    // An empty text is left out, so the recorded list holds just the texts a person would read,
    // and front() and back() are real messages.
    if (!text.empty()) statuses.emplace_back(text);
  }
  // Kept in call order, so a test can see that each switch to busy is followed by a switch back.
  void busy(bool on) override { busy_changes.push_back(on); }

  std::deque<Step> steps;
  std::vector<std::string> statuses;
  std::vector<bool> busy_changes;
};

// Runs the whole command against a temporary folder that is at once the database folder and the
// parent of the pretended drive, the staged disks and the unpack folder. A test lists its
// questions in ui.steps, calls run(), then checks the messages, the database records and the files
// left behind.
class UpdateSourceTest : public PlanDatabaseFixture {
 protected:
  void SetUp() override {
    PlanDatabaseFixture::SetUp();
    // Maps drive A: to a plain folder, so that "A:" takes the diskette path through the command
    // without a real drive. The folder does not exist until the first inserting() action makes it.
    writeFile(world.inHome("KELVORA.INI"), "[Drives]\nA=" + drive() + "\n");
  }

  // Ends in "/" because that is the form in which the refresh hook receives a folder.
  std::string database() const { return dir.path() + "/"; }
  // Lies inside the database folder, but as a subfolder it is not among the regular files that
  // strayFiles() lists.
  std::string drive() const { return dir.file("drive"); }
  // A disk's files, kept aside until the person "inserts" it.
  void makeDisk(const std::string& name,
                std::initializer_list<std::pair<std::string, std::string>> files) const {
    // Made even when the list of files is empty, which is how a test gets an empty diskette to
    // insert.
    fs::create_directories(dir.file(name));
    for (const auto& [file, bytes] : files) writeFile(dir.file(name) + "/" + file, bytes);
  }
  // The drive holds a copy of that disk and nothing else.
  std::function<void()> inserting(const std::string& name) const {
    // The name is captured by value because the action runs later, in the middle of the command,
    // when the caller's argument may be gone. It may hold a subfolder, such as "set/disk1".
    return [this, name] {
      // Without this the files of the disk before would stay in the drive beside the new ones, and
      // two markers could be found. Removing a drive folder that does not exist yet is no error.
      fs::remove_all(drive());
      fs::copy(dir.file(name), drive(), fs::copy_options::recursive);
    };
  }

  // The path is handed over as the user would type it, a drive such as "A:" or a folder; the
  // command itself works out which it is.
  UpdateResult run(UpdateKind kind, const std::string& path, bool refresh = true) {
    UpdateRequest request{kind, refresh, path};
    UpdateSourceHooks hooks;
    // Stands in for the practice refresh: it notes the folder and reports success, so a test can
    // check whether, how often and from where a refresh was asked for without one taking place.
    hooks.practice_refresh = [this](const std::string& folder) {
      refreshed.push_back(folder);
      return StepResult::Finished;
    };
    return RunUpdateFromSource(request, hooks);
  }

  std::string employerName(std::string_view plan) {
    auto r = find<EmployerRecord>("halve", kEmployerPlanNumberKey, plan);
    return r ? std::string(r->employerNameTrimmed()) : "<none>";
  }
  // Regular files of the database folder that are not the database's own.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> stray;
    const auto names = platform::listRegularFiles(dir.path());
    for (const std::string& name : names.value()) {
      // The database's own files and ISAMSTAT.LOG belong in the folder. Any other name is
      // something a test put there or a copy that the clean-up missed.
      if (!IsDatabaseFileName(name) && name != "ISAMSTAT.LOG") stray.push_back(name);
    }
    return stray;
  }

  SettingsWorld world;
  SourceUi ui;
  // One entry for each call of the hook, oldest first; a test that runs the command several times
  // clears it between runs.
  std::vector<std::string> refreshed;
};

// ---- names -------------------------------------------------------------------------------

TEST(UpdateSourceNames, DiskMarkers) {
  // Three outcomes are told apart: no value for a name that is not a marker, 0 for a marker whose
  // number cannot be read ("diskXXof.03"), and otherwise the number, so "Disk12oF.20" gives 12.
  // The dot is not needed, as "DISK01OF03X" still gives 1.
  const struct {
    std::string_view name;
    std::optional<int> disk;
  } cases[] = {
      {"DISK01OF.03", 1}, {"disk03of.03", 3}, {"Disk12oF.20", 12},  {"DISK01OF03X", 1},
      {"diskXXof.03", 0}, {"DISK.ID", {}},    {"DISKETTE.TXT", {}}, {"disk01", {}},
      {"readme.txt", {}}, {"emplr.001", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(InsuranceDiskNumber(c.name), c.disk) << c.name;
}

// The two letters after "mc" choose the package, fc for Full and mc for Update, and the two digits
// before the dot are the disk. "McMc02.02" is thus disk 2 of an update package, while a single
// digit, a dash for the dot or letters for digits make the name no marker at all.
TEST(UpdateSourceNames, PackageMarkers) {
  const struct {
    std::string_view name;
    bool marker;
    ManagedCarePackage package;
    int disk;
  } cases[] = {
      {"mcfc01.01", true, ManagedCarePackage::Full, 1},
      {"MCMC01.03", true, ManagedCarePackage::Update, 1},
      {"mcfc01.03", true, ManagedCarePackage::Full, 1},
      {"McMc02.02", true, ManagedCarePackage::Update, 2},
      {"mcfc1.01", false, {}, 0},
      {"mcfc01-01", false, {}, 0},
      {"mcxx01.01", false, {}, 0},
      {"mcfcab.01", false, {}, 0},
      {"MCFULL.EXE", false, {}, 0},
  };
  for (const auto& c : cases) {
    auto marker = ManagedCarePackageMarker(c.name);
    // An assertion that ends the test, as the lines below read the marker. For names that are no
    // markers the package and disk in the table are fillers and are not compared.
    ASSERT_EQ(marker.has_value(), c.marker) << c.name;
    if (!marker) continue;
    EXPECT_EQ(marker->package, c.package) << c.name;
    EXPECT_EQ(marker->disk, c.disk) << c.name;
  }
}

TEST(UpdateSourceNames, DatabaseFilesAndDisketteMode) {
  // Case is ignored and the endings with 55 count as database files too. These names decide what a
  // disk may not overwrite and what the clean-up must leave alone.
  for (std::string_view name :
       {"halve.dat", "HALVE.DAT", "mcfee.idx", "Datalok.dat", "halv1.dat55", "HALVC.IDX55"}) {
    EXPECT_TRUE(IsDatabaseFileName(name)) << name;
  }
  // The name must match to its end, so "halve.dat.bak" and "datalok.idx2" are ordinary files, and
  // so is an update file such as "halve.001".
  for (std::string_view name :
       {"halve.001", "emplr.001", "halve", "halve.dat.bak", "datalok.idx2"}) {
    EXPECT_FALSE(IsDatabaseFileName(name)) << name;
  }
  for (std::string_view path : {"A:", "a:\\", "B:\\upd", "b:"})
    EXPECT_TRUE(IsDisketteMode(path)) << path;
  for (std::string_view path : {"A", "C:\\", "/media/a:", "AB:"})
    EXPECT_FALSE(IsDisketteMode(path)) << path;
}

TEST(UpdateSourceNames, DriveFoldersComeFromTheIniFile) {
  SettingsWorld world;
  // With no entry for the drives the built-in mount folders are used, A: being floppy0 and B:
  // floppy1.
  EXPECT_EQ(SourceFolder("A:"), "/media/floppy0/");
  EXPECT_EQ(SourceFolder("b:\\"), "/media/floppy1/");
  // Written after the first two calls on purpose: the calls below must see the new entries, so the
  // mapping cannot be kept from an earlier call. One entry ends in "/" and one does not, and one
  // key is in lower case.
  writeFile(world.inHome("KELVORA.INI"), "[Drives]\nA=/mnt/stick\nb=/mnt/other/\n");
  EXPECT_EQ(SourceFolder("a:\\halvic\\upd"), "/mnt/stick/halvic/upd/");
  EXPECT_EQ(SourceFolder("B:"), "/mnt/other/");
  EXPECT_EQ(SourceFolder("/srv/update"), "/srv/update/");
}

// ---- insurance ---------------------------------------------------------------------------

TEST_F(UpdateSourceTest, ThreeDisksWithAWrongDiskOnTheWay) {
  // The markers are spelled in mixed case and the update files are spread over the disks, so the
  // run must gather all three disks before it has the whole set.
  makeDisk("disk1",
           {{"DISK01OF.03", ""}, {"emplr.001", Update(Employer("1000001", "HARROW CREEK FOODS"))}});
  makeDisk("disk2", {{"disk02of.03", ""},
                     {"EMPLR.002", Update(Employer("1000002", "PINECREST LOGISTICS"))},
                     {"carr.001", Update(Carrier("CAR001", "KEYSTONE MUTUAL DENTAL"))}});
  makeDisk("disk3", {{"DISK03OF.03", ""},
                     {"notes1.001", Update(Note1("1000001", "01", "FLUORIDE TO AGE 19"))}});
  // Disk 3 goes in when disk 2 is asked for. The command must ask for disk 2 again without
  // counting the wrong disk, and must accept the same disk 3 when its turn comes.
  ui.steps = {
      {Insert(1), Answer::Ok, inserting("disk1")}, {std::string(kAnother), Answer::Yes},
      {Insert(2), Answer::Ok, inserting("disk3")},  // the wrong one
      {Insert(2), Answer::Ok, inserting("disk2")}, {std::string(kAnother), Answer::Yes},
      {Insert(3), Answer::Ok, inserting("disk3")}, {std::string(kAnother), Answer::No},
  };

  EXPECT_EQ(run(UpdateKind::Insurance, "A:"), UpdateResult::Ended);
  EXPECT_TRUE(ui.steps.empty());
  // Index 3 follows from the order of messages: prompt for disk 1, the question about another,
  // prompt for disk 2, then this warning. It has only an OK button, so it has no step of its own.
  EXPECT_EQ(ui.messageTexts()[3], "Incorrect disk:  The disk indicates it is disk #3, not disk #2");
  EXPECT_EQ(ui.messages[3].icon, Icon::Warning);
  EXPECT_EQ(ui.messageTexts().back(), "Done!");
  EXPECT_EQ(employerName("1000001"), "HARROW CREEK FOODS");
  EXPECT_EQ(employerName("1000002"), "PINECREST LOGISTICS");
  EXPECT_EQ(count("halvc"), 1);
  EXPECT_EQ(count("halv1"), 1);
  // The files came from the database folder, where nothing of them is left.
  EXPECT_EQ(refreshed, std::vector<std::string>{database()});
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
  // The clean-up deletes the copies in the database folder, not the originals on the diskette.
  EXPECT_TRUE(fs::exists(drive() + "/notes1.001"));
  // The marker is copied like the other files, so the clean-up has to remove it as well; the check
  // for stray files above covers that.
  EXPECT_EQ(ui.statuses.front(), "\n\n\nCopying:  DISK01OF.03");
  // Four disks went into the drive but there are just three pairs: the wrong disk is turned away
  // before the busy sign comes on.
  EXPECT_EQ(ui.busy_changes, (std::vector<bool>{true, false, true, false, true, false}));
  expectAllSound();
}

TEST_F(UpdateSourceTest, DiskWithoutMarkerIsTheDiskAskedFor) {
  // With no marker there is no number to contradict the prompt, so the disk passes as the one
  // asked for.
  makeDisk("disk", {{"emplr.001", Update(Employer("1000001", "HARROW CREEK FOODS"))}});
  ui.steps = {{Insert(1, "a:"), Answer::Ok, inserting("disk")},
              {std::string(kAnother), Answer::No}};
  EXPECT_EQ(run(UpdateKind::Insurance, "a:\\"), UpdateResult::Ended);
  EXPECT_EQ(employerName("1000001"), "HARROW CREEK FOODS");
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(UpdateSourceTest, DatabaseNamedFilesOnADiskAreNeverCopiedNorDeleted) {
  // Read before the run, to show at the end that the real file did change through the update and
  // not through the disk's file of that name.
  const std::string employer_data = readFile(dir.file("halve.dat"));
  // One name differs in case from the database file and the other matches exactly, so both the
  // refusal and its spelling of the name are checked.
  makeDisk("disk", {{"HALVE.DAT", "not a database file"},
                    {"halvc.idx", "nor this"},
                    {"emplr.001", Update(Employer("1000001", "HARROW CREEK FOODS"))}});
  ui.steps = {{Insert(1), Answer::Ok, inserting("disk")}, {std::string(kAnother), Answer::No}};

  EXPECT_EQ(run(UpdateKind::Insurance, "A:"), UpdateResult::Ended);
  const auto texts = ui.messageTexts();
  // Fixes the number of messages before they are read by index; each refused file has a message of
  // its own, and the update still goes on to "Done!".
  ASSERT_EQ(texts.size(), 5u);  // the prompt, two refusals, another disk?, "Done!"
  EXPECT_EQ(texts[1],
            "The update disk holds a file with the name of a database file: HALVE.DAT\nIt was "
            "not copied; the database file stays as it is.");
  EXPECT_NE(texts[2].find("halvc.idx"), std::string::npos) << texts[2];
  EXPECT_EQ(texts.back(), "Done!");
#ifndef _WIN32  // one file whatever the case of its name there
  // Where case matters in file names, a copy would not overwrite halve.dat but would appear beside
  // it as a second file, so its absence shows that nothing was copied.
  EXPECT_FALSE(fs::exists(dir.file("HALVE.DAT")));
#endif
  EXPECT_TRUE(fs::exists(dir.file("halvc.idx")));
  EXPECT_NE(readFile(dir.file("halvc.idx")), "nor this");
  EXPECT_EQ(employerName("1000001"), "HARROW CREEK FOODS");
  EXPECT_NE(readFile(dir.file("halve.dat")), employer_data);  // the run wrote to it
  expectAllSound();
}

// A file the office keeps in the database folder is neither written over by a disk file of
// that name nor deleted by the clean-up; a name copied by an earlier disk of the same command
// is this command's own and is replaced.
TEST_F(UpdateSourceTest, OfficeFilesInTheDatabaseFolderAreNeverCopiedOverNorDeleted) {
  writeFile(dir.file("readme.txt"), "the office's own notes");
  makeDisk("disk1", {{"DISK01OF.02", ""},
                     {"readme.txt", "the service's notes"},
                     {"emplr.001", Update(Employer("1000001", "OLD NAME"))}});
  // Carries emplr.001 again with another name for the same employer, so the result shows which of
  // the two copies was read.
  makeDisk("disk2",
           {{"DISK02OF.02", ""}, {"emplr.001", Update(Employer("1000001", "HARROW CREEK FOODS"))}});
  ui.steps = {{Insert(1), Answer::Ok, inserting("disk1")},
              {std::string(kAnother), Answer::Yes},
              {Insert(2), Answer::Ok, inserting("disk2")},
              {std::string(kAnother), Answer::No}};

  EXPECT_EQ(run(UpdateKind::Insurance, "A:"), UpdateResult::Ended);
  EXPECT_TRUE(ui.steps.empty());
  const auto texts = ui.messageTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[1],
            "The update disk holds a file with the name of a file in the database folder: "
            "readme.txt\nIt was not copied; the file in the database folder stays as it is.");
  EXPECT_EQ(texts.back(), "Done!");
  EXPECT_EQ(readFile(dir.file("readme.txt")), "the office's own notes");
  // The name from disk 2 proves that the copy from disk 1 was replaced. Had it been protected like
  // the office's readme.txt, "OLD NAME" would be stored.
  EXPECT_EQ(employerName("1000001"), "HARROW CREEK FOODS");
  // The update's copies are gone and the office's file is the single one left, so the clean-up
  // goes by what this command copied and not by what it finds.
  EXPECT_EQ(strayFiles(), std::vector<std::string>{"readme.txt"});
}

// An update file left in the database folder (by an update cut short) would be read in place
// of the disk's: the command ends without applying anything, and the file stays.
TEST_F(UpdateSourceTest, AnUpdateFileLeftInTheDatabaseFolderStopsTheUpdate) {
  const std::string left = Update(Employer("1000001", "LEFT BEHIND"));
  writeFile(dir.file("emplr.001"), left);
  // This disk has no emplr.001 and passes without complaint. The command ends at disk 2, which
  // brings that name, and does not get as far as asking for another diskette.
  makeDisk("disk1", {{"DISK01OF.02", ""}, {"carr.001", ""}});
  makeDisk("disk2",
           {{"DISK02OF.02", ""}, {"emplr.001", Update(Employer("1000001", "HARROW CREEK FOODS"))}});
  ui.steps = {{Insert(1), Answer::Ok, inserting("disk1")},
              {std::string(kAnother), Answer::Yes},
              {Insert(2), Answer::Ok, inserting("disk2")}};
  EXPECT_EQ(run(UpdateKind::Insurance, "A:"), UpdateResult::Ended);
  EXPECT_TRUE(ui.steps.empty());
  EXPECT_EQ(ui.messageTexts().back(),
            "The database folder holds an update file that this update did not copy: emplr.001\n"
            "Remove it and start the update again. Cannot perform update!");
  // No progress window means that the run over the update files did not begin, so the database
  // cannot be half updated.
  EXPECT_TRUE(ui.openings.empty());
  EXPECT_EQ(count("halve"), 0);
  EXPECT_EQ(readFile(dir.file("emplr.001")), left);
  // The copies made from disk 1 are deleted although the command gave up; the file it did not copy
  // stays for the user to deal with.
  EXPECT_EQ(strayFiles(), std::vector<std::string>{"emplr.001"});
}

TEST_F(UpdateSourceTest, CancelAtADiskDeletesTheCopiesAndChangesNothing) {
  makeDisk("disk1",
           {{"DISK01OF.02", ""}, {"emplr.001", Update(Employer("1000001", "HARROW CREEK FOODS"))}});
  // Cancel alone does not end the command. Answering No to the confirmation brings back the prompt
  // for the same disk, and only the second Cancel with Yes ends it.
  ui.steps = {
      {Insert(1), Answer::Ok, inserting("disk1")},
      {std::string(kAnother), Answer::Yes},
      {Insert(2), Answer::Cancel},
      {std::string(kCancelQuestion), Answer::No},
      {Insert(2), Answer::Cancel},
      {std::string(kCancelQuestion), Answer::Yes},
  };
  // A cancelled update is reported as Ended, not as NoValidUpdate, even though files had been
  // copied already.
  EXPECT_EQ(run(UpdateKind::Insurance, "A:"), UpdateResult::Ended);
  EXPECT_TRUE(ui.steps.empty());
  EXPECT_EQ(count("halve"), 0);
  EXPECT_TRUE(ui.openings.empty());
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(UpdateSourceTest, AnEmptyDriveEndsWithTwoAfterDeletingTheCopies) {
  makeDisk("disk1",
           {{"DISK01OF.02", ""}, {"emplr.001", Update(Employer("1000001", "HARROW CREEK FOODS"))}});
  makeDisk("empty", {});
  ui.steps = {
      {Insert(1), Answer::Ok, inserting("disk1")},
      {std::string(kAnother), Answer::Yes},
      {Insert(2), Answer::Ok, inserting("empty")},
  };
  // Disk 1 was good and its copies were waiting, yet an empty disk 2 fails the whole command: a
  // set with a part missing is not applied.
  EXPECT_EQ(run(UpdateKind::Insurance, "A:"), UpdateResult::NoValidUpdate);
  EXPECT_EQ(ui.messageTexts().back(), kNoValid);
  EXPECT_EQ(ui.messages.back().icon, Icon::Error);
  EXPECT_EQ(count("halve"), 0);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(UpdateSourceTest, FolderRefreshesThePracticeUnlessItHoldsDiskId) {
  // The marker counts only when spelled in capitals: "DISK.ID" holds the refresh back, "disk.id"
  // and "Disk.Id" do not. The fourth case has no marker but a request that does not want the
  // refresh, which is enough to leave it out.
  const struct {
    const char* marker;  // extra file in the folder, or none
    bool wanted;
    bool refreshes;
  } cases[] = {{nullptr, true, true},
               {"DISK.ID", true, false},
               {"disk.id", true, true},
               {nullptr, false, false},
               {"Disk.Id", true, true}};
  for (const auto& c : cases) {
    // Started afresh for each case, or the marker of the case before would still be there.
    fs::remove_all(updateFolder());
    fs::create_directory(updateFolder());
    writeUpdate("emplr.001", Update(Employer("1000001", "HARROW CREEK FOODS")));
    if (c.marker) writeUpdate(c.marker, "");
    refreshed.clear();
    // Typed without the final "/": the same as with it.
    EXPECT_EQ(run(UpdateKind::Insurance, updateFolder(), c.wanted), UpdateResult::Ended);
    EXPECT_EQ(refreshed.size(), c.refreshes ? 1u : 0u) << (c.marker ? c.marker : "none");
    if (c.refreshes) {
      EXPECT_EQ(refreshed[0], updateFolder() + "/");
    }
  }
}

TEST_F(UpdateSourceTest, FolderProblemsEndWithTwo) {
  // Missing, empty, and holding no update record.
  EXPECT_EQ(run(UpdateKind::Insurance, dir.file("missing")), UpdateResult::NoValidUpdate);
  EXPECT_EQ(run(UpdateKind::Insurance, updateFolder()), UpdateResult::NoValidUpdate);
  writeUpdate("readme.txt", "nothing to apply");
  EXPECT_EQ(run(UpdateKind::Insurance, updateFolder()), UpdateResult::NoValidUpdate);
  // Three runs, three identical messages: each kind of useless folder gives the same text once,
  // and none of them asks a question.
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>(3, std::string(kNoValid)));
  for (const auto& m : ui.messages) EXPECT_EQ(m.caption, kInsurance);
}

TEST_F(UpdateSourceTest, ShortPathOrCancelledDialogEndsWithoutAMessage) {
  // An empty path and a single character are too short to name a source, so the command ends
  // quietly, with Ended and not with the result for an invalid update.
  EXPECT_EQ(run(UpdateKind::Insurance, ""), UpdateResult::Ended);
  EXPECT_EQ(run(UpdateKind::ManagedCare, "x"), UpdateResult::Ended);
  // No request stands for a dialog the user cancelled; nothing has been started, so there is
  // nothing to report.
  EXPECT_EQ(RunDatabaseUpdateCommand([] { return std::optional<UpdateRequest>(); }),
            UpdateResult::Ended);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(UpdateSourceTest, UpdateFileNamesIgnoreCase) {
  writeUpdate("EMPLR.001", Update(Employer("1000001", "HARROW CREEK FOODS")));
  writeUpdate("Carr.001", Update(Carrier("CAR001", "KEYSTONE MUTUAL DENTAL")));
  writeUpdate("DELETE.PUR", Deletion("1000009"));
  insert("halve", std::vector{Employer("1000009", "GONE TOMORROW")});
  EXPECT_EQ(run(UpdateKind::Insurance, updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(employerName("1000001"), "HARROW CREEK FOODS");
  EXPECT_EQ(employerName("1000009"), "<none>");
  EXPECT_EQ(count("halvc"), 1);
  // A folder source has no disk prompts, so a successful run says one thing.
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
}

TEST_F(UpdateSourceTest, NamesThatDifferOnlyInCaseReadTheFirstAndSaySo) {
#ifdef _WIN32
  GTEST_SKIP() << "two names that differ only in case are one file on Windows";
#endif
  // Capital letters come before small ones in byte order, so EMPLR.001 is the first name. Both
  // files hold the same plan number, so the stored name shows which one was read.
  writeUpdate("EMPLR.001", Update(Employer("1000001", "FIRST IN NAME ORDER")));
  writeUpdate("emplr.001", Update(Employer("1000001", "SECOND IN NAME ORDER")));
  EXPECT_EQ(run(UpdateKind::Insurance, updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(employerName("1000001"), "FIRST IN NAME ORDER");
  const auto texts = ui.messageTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("EMPLR.001, emplr.001"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("Only EMPLR.001 is read"), std::string::npos) << texts[0];
  EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
}

TEST_F(UpdateSourceTest, SampleSetSplitOverThreeDisksIsAppliedWhole) {
  SampleOptions options;
  options.plans = 60;
  options.seed = 5;
  SampleSummary summary;
  // The sample writers return an empty text on success and a description of the trouble otherwise,
  // hence the comparisons with "".
  ASSERT_EQ(WriteSampleUpdateSet(dir.file("set"), options, &summary), "");
  ASSERT_EQ(SplitSampleOverDisks(dir.file("set"), 3), "");
  for (int disk = 1; disk <= 3; ++disk) {
    const std::string folder = dir.file("set/disk" + std::to_string(disk));
    const auto names = platform::listRegularFiles(folder).value();
    // The marker comes first in the folder's listing, and the number the reader takes from it must
    // be the disk's own, so the writer and InsuranceDiskNumber are tested against each other.
    EXPECT_EQ(names.front(), SampleDiskMarker(disk, 3));
    EXPECT_EQ(InsuranceDiskNumber(names.front()), disk);
    // The marker and at least two more files, so the set is really spread out and no disk is there
    // for its marker alone.
    EXPECT_GE(names.size(), 3u) << folder;
  }
  // The files were moved into the disk folders, not copied: the set's own folder has no regular
  // file left.
  EXPECT_EQ(platform::listRegularFiles(dir.file("set"))->size(), 0u);
  ui.steps = {
      {Insert(1), Answer::Ok, inserting("set/disk1")}, {std::string(kAnother), Answer::Yes},
      {Insert(2), Answer::Ok, inserting("set/disk2")}, {std::string(kAnother), Answer::Yes},
      {Insert(3), Answer::Ok, inserting("set/disk3")}, {std::string(kAnother), Answer::No},
  };
  EXPECT_EQ(run(UpdateKind::Insurance, "A:"), UpdateResult::Ended);
  EXPECT_EQ(ui.messageTexts().back(), "Done!");
  // All 60 plans arrive, which would fail if the files of any one disk were lost between the
  // prompts and the run.
  EXPECT_EQ(count("halve"), 60);
  EXPECT_EQ(count("halvc"), summary.carriers);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(UpdateSourceTest, SampleMediaRefuseWhatTheyCannotWrite) {
  SampleOptions options;
  options.plans = 5;
  options.managed_care_plans = 3;
  ASSERT_EQ(WriteSampleUpdateSet(dir.file("set"), options), "");
  // The refusals come first and must leave the set usable, because the same set is packaged and
  // then split further down.
  EXPECT_NE(SplitSampleOverDisks(dir.file("set"), 0), "");
  EXPECT_NE(SplitSampleOverDisks(dir.file("set"), 50), "");  // more disks than files
  EXPECT_NE(SplitSampleOverDisks(dir.file("missing"), 2), "");
  EXPECT_NE(WriteSamplePackage(dir.file("missing"), dir.file("package"), false), "");
  EXPECT_EQ(WriteSamplePackage(dir.file("set"), dir.file("package"), false), "");
  // The folder already holds a full package. Asking for the other kind does not help: two packages
  // in one folder would leave open which program to run.
  EXPECT_NE(WriteSamplePackage(dir.file("set"), dir.file("package"), true), "");  // one already
  EXPECT_NE(WriteSamplePackage(dir.file("set"), dir.file("set"), false), "");     // holds a set
  ASSERT_EQ(SplitSampleOverDisks(dir.file("set"), 2), "");
  EXPECT_NE(SplitSampleOverDisks(dir.file("set"), 2), "");  // disk1 is there already
}

// ---- managed care ------------------------------------------------------------------------

class ManagedCareSourceTest : public UpdateSourceTest {
 protected:
  void SetUp() override {
    UpdateSourceTest::SetUp();
    fs::create_directory(stage());
    // The default set is a single plan, so a count of one in mcplan means that the staged set was
    // unpacked and applied once.
    writeFile(stage() + "/plans.001", McUpdate(McPlan("M000001", "SUNNY SIDE DENTAL PLAN")));
  }
  // Where the pretended package keeps its contents. It lies outside the update folder, so a plan
  // can reach the database only if the program runs.
  std::string stage() const { return dir.file("stage"); }
  // The folder under the database folder where the command has to run a package program and read
  // what it leaves.
  std::string unpack() const { return dir.file("upmc"); }
  // A package program that copies the staged set into its working folder and notes where
  // that was.
  std::string unpacker() const {
    // A shell script under the program's name. The note of the working folder is written to a full
    // path so that it lands outside the unpack folder, the quotes keep the path whole while the
    // star stays outside them to be expanded, and a failed copy turns into exit status 1.
    return "#!/bin/sh\npwd > '" + dir.file("ran-in") + "'\ncp '" + stage() + "'/* . || exit 1\n";
  }
  void writeProgram(const std::string& folder, const std::string& name, const std::string& script) {
    writeFile(folder + "/" + name, script);
  }
  // Whether the managed care run's progress window came up (the wait for a package program
  // has one of its own, with a Cancel button).
  bool updateRunOpened() const {
    // The two windows differ in the text of their stop button, so this looks for the run's text
    // among all windows opened so far. It stays true for the rest of a test unless ui.openings is
    // cleared.
    return std::any_of(ui.openings.begin(), ui.openings.end(), [](const ProgressUi::Opening& o) {
      return o.stop_text == "Stop the Update";
    });
  }
};

TEST_F(ManagedCareSourceTest, PackageProgramUnpacksTheSetIntoUpmc) {
  writeUpdate("mcfc01.01", "");
  writeProgram(updateFolder(), "MCFULL.EXE", unpacker());

  EXPECT_EQ(run(UpdateKind::ManagedCare, updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
  EXPECT_EQ(ui.messages[0].caption, kManagedCare);
  EXPECT_EQ(count("mcplan"), 1);
  // The program must run inside the unpack folder, since it copies to "."; pwd ends its line with
  // a newline, hence the one added here.
  EXPECT_EQ(readFile(dir.file("ran-in")), unpack() + "\n");
  // The unpacked files and the program are gone; the folder stays.
  EXPECT_TRUE(platform::isRealFolder(unpack()));
  EXPECT_EQ(platform::listRegularFiles(unpack())->size(), 0u);
  // The command runs a copy, and only that copy is cleaned away; the source folder keeps its
  // program.
  EXPECT_TRUE(fs::exists(updateFolder() + "/MCFULL.EXE"));
  EXPECT_EQ(ui.statuses,
            (std::vector<std::string>{"Copying: MCFULL.EXE...", "Running MCFULL.EXE..."}));
  expectAllSound();
}

TEST_F(ManagedCareSourceTest, SamplePackageProgramUnpacksTheSet) {
  SampleOptions options;
  options.managed_care_plans = 12;
  options.seed = 9;
  ASSERT_EQ(WriteSampleManagedCareSet(dir.file("mcset"), options), "");
  // The same set goes through both kinds of package, one after the other, into one database. The
  // count stays at 12 after the second round and does not become 24, so plans are replaced and not
  // added twice.
  for (bool update_package : {false, true}) {
    SCOPED_TRACE(update_package);
    const std::string package = dir.file(update_package ? "update-package" : "full-package");
    ASSERT_EQ(WriteSamplePackage(dir.file("mcset"), package, update_package), "");
    const std::vector<std::string> expected =
        update_package ? std::vector<std::string>{"MCUPDATE.EXE", "mcmc01.01"}
                       : std::vector<std::string>{"MCFULL.EXE", "mcfc01.01"};
    EXPECT_EQ(platform::listRegularFiles(package).value(), expected);
    ui.messages.clear();
    EXPECT_EQ(run(UpdateKind::ManagedCare, package), UpdateResult::Ended);
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
    EXPECT_EQ(count("mcplan"), 12);
    // More than 240 fee lines for the 12 plans, so the fee files came out of the package along
    // with the plans.
    EXPECT_GT(count("mcfee"), 12 * 20);
    EXPECT_EQ(platform::listRegularFiles(unpack())->size(), 0u);
  }
  expectAllSound();
}

TEST_F(ManagedCareSourceTest, UpdateMarkerSelectsTheUpdateProgramInAnyCase) {
  writeUpdate("MCMC01.03", "");
  writeProgram(updateFolder(), "mcupdate.exe", unpacker());
  // A decoy that fails at once: if the marker did not decide the program, the run would end with
  // an error instead of "Done!".
  writeProgram(updateFolder(), "MCFULL.EXE", "#!/bin/sh\nexit 1\n");
  EXPECT_EQ(run(UpdateKind::ManagedCare, updateFolder()), UpdateResult::Ended);
  EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{"Done!"});
  // The status shows the standard name in capitals although the file in the folder is in small
  // letters.
  EXPECT_EQ(ui.statuses.back(), "Running MCUPDATE.EXE...");
  EXPECT_EQ(count("mcplan"), 1);
}

TEST_F(ManagedCareSourceTest, FolderEndsWithTwoAndACleanUnpackFolder) {
  // Error 2 is the system's "no such file" and 8, on Linux, its "exec format error", for a file
  // that starts like a program but is none. That text is written as two literals because a hex
  // escape takes in every hex digit that follows, and the E of ELF is one. Some failures close
  // with the general message and others, such as a wrong disk or a failing program, with their own
  // text alone.
  const struct {
    const char* marker;
    const char* program;  // script of MCFULL.EXE, or none
    std::vector<std::string> texts;
  } cases[] = {
      {"mcfc02.01", nullptr, {"Incorrect disk:  The disk indicates it is disk #2, not disk #1"}},
      {nullptr, nullptr, {std::string(kNoValid)}},
      // The program is missing, or leaves nothing the run reads.
      {"mcfc01.01",
       nullptr,
       {"Error [2] copying file. Cannot perform update!", std::string(kNoValid)}},
      {"mcfc01.01",
       "#!/bin/sh\nexit 3\n",
       {"MCFULL.EXE failed with exit status 3.\nNothing of the package was applied."}},
      {"mcfc01.01",
       "\x7f"
       "ELF but nothing more",
       {"MCFULL.EXE could not be started: error [8].", std::string(kNoValid)}},
  };
  for (const auto& c : cases) {
    fs::remove_all(updateFolder());
    fs::create_directory(updateFolder());
    writeUpdate("readme.txt", "");
    if (c.marker) writeUpdate(c.marker, "");
    if (c.program) writeProgram(updateFolder(), "MCFULL.EXE", c.program);
    fs::create_directories(unpack());
    // Left over from an earlier command. It must be gone after every case, also where no program
    // was found to run, so that a later run cannot take old files for part of its set.
    writeFile(unpack() + "/left.over", "from a command cut short");
    ui.messages.clear();
    EXPECT_EQ(run(UpdateKind::ManagedCare, updateFolder()), UpdateResult::NoValidUpdate)
        << (c.marker ? c.marker : "none");
    EXPECT_EQ(ui.messageTexts(), c.texts);
    EXPECT_EQ(platform::listRegularFiles(unpack())->size(), 0u);
    EXPECT_FALSE(updateRunOpened());
  }
}

// A package program that fails, or is ended at the time-out, may have unpacked part of its
// set: a plan without its fee files would be stored with no fee lines at all.
TEST_F(ManagedCareSourceTest, FailedOrEndedPackageProgramAppliesNothing) {
  // Sets the wait to one second to keep the test short. Writing the file anew drops the drive
  // mapping, which does no harm here because the source is a folder.
  writeFile(world.inHome("KELVORA.INI"), "[GENERAL]\nPACKAGETIMEOUT=1\n");
  // What it leaves is a file the run could read without complaint, so a count of zero afterwards
  // shows that the exit status, and not unusable contents, held the update back.
  const std::string partial = "cp '" + stage() + "'/plans.001 .\n";
  // A program ended by a signal is reported as 128 plus the signal's number: 9 gives 137 for the
  // one that kills itself, 15 gives 143 for the one ended at the time-out. The exec puts sleep in
  // the shell's place, so the process being waited for is the sleeping one.
  const struct {
    std::string script;
    std::string text;
  } cases[] = {
      {"#!/bin/sh\n" + partial + "exit 3\n",
       "MCFULL.EXE failed with exit status 3.\nNothing of the package was applied."},
      {"#!/bin/sh\n" + partial + "kill -9 $$\n",
       "MCFULL.EXE failed with exit status 137.\nNothing of the package was applied."},
      {"#!/bin/sh\n" + partial + "exec sleep 60\n",
       "MCFULL.EXE did not finish within 1 seconds and was ended (exit status 143).\n"
       "Nothing of the package was applied."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all(updateFolder());
    fs::create_directory(updateFolder());
    writeUpdate("mcfc01.01", "");
    writeProgram(updateFolder(), "MCFULL.EXE", c.script);
    ui.messages.clear();
    ui.openings.clear();
    EXPECT_EQ(run(UpdateKind::ManagedCare, updateFolder()), UpdateResult::NoValidUpdate);
    EXPECT_EQ(ui.messageTexts(), std::vector<std::string>{c.text});
    EXPECT_EQ(ui.messages.at(0).caption, kManagedCare);
    EXPECT_EQ(count("mcplan"), 0);
    EXPECT_EQ(platform::listRegularFiles(unpack())->size(), 0u);
  }
}

// The second diskette's program fails: the first one's set is not applied either.
TEST_F(ManagedCareSourceTest, FailedPackageOnALaterDisketteAppliesNothing) {
  makeDisk("disk1", {{"mcfc01.02", ""}, {"MCFULL.EXE", unpacker()}});
  // Disk 1 has unpacked a complete set by then. Nothing may be applied until the last disk is
  // done, or this failure would leave the first half in the database.
  makeDisk("disk2", {{"mcfc02.02", ""}, {"MCFULL.EXE", "#!/bin/sh\nexit 1\n"}});
  ui.steps = {
      {Insert(1), Answer::Ok, inserting("disk1")},
      {std::string(kAnother), Answer::Yes},
      {Insert(2), Answer::Ok, inserting("disk2")},
  };
  EXPECT_EQ(run(UpdateKind::ManagedCare, "A:"), UpdateResult::NoValidUpdate);
  EXPECT_TRUE(ui.steps.empty());
  EXPECT_EQ(ui.messageTexts().back(),
            "MCFULL.EXE failed with exit status 1.\nNothing of the package was applied.");
  EXPECT_EQ(count("mcplan"), 0);
  EXPECT_EQ(platform::listRegularFiles(unpack())->size(), 0u);
}

// A hung package program: the wait has a window whose Cancel, once confirmed, ends the
// program (and what it started) and the command as a failed package does, long before the
// time-out.
TEST_F(ManagedCareSourceTest, CancelInTheWaitEndsAHungPackageProgram) {
  writeUpdate("mcfc01.01", "");
  const std::string started = dir.file("started");
  // The whole set is copied before the script hangs, so the test also shows that complete files
  // are not applied once the user has cancelled. Here sleep is a child of the shell, which is why
  // ending the shell alone would not be enough.
  writeProgram(updateFolder(), "MCFULL.EXE",
               "#!/bin/sh\ncp '" + stage() + "'/* .\ntouch '" + started + "'\nsleep 600\n");
  // Presses Cancel only after the script has made its file. Pressed earlier, it could hit a
  // program that had not unpacked anything and the test would prove less.
  ui.press_stop = [&] { return fs::exists(started); };
  ui.steps = {{"Stop MCFULL.EXE and cancel the update?", Answer::Yes}};
  EXPECT_EQ(run(UpdateKind::ManagedCare, updateFolder()), UpdateResult::NoValidUpdate);
  EXPECT_TRUE(ui.steps.empty());
  // Opening 0 is the wait for the program, the first window of the command; the checks below need
  // it to exist.
  ASSERT_FALSE(ui.openings.empty());
  EXPECT_EQ(ui.openings[0].title, kManagedCare);
  EXPECT_EQ(ui.openings[0].stop_text, "Cancel");
  EXPECT_TRUE(ui.openings[0].stop_button);
  EXPECT_EQ(ui.lineTexts(0).at(0), "Running MCFULL.EXE...");
  // Status 143 is 128 plus 15, the ordinary request to end. The text says "was stopped" to set it
  // apart from a time-out with the same status.
  EXPECT_EQ(ui.messageTexts().back(),
            "MCFULL.EXE was stopped (exit status 143).\nNothing of the package was applied.");
  EXPECT_FALSE(updateRunOpened());
  EXPECT_EQ(count("mcplan"), 0);
  EXPECT_EQ(platform::listRegularFiles(unpack())->size(), 0u);
}

TEST_F(ManagedCareSourceTest, TwoDiskettesEachWithItsPackage) {
  makeDisk("disk1", {{"mcfc01.02", ""}, {"MCFULL.EXE", unpacker()}});
  fs::create_directory(dir.file("stage2"));
  // Has another file name and another plan number than the first stage, so both sets can lie side
  // by side in the unpack folder and each adds a plan of its own.
  writeFile(dir.file("stage2") + "/plans.002", McUpdate(McPlan("M000002", "BRIGHT SMILE PLAN")));
  makeDisk("disk2",
           {{"mcfc02.02", ""}, {"MCFULL.EXE", "#!/bin/sh\ncp '" + dir.file("stage2") + "'/* .\n"}});
  // After a declined cancellation the managed care command goes back to the question about another
  // diskette, and Yes there leads to the prompt for disk 2. The insurance command goes straight
  // back to its disk prompt instead.
  ui.steps = {
      {Insert(1), Answer::Ok, inserting("disk1")},
      {std::string(kAnother), Answer::Yes},
      {Insert(2), Answer::Ok, inserting("disk1")},  // disk 1 again
      {Insert(2), Answer::Cancel},
      {std::string(kCancelQuestion), Answer::No},
      {std::string(kAnother), Answer::Yes},
      {Insert(2), Answer::Ok, inserting("disk2")},
      {std::string(kAnother), Answer::No},
  };
  EXPECT_EQ(run(UpdateKind::ManagedCare, "A:"), UpdateResult::Ended);
  EXPECT_TRUE(ui.steps.empty());
  // The full list also pins down where the warning about the wrong disk comes. Taking data() from
  // the constants is allowed because they view literals, which end in a zero byte.
  EXPECT_EQ(ui.messageTexts(),
            (std::vector<std::string>{
                Insert(1), kAnother.data(), Insert(2),
                "Incorrect disk:  The disk indicates it is disk #1, not disk #2", Insert(2),
                kCancelQuestion.data(), kAnother.data(), Insert(2), kAnother.data(), "Done!"}));
  // Both plans are stored by one run after the last disk, so the second package did not push out
  // the first.
  EXPECT_EQ(count("mcplan"), 2);
  EXPECT_EQ(platform::listRegularFiles(unpack())->size(), 0u);
}

TEST_F(ManagedCareSourceTest, CancelledAtTheSecondDiskAppliesNothing) {
  makeDisk("disk1", {{"mcmc01.02", ""}, {"MCUPDATE.EXE", unpacker()}});
  // Here Cancel is given at the question about another diskette, not at a disk prompt; it needs
  // the same confirmation.
  ui.steps = {
      {Insert(1), Answer::Ok, inserting("disk1")},
      {std::string(kAnother), Answer::Cancel},
      {std::string(kCancelQuestion), Answer::Yes},
  };
  EXPECT_EQ(run(UpdateKind::ManagedCare, "A:"), UpdateResult::Ended);
  // The package on disk 1 was already unpacked, and still no plan is stored: unpacking and
  // applying are separate steps.
  EXPECT_EQ(count("mcplan"), 0);
  EXPECT_FALSE(updateRunOpened());
  EXPECT_EQ(platform::listRegularFiles(unpack())->size(), 0u);
}

TEST_F(ManagedCareSourceTest, UnpackFolderThatIsALinkIsRefused) {
  fs::create_directory(dir.file("elsewhere"));
  writeFile(dir.file("elsewhere") + "/keep.me", "not ours");
  // The command empties the unpack folder before and after its work. If it followed this link, it
  // would delete files in a folder that has nothing to do with the update.
  fs::create_directory_symlink(dir.file("elsewhere"), unpack());
  writeUpdate("mcfc01.01", "");
  writeProgram(updateFolder(), "MCFULL.EXE", unpacker());
  EXPECT_EQ(run(UpdateKind::ManagedCare, updateFolder()), UpdateResult::NoValidUpdate);
  EXPECT_EQ(ui.messageTexts().front(),
            "The unpack folder cannot be made: " + unpack() + "\nCannot perform update!");
  EXPECT_TRUE(fs::exists(dir.file("elsewhere") + "/keep.me"));
  // The program would have left this note, so its absence shows that the command stopped before
  // running anything.
  EXPECT_FALSE(fs::exists(dir.file("ran-in")));
}

}  // namespace
}  // namespace halv::updater::test
