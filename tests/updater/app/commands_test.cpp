// The updater's commands through the window: the backup warning and Database Update with the
// progress window, a stop answered No then Yes, the source asked again after "no valid
// update", and the conversion run of "55to60".
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "common/settings.h"
#include "plan_database.h"
#include "qtcommon/message_box.h"
#include "store/plan/database.h"
#include "updater/app/progress_dialog.h"
#include "updater/sample/sample.h"
#include "updater/startup.h"
#include "updater_gui_fixture.h"

namespace halv::updater::test {
namespace {

constexpr char kBackup[] =
    "This update will modify the database.  Please backup the database before proceeding.";

class DatabaseUpdateTest : public UpdaterGuiTest {
 protected:
  // The source step: each call takes the next request (none left: the user cancels).
  std::unique_ptr<MainWindow> windowAsking(std::deque<std::optional<UpdateRequest>> requests) {
    requests_ = std::move(requests);
    MainWindowOptions options;
    options.first_contact_check = false;
    options.ask_update_source = [this](QWidget*) -> std::optional<UpdateRequest> {
      ++asked;
      if (requests_.empty()) return std::nullopt;
      auto next = requests_.front();
      requests_.pop_front();
      return next;
    };
    return makeWindow(std::move(options));
  }
  std::string sampleSet(int plans) {
    std::string update = world.dir.file("update");
    SampleOptions options;
    options.plans = plans;
    EXPECT_EQ(WriteSampleUpdateSet(update, options), "");
    return update;
  }
  // The progress window's stop button is pressed as soon as the window is up: the press
  // waits in the window for the run's next look.
  void pressStopOnceUp() {
    ui.on_open = [this] {
      if (ProgressDialog* dialog = ui.progressDialog())
        dialog->findChild<QPushButton*>(QStringLiteral("2"))->click();
      ui.on_open = {};
    };
  }
  int asked = 0;

 private:
  std::deque<std::optional<UpdateRequest>> requests_;
};

TEST_F(DatabaseUpdateTest, CancellingTheBackupWarningStartsNothing) {
  // A set of five plans is on offer, so the count of 0 at the end shows that the command stopped
  // and not that there was nothing to load.
  auto window = windowAsking({UpdateRequest{UpdateKind::Insurance, false, sampleSet(5)}});
  script.answers = {QMessageBox::Cancel};
  window->runCommand(kDatabaseUpdateCommand);
  ASSERT_EQ(script.shown.size(), 1u);
  EXPECT_EQ(script.shown[0].caption, "Halvic Update");
  EXPECT_EQ(script.shown[0].text, kBackup);
  EXPECT_EQ(script.shown[0].icon, QMessageBox::Warning);
  // Zero also fixes the order: the warning comes before the source step.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(CountPlanRecords("halve"), 0);
}

TEST_F(DatabaseUpdateTest, FolderUpdateEndToEnd) {
  const std::string update = sampleSet(40);
  auto window = windowAsking({UpdateRequest{UpdateKind::Insurance, false, update}});
  // At "Done!" the progress window is still up and the main window's commands are off.
  bool progress_up_at_done = false, menu_off_at_done = false;
  QString title_at_done;
  // The state has to be captured while the message is up, because the progress window is gone and
  // the menu enabled again once the command returns. The backup warning passes through here as
  // well, hence the check of the text.
  script.on_message = [&](const MessageScript::Shown& m) {
    if (m.text != "Done!") return;
    progress_up_at_done = ui.progressDialog() != nullptr && ui.progressDialog()->isVisible();
    if (progress_up_at_done) title_at_done = ui.progressDialog()->windowTitle();
    menu_off_at_done = !window->menuBar()->isEnabled();
  };
  // Goes through the menu action, found by its object name, where the other tests call runCommand
  // directly.
  window->findChild<QAction*>(QStringLiteral("32805"))->trigger();
  EXPECT_EQ(script.texts(), (std::vector<std::string>{kBackup, "Done!"}));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(progress_up_at_done);
  EXPECT_EQ(title_at_done, QStringLiteral("Kelvora Halvic Insurance Update"));
  EXPECT_TRUE(menu_off_at_done);
  ASSERT_EQ(ui.openings.size(), 1u);
  EXPECT_EQ(ui.openings[0].stop_text, "Stop the Update");
  EXPECT_TRUE(ui.openings[0].stop_button);
  const std::vector<std::string> line0 = ui.lineTexts(0);
  EXPECT_NE(std::find(line0.begin(), line0.end(), "Counting the Records..."), line0.end());
  // Afterwards: the window is gone, the commands are back, the plans are in.
  EXPECT_EQ(ui.progressDialog(), nullptr);
  EXPECT_TRUE(window->menuBar()->isEnabled());
  EXPECT_EQ(CountPlanRecords("halve"), 40);
}

TEST_F(DatabaseUpdateTest, StopAnsweredNoGoesOnThenYesEndsWithoutDone) {
  const std::string update = sampleSet(300);
  auto window = windowAsking({UpdateRequest{UpdateKind::Insurance, false, update}});
  // The stop button is pressed once the window is up, and again while the first question is
  // open (the press waits in the window for the next checkpoint).
  pressStopOnceUp();
  script.on_message = [&](const MessageScript::Shown& m) {
    if (m.text != "Stop the Update?" || script.shown.size() != 2 || !ui.progressDialog()) return;
    ui.progressDialog()->findChild<QPushButton*>(QStringLiteral("2"))->click();
  };
  script.answers = {QMessageBox::Ok, QMessageBox::No, QMessageBox::Yes};
  window->runCommand(kDatabaseUpdateCommand);
  const std::vector<std::string> texts = script.texts();
  EXPECT_EQ(texts, (std::vector<std::string>{kBackup, "Stop the Update?", "Stop the Update?"}));
  ASSERT_EQ(script.shown.size(), 3u);
  EXPECT_EQ(script.shown[1].caption, "Kelvora Halvic Insurance Update");
  EXPECT_EQ(script.shown[1].icon, QMessageBox::Question);
  EXPECT_EQ(ui.progressDialog(), nullptr);
  EXPECT_TRUE(window->menuBar()->isEnabled());
  EXPECT_LT(CountPlanRecords("halve"), 300);
}

// The stop question and "Done!" open beside the progress window, not over its lines, and
// every box of the run, the progress window too, is as wide as its caption.
TEST_F(DatabaseUpdateTest, RunBoxesShowTheirCaptionWholeBesideTheProgressWindow) {
  const std::string update = sampleSet(300);
  auto window = windowAsking({UpdateRequest{UpdateKind::Insurance, false, update}});
  pressStopOnceUp();
  int boxes = 0, narrow = 0, over_lines = 0;
  script.on_message = [&](const MessageScript::Shown&) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    ++boxes;
    if (box->width() < qt::CaptionWidth(*box, box->windowTitle())) ++narrow;
    if (ProgressDialog* progress = ui.progressDialog()) {
      if (progress->width() < qt::CaptionWidth(*progress, progress->windowTitle())) ++narrow;
      if (box->frameGeometry().intersects(progress->frameGeometry())) ++over_lines;
    }
  };
  script.answers = {QMessageBox::Ok, QMessageBox::No};
  window->runCommand(kDatabaseUpdateCommand);
  EXPECT_EQ(script.texts(), (std::vector<std::string>{kBackup, "Stop the Update?", "Done!"}));
  EXPECT_EQ(boxes, 3);
  EXPECT_EQ(narrow, 0);
  EXPECT_EQ(over_lines, 0);
  EXPECT_EQ(CountPlanRecords("halve"), 300);
}

// "Process another diskette?" of insurance diskettes has Yes and No only: Esc and the close
// box must not answer it (they would start the update with the disks read so far).
TEST_F(DatabaseUpdateTest, AnotherDisketteIsAnsweredOnlyByItsButtons) {
  const std::string disk = sampleSet(5);
  writeFile(world.inHome("KELVORA.INI"), "[Drives]\nA=" + disk + "\n");
  auto window = windowAsking({UpdateRequest{UpdateKind::Insurance, false, "A:"}});
  bool asked_another = false, still_up = false;
  script.on_message = [&](const MessageScript::Shown& m) {
    if (m.text != "Process another diskette?") return;
    asked_another = true;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    box->close();
    ProcessPosted();
    still_up = box->isVisible();
  };
  script.answers = {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::No};
  window->runCommand(kDatabaseUpdateCommand);
  EXPECT_TRUE(asked_another);
  EXPECT_TRUE(still_up);
  EXPECT_EQ(script.texts(), (std::vector<std::string>{kBackup, "Insert Halvic update disk #1 in A:",
                                                      "Process another diskette?", "Done!"}));
  EXPECT_EQ(CountPlanRecords("halve"), 5);
}

// A hung package program: the progress window of the wait takes the Cancel, the program is
// ended at once, and the command ends as for a failed package, back at the source step. (A
// Cancel that did not work would end at the time-out, with another message.)
TEST_F(DatabaseUpdateTest, CancelInTheProgressWindowEndsAHungPackageProgram) {
  const std::string package = world.dir.file("package");
  ::mkdir(package.c_str(), 0700);
  writeFile(package + "/mcfc01.01", "");
  writeFile(package + "/MCFULL.EXE", "#!/bin/sh\nsleep 600\n");
  writeFile(world.inHome("KELVORA.INI"), "[GENERAL]\nPACKAGETIMEOUT=60\n");
  auto window = windowAsking({UpdateRequest{UpdateKind::ManagedCare, false, package}});
  pressStopOnceUp();
  QString wait_title, wait_line;
  script.on_message = [&](const MessageScript::Shown& m) {
    if (m.text != "Stop MCFULL.EXE and cancel the update?" || !ui.progressDialog()) return;
    wait_title = ui.progressDialog()->windowTitle();
    wait_line = ui.progressDialog()->line(0);
  };
  script.answers = {QMessageBox::Ok, QMessageBox::Yes};
  window->runCommand(kDatabaseUpdateCommand);
  EXPECT_EQ(script.texts(),
            (std::vector<std::string>{
                kBackup, "Stop MCFULL.EXE and cancel the update?",
                "MCFULL.EXE was stopped (exit status 143).\nNothing of the package was applied."}));
  EXPECT_EQ(wait_title, QStringLiteral("Kelvora Halvic Managed Care Update"));
  EXPECT_EQ(wait_line, QStringLiteral("Running MCFULL.EXE..."));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ui.progressDialog(), nullptr);
  EXPECT_TRUE(window->menuBar()->isEnabled());
}

TEST_F(DatabaseUpdateTest, NoValidUpdateAsksForTheSourceAgain) {
  const std::string empty = world.dir.file("empty");
  ::mkdir(empty.c_str(), 0700);
  // Both kinds get the same empty folder, so each has to report for itself that it found no
  // update.
  auto window = windowAsking({UpdateRequest{UpdateKind::Insurance, false, empty},
                              UpdateRequest{UpdateKind::ManagedCare, false, empty}});
  window->runCommand(kDatabaseUpdateCommand);
  // Insurance, managed care, then the user cancels the third source step.
  EXPECT_EQ(asked, 3);
  // The backup warning appears once for three source steps: the command goes back to the source,
  // not to its beginning.
  EXPECT_EQ(script.texts(), (std::vector<std::string>{
                                kBackup, "A valid database for the Halvic update cannot be found.",
                                "A valid database for the Halvic update cannot be found."}));
}

// The practice refresh runs for an insurance set when the user asked for it and the folder
// holds no "DISK.ID" (spelled exactly so).
TEST_F(DatabaseUpdateTest, PracticeRefreshWhenAskedAndNoDiskId) {
  const std::string update = sampleSet(3);
  const struct {
    bool wanted;
    const char* marker;  // a file put into the update folder, or nullptr
    bool refreshed;
  } cases[] = {{true, nullptr, true},
               {false, nullptr, false},
               {true, "DISK.ID", false},
               {true, "disk.id", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wanted ? "wanted" : "not wanted") + ", " +
                 (c.marker ? c.marker : "-"));
    std::filesystem::remove(update + "/DISK.ID");
    std::filesystem::remove(update + "/disk.id");
    if (c.marker) writeFile(update + "/" + c.marker, "1");
    std::vector<std::string> refreshed;
    MainWindowOptions options;
    options.first_contact_check = false;
    options.ask_update_source = [&, asked_once =
                                        false](QWidget*) mutable -> std::optional<UpdateRequest> {
      if (asked_once) return std::nullopt;
      asked_once = true;
      return UpdateRequest{UpdateKind::Insurance, c.wanted, update};
    };
    options.practice_refresh = [&](const std::string& update_folder) {
      refreshed.push_back(update_folder);
      return StepResult::Finished;
    };
    auto window = makeWindow(std::move(options));
    window->runCommand(kDatabaseUpdateCommand);
    EXPECT_EQ(refreshed,
              c.refreshed ? std::vector<std::string>{update + "/"} : std::vector<std::string>{});
    EXPECT_EQ(script.texts().back(), "Done!");
  }
}

TEST_F(DatabaseUpdateTest, AShortPathEndsTheCommandQuietly) {
  auto window = windowAsking({UpdateRequest{UpdateKind::Insurance, false, "x"}});
  window->runCommand(kDatabaseUpdateCommand);
  // Unlike an empty folder, a one-character path is not asked for again: a second source step
  // would make this 2.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(script.texts(), std::vector<std::string>{kBackup});
}

// The conversion run: the database opened as "55to60" opens it, the window posts 32806.
class ConversionWindowTest : public UpdaterGuiTest {
 protected:
  // Takes the place of the base SetUp, so each test decides which files the database folder holds
  // before runConversion opens it.
  void SetUp() override { prepareWorld(); }
  void writeOldDatabase(bool with_carriers) {
    // A recognisable filling, so that a test can tell afterwards whether the lock file still has
    // its old bytes.
    writeFile(dbFile("datalok.dat"), std::string(128, 'L'));
    const struct {
      const char* set;
      std::size_t header;
    } sets[] = {{"halve", 286}, {"halvc", 140}, {"halvf", 888}, {"halv1", 144}, {"halv2", 186}};
    // Each old file consists of its header size in zero bytes, with no record behind it and no
    // index file beside it.
    for (const auto& s : sets) {
      if (!with_carriers && std::string_view(s.set) == "halvc") continue;
      writeFile(dbFile(std::string(s.set) + ".dat"), std::string(s.header, '\0'));
    }
  }
  bool runConversion() {
    // The database is opened before the window exists; if that fails, no window is made and the
    // test ends at its assertion.
    if (!plan::OpenPlanDatabase(plan::ProgramKind::UpdaterConversion)) return false;
    auto window = makeWindow({.conversion_mode = true});
    // The conversion runs from the event loop, so the closing of the window is the sign that it is
    // over. A window that stays open gives false after the time limit.
    return WaitUntil([&] { return !window->isVisible(); });
  }
  static std::string iniValue() {
    // The default "(none)" takes 7 of the 8 bytes with its terminator, so a missing entry can be
    // told from "0" and "1".
    char buffer[8] = {};
    ReadProfileString("GENERAL", "halv55to60", "(none)", buffer, sizeof buffer, "KELVORA.INI");
    return buffer;
  }
};

TEST_F(ConversionWindowTest, ConvertsAtOnceRecordsSuccessAndCloses) {
  writeOldDatabase(true);
  // Starts from the unconverted state, so the "1" read at the end must come from the run.
  ASSERT_TRUE(WriteConversionState(false));
  ASSERT_TRUE(runConversion());
  EXPECT_EQ(script.texts(),
            (std::vector<std::string>{
                "Please make sure you have a backup of your data before proceeding.",
                "Conversion done!"}));
  ASSERT_EQ(ui.openings.size(), 1u);
  EXPECT_EQ(ui.openings[0].stop_text, "Abort Conversion");
  EXPECT_EQ(iniValue(), "1");
  // writeOldDatabase makes no index files, so this one was built by the conversion.
  EXPECT_TRUE(readFile(dbFile("halve.idx")).size() > 0);
}

TEST_F(ConversionWindowTest, AFailedConversionStillCloses) {
  writeOldDatabase(false);  // no old carrier file: the conversion fails and restores
  ASSERT_TRUE(WriteConversionState(false));
  // Holds for a failed conversion too: opening succeeds and the window closes by itself.
  ASSERT_TRUE(runConversion());
  EXPECT_EQ(script.texts(),
            std::vector<std::string>{
                "Please make sure you have a backup of your data before proceeding."});
  // Still the state written before the run, as success was not recorded.
  EXPECT_EQ(iniValue(), "0");
  EXPECT_EQ(readFile(dbFile("datalok.dat")), std::string(128, 'L'));
}

TEST_F(ConversionWindowTest, ACurrentDatabaseIsLeftAloneAndCloses) {
  // This starts an engine of its own and shuts it down, so it has to come before runConversion
  // opens the database.
  ASSERT_TRUE(CreateEmptyPlanDatabase(folder));
  ASSERT_TRUE(runConversion());
  // Not even the backup warning appears when there is nothing to convert.
  EXPECT_TRUE(script.shown.empty());
  // The test writes no state itself: a database that is already current counts as converted.
  EXPECT_EQ(iniValue(), "1");
}

}  // namespace
}  // namespace halv::updater::test
