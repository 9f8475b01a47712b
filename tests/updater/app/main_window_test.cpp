// The updater's frame: command line, window, menu 109, About 103, the status text, the
// first-contact rebuild offer, the conversion run, and Database Update refreshing the practice
// system's plans through the real Hvlink.
#include <sys/stat.h>
#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "common/settings.h"
#include "plan_database.h"
#include "updater/app/update_source_dialog.h"
#include "updater/app/updater_app.h"
#include "updater/startup.h"
#include "updater_gui_fixture.h"

#if defined(HALVDB_PATH) && defined(HVLINK_PATH)
#include <nlohmann/json.hpp>

#include "link/core/code_version.h"
#include "practice/kvr.h"
#endif

namespace halv::updater::test {
namespace {

// A missing key reads as "(none)", which no test can mistake for a stored "0" or "1".
std::string IniValue(const char* key) {
  char buffer[20] = {};
  ReadProfileString("GENERAL", key, "(none)", buffer, sizeof buffer, "KELVORA.INI");
  return buffer;
}

// The comparison is exact: a blank at either end, a slash, other case or one character more or
// less makes it an ordinary start.
TEST(UpdaterStartup, OnlyTheExactCommandLineSelectsTheConversion) {
  struct Case {
    const char* line;
    bool conversion;
  } cases[] = {
      {"55to60", true},   {"55to60 ", false}, {" 55to60", false},
      {"/55to60", false}, {"55TO60", false},  {"55to600", false},
      {"55to6", false},   {"", false},        {"55to60 55to60", false},
  };
  // The quotes in the failure text make leading and trailing blanks visible.
  for (const Case& c : cases)
    EXPECT_EQ(IsConversionCommandLine(c.line), c.conversion) << '"' << c.line << '"';
}

// The joined text must again match exactly: {"55to60", ""} becomes "55to60 " with a trailing blank
// and is refused, although its first argument is right.
TEST(UpdaterStartup, ArgumentsAreJoinedByOneBlank) {
  EXPECT_TRUE(ConversionRequested({"55to60"}));
  for (const QStringList& arguments :
       {QStringList{}, QStringList{"55to60", ""}, QStringList{"55to60 "}, QStringList{"/55to60"},
        QStringList{"55to60", "55to60"}, QStringList{"", "55to60"}, QStringList{"-55to60"}}) {
    // Joined with "|" here, so a failure shows where one argument ends and the next begins.
    EXPECT_FALSE(ConversionRequested(arguments)) << arguments.join(QLatin1Char('|')).toStdString();
  }
}

#ifdef HALVUPD_PROGRAM
// The real program on a database of the current format: the conversion run leaves it alone,
// counts as a success, and the program ends by itself.
TEST(UpdaterProgram, ConversionRunOnACurrentDatabaseEndsByItself) {
  SettingsWorld world;
  const std::string folder = world.dir.file("db");
  ::mkdir(folder.c_str(), 0700);
  ASSERT_TRUE(CreateEmptyPlanDatabase(folder));
  WriteSetting("GENERAL", "HALVPATH", folder.c_str(), "KELVORA");
  // Seeded with a value the conversion never records, so the "1" read at the end must have been
  // written by the program.
  WriteProfileString("GENERAL", "halv55to60", "unset", "KELVORA.INI");
  QProcess program;
  program.setWorkingDirectory(QString::fromStdString(world.dir.path()));
  program.start(QStringLiteral(HALVUPD_PROGRAM), {QStringLiteral("55to60")});
  ASSERT_TRUE(program.waitForStarted(30000));
  const bool ended = WaitUntil([&] { return program.state() == QProcess::NotRunning; }, 120000);
  // Killed before the assertion returns from the test, so a hung program is not left running.
  if (!ended) program.kill();
  ASSERT_TRUE(ended);
  // The exit code means something only after a normal exit, so a crash is ruled out separately.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(IniValue("halv55to60"), "1");
}
#endif

TEST(UpdaterStartup, ConversionStateGoesToTheIniFile) {
  SettingsWorld world;
  // Failure is written first and success second, which also shows that the second call replaces
  // the value of the first.
  ASSERT_TRUE(WriteConversionState(false));
  EXPECT_EQ(IniValue("halv55to60"), "0");
  ASSERT_TRUE(WriteConversionState(true));
  EXPECT_EQ(IniValue("halv55to60"), "1");
  // Straight into the INI file: the registry hive of the settings store stays without it.
  EXPECT_EQ(readFile(world.userHive()).find("halv55to60"), std::string::npos);
}

using UpdaterWindowTest = UpdaterGuiTest;

// Pins the frame down to exact texts, sizes and command numbers; other tests find their actions by
// these numbers, so a renumbered menu fails here as well.
TEST_F(UpdaterWindowTest, WindowAndMenuAsShipped) {
  auto window = makeWindow({.first_contact_check = false});
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Kelvora Halvic Update"));
  EXPECT_EQ(window->objectName(), QStringLiteral("HALVUPD"));
  EXPECT_EQ(window->size(), QSize(598, 238));
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);

  // The menu bar's items, each pop-up's items ("-" a separator), with their command numbers.
  QStringList top;
  for (QAction* a : window->menuBar()->actions()) top << a->text();
  EXPECT_EQ(top, (QStringList{"&File", "&Rebuild", "&Database Update", "&Setup", "&Help"}));
  // Renders one pop-up as text: an item becomes its number, a blank and its label with the
  // mnemonic mark, as in "105 E&xit". The index must belong to a menu-bar item that has a pop-up,
  // since menu() is dereferenced.
  auto items = [&](int index) {
    QStringList list;
    for (QAction* a : window->menuBar()->actions().at(index)->menu()->actions()) {
      list << (a->isSeparator() ? QStringLiteral("-")
                                : a->objectName() + QLatin1Char(' ') + a->text());
    }
    return list;
  };
  EXPECT_EQ(items(0), (QStringList{"105 E&xit"}));
  EXPECT_EQ(
      items(1),
      (QStringList{"32801 Insurance &Employer File", "32802 Insurance &Carrier File",
                   "32803 Insurance &Fee Schedule File", "32804 Insurance &Notes Files", "-",
                   "32808 Managed Care &Plan File", "32809 Managed Care &Benefit Code File",
                   "32810 Managed Care A&DA Code File", "32812 Managed Care Ad&ministrator File",
                   "32813 Managed Care Fee &Schedule File",
                   "32811 Managed Care Fee Desc&ription File", "-", "32807 &All Files"}));
  EXPECT_EQ(items(4), (QStringList{"104 &About Halvic Update..."}));
  // Database Update and Setup are checked on the menu bar itself, where their actions carry the
  // command numbers.
  EXPECT_EQ(window->menuBar()->actions().at(2)->objectName(), QStringLiteral("32805"));
  EXPECT_EQ(window->menuBar()->actions().at(3)->objectName(), QStringLiteral("32814"));
}

// Each opening adds three entries to `seen`: the dialog's number with its title, then the two
// labels. Two keys therefore give six entries, and a key that opened nothing would leave the list
// short.
TEST_F(UpdaterWindowTest, BothAcceleratorsOpenAbout) {
  auto window = makeWindow({.first_contact_check = false});
  QStringList seen;
  script.other = [&](QDialog& dialog) {
    seen << dialog.objectName() + QLatin1Char(' ') + dialog.windowTitle();
    auto* name = dialog.findChild<QLabel*>(QStringLiteral("1008"));
    auto* maker = dialog.findChild<QLabel*>(QStringLiteral("1012"));
    // A missing label is recorded as an empty string, so the comparison reports it instead of the
    // test crashing on a null pointer.
    seen << (name ? name->text() : QString()) << (maker ? maker->text() : QString());
    // The dialog is modal, so it has to be closed here for the key press to return.
    dialog.accept();
  };
  for (Qt::Key key : {Qt::Key_Slash, Qt::Key_Question}) {
    // Shortcuts reach only the active window, and the About dialog of the previous round took the
    // activation away.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), key, Qt::AltModifier);
    ProcessPosted();
  }
  EXPECT_EQ(seen, (QStringList{"103 About Halvic Update", "Kelvora Halvic Update",
                               "Kelvora Dental Systems, Inc.", "103 About Halvic Update",
                               "Kelvora Halvic Update", "Kelvora Dental Systems, Inc."}));
}

// Rows of the client area that hold any pixel unlike the background.
std::vector<int> DrawnRows(QWidget& client) {
  const QImage image = client.grab().toImage();
  // The bottom right pixel stands for the background, so the result holds only while nothing is
  // drawn in that corner.
  const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // One differing pixel is enough and ends the row, so each row appears once and the list runs
      // from top to bottom.
      if (image.pixel(x, y) != background) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

TEST_F(UpdaterWindowTest, SeparatorLineAndStatusTextBelowTheMiddle) {
  auto window = makeWindow({.first_contact_check = false});
  auto* client = window->findChild<QWidget*>(QStringLiteral("client"));
  ASSERT_NE(client, nullptr);
  const QImage idle = client->grab().toImage();
  // Left edge, middle and right edge are compared with a row just below, which shows that the line
  // spans the full width.
  for (int x : {0, idle.width() / 2, idle.width() - 1})
    EXPECT_NE(idle.pixel(x, 0), idle.pixel(x, 5)) << x;
  EXPECT_EQ(DrawnRows(*client), std::vector<int>{0});  // only the line while idle

  window->setStatusText(QStringLiteral("Running MCFULL.EXE..."));
  const std::vector<int> rows = DrawnRows(*client);
  ASSERT_GT(rows.size(), 1u);
  // rows[0] is the separator line, so rows[1] is the top of the text. In a client area 200 pixels
  // high the text must lie within rows 100 to 139.
  EXPECT_GE(rows[1], client->height() / 2);
  EXPECT_LT(rows.back(), client->height() / 2 + 40);
  // An empty text must erase the old one and leave only the line again.
  window->setStatusText({});
  EXPECT_EQ(DrawnRows(*client), std::vector<int>{0});
}

TEST_F(UpdaterWindowTest, FirstContactNamesTheSetsAndRebuildsThemOnYes) {
  markIndexForeign("halve");
  markIndexForeign("mcfee");
  // Confirms that the marking took effect; otherwise the successful openings at the end would
  // prove nothing.
  ASSERT_FALSE(opens("halve"));
  // The answer must be in place before the window exists, because the question comes from the
  // window's own start.
  script.answers = {QMessageBox::Yes};
  auto window = makeWindow({});
  // Both halves are needed: the progress window is also absent before the question appears, so its
  // absence alone would end the wait too early.
  ASSERT_TRUE(WaitUntil([&] { return !script.shown.empty() && ui.progressDialog() == nullptr; }));
  ProcessPosted();
  ASSERT_EQ(script.shown.size(), 1u);
  EXPECT_EQ(script.shown[0].caption, "Kelvora Halvic Update");
  EXPECT_EQ(script.shown[0].text,
            "These files of the Halvic database must be rebuilt before they can be used:\n"
            "\n    Employer (halve)\n    Fee Schedule (mcfee)\n\nRebuild them now?");
  ASSERT_EQ(ui.openings.size(), 1u);
  EXPECT_EQ(ui.openings[0].title, "Kelvora Halvic Rebuild");
  EXPECT_FALSE(ui.openings[0].stop_button);
  // Both sets pass through one progress window, in the order in which the question named them.
  EXPECT_EQ(ui.lineTexts(0), (std::vector<std::string>{"Employer", "Fee Schedule"}));
  EXPECT_TRUE(opens("halve"));
  EXPECT_TRUE(opens("mcfee"));
}

TEST_F(UpdaterWindowTest, FirstContactAnsweredNoRebuildsNothing) {
  markIndexForeign("halvc");
  script.answers = {QMessageBox::No};
  auto window = makeWindow({});
  ASSERT_TRUE(WaitUntil([&] { return !script.shown.empty(); }));
  // Gives a rebuild queued in spite of the No a chance to open its window before its absence is
  // checked.
  ProcessPosted();
  EXPECT_TRUE(ui.openings.empty());
  EXPECT_FALSE(opens("halvc"));
}

// The rebuild declined at start-up: Database Update says what must come first instead of
// ending without a word, and goes on once the sets are rebuilt.
TEST_F(UpdaterWindowTest, DatabaseUpdateAfterADeclinedRebuildSaysToRebuildFirst) {
  markIndexForeign("mcplan");
  script.answers = {QMessageBox::No};
  int asked = 0;
  MainWindowOptions options;
  // Counts how often the source step is reached and cancels it, so the command ends there without
  // updating anything.
  options.ask_update_source = [&](QWidget*) -> std::optional<UpdateRequest> {
    ++asked;
    return std::nullopt;
  };
  auto window = makeWindow(std::move(options));
  ASSERT_TRUE(WaitUntil([&] { return !script.shown.empty(); }));
  ProcessPosted();
  window->findChild<QAction*>(QStringLiteral("32805"))->trigger();
  // The first message is the start-up question, so the command added exactly one.
  ASSERT_EQ(script.shown.size(), 2u);
  EXPECT_EQ(script.shown[1].caption, "Kelvora Halvic Update");
  EXPECT_EQ(script.shown[1].text,
            "The Halvic database must be rebuilt before it can be used.\n"
            "Choose Rebuild, All Files first.");
  EXPECT_EQ(script.shown[1].icon, QMessageBox::Warning);
  // The warning comes before the source step, so the user is not asked for a folder that could not
  // be used.
  EXPECT_EQ(asked, 0);
  window->findChild<QAction*>(QStringLiteral("32807"))->trigger();
  ASSERT_TRUE(opens("mcplan"));
  // The same window is used again: the state of the sets is looked at for each command, not
  // remembered from the start.
  window->findChild<QAction*>(QStringLiteral("32805"))->trigger();
  // Three messages in all also shows that the rebuild in between put up none of its own.
  ASSERT_EQ(script.shown.size(), 3u);
  EXPECT_EQ(script.shown[2].text, kBackupWarning);
  EXPECT_EQ(asked, 1);
}

TEST_F(UpdaterWindowTest, SoundDatabaseAsksNothingAtStart) {
  auto window = makeWindow({});
  // Lets the start-up check run; without this an empty message list would be no evidence.
  ProcessPosted();
  EXPECT_TRUE(script.shown.empty());
}

TEST_F(UpdaterWindowTest, RebuildThroughTheMenu) {
  markIndexForeign("halv1");
  markIndexForeign("halv2");
  auto window = makeWindow({.first_contact_check = false});
  QAction* notes = window->findChild<QAction*>(QStringLiteral("32804"));
  // Ends the test here if the number is unknown, since the pointer is used next.
  ASSERT_NE(notes, nullptr);
  notes->trigger();
  // One command covers two sets but opens a single progress window, whose first line changes from
  // one set's name to the other's.
  ASSERT_EQ(ui.openings.size(), 1u);
  EXPECT_EQ(ui.openings[0].title, "Kelvora Halvic Rebuild");
  EXPECT_EQ(ui.openings[0].stop_text, "Hide this button!");
  EXPECT_FALSE(ui.openings[0].stop_button);
  EXPECT_EQ(ui.lineTexts(0), (std::vector<std::string>{"First Notes", "Second Notes"}));
  EXPECT_FALSE(ui.lineTexts(1).empty());
  // An assertion rather than an expectation, because front() on an empty list is undefined.
  ASSERT_FALSE(ui.lineTexts(2).empty());
  EXPECT_EQ(ui.lineTexts(2).front(), "0");
  EXPECT_EQ(ui.progressDialog(), nullptr);
  EXPECT_TRUE(window->menuBar()->isEnabled());
  // trigger() returns only after the rebuild has ended, so the sets can be tried right away.
  EXPECT_TRUE(opens("halv1"));
  EXPECT_TRUE(opens("halv2"));
  EXPECT_TRUE(script.shown.empty());
}

#if defined(HALVDB_PATH) && defined(HVLINK_PATH)
// Database Update through the window with the refresh box of dialog 162 checked: the real
// Hvlink updates the plans the practice system already held, in the office's code form, and
// adds none it did not hold.
TEST_F(UpdaterWindowTest, InsuranceUpdateRefreshesThePracticeSystemsHeldPlans) {
  // Two plan databases take part: the one in `held` feeds the practice system beforehand, while
  // the window later updates the test's own. Both read the same sample set.
  const std::string set = world.dir.file("set"), held = world.dir.file("held");
  auto halvdb = [&](const std::vector<std::string>& args) {
    return RunProgram(HALVDB_PATH, args, world.dir.path());
  };
  // Null stands for a plan that the command could not deliver, which the checks below take as not
  // held by the practice system.
  auto practicePlan = [&](const std::string& plan) {
    const ProgramResult r = halvdb({"practice", "plan", plan, "--json"});
    return r.exit_code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  };
  auto planOf = [&](int number) {
    char name[16];
    // Number 1 gives "/emplr.001"; the first seven characters of that file are the plan number.
    std::snprintf(name, sizeof name, "/emplr.%03d", number);
    return readFile(set + name).substr(0, 7);
  };
  ASSERT_EQ(::mkdir(held.c_str(), 0700), 0);
  auto codeForm = [](int halvic_codes) {
    return halv::practice::KVR_WriteIntSetting(halv::link::kPracticeGeneralSection,
                                               halv::link::kHalvicCodesSetting, halvic_codes);
  };
  // Set before the plan is linked, because the link writes its codes in the form chosen at that
  // moment.
  ASSERT_TRUE(codeForm(4));
  ASSERT_EQ(halvdb({"practice", "create", "--sample"}).exit_code, 0);
  ASSERT_EQ(halvdb({"sample", "--out", set, "--plans", "12"}).exit_code, 0);
  // The practice system took the first plan in from another plan database holding the set.
  ASSERT_EQ(halvdb({"--db", held, "create"}).exit_code, 0);
  ASSERT_EQ(halvdb({"--db", held, "update", "--insurance", set}).exit_code, 0);
  // Both plans are in the set, but only the first is linked. The second serves as the control that
  // must stay out.
  const std::string kept = planOf(1), other = planOf(2);
  ASSERT_NE(kept, other);
  const ProgramResult linked = halvdb({"--db", held, "link", "insurance", kept});
  ASSERT_EQ(linked.exit_code, 0) << linked.err;
  // The starting point: codes carry the "D" under setting 4. Without this check the later result
  // could have been there from the beginning.
  ASSERT_EQ(practicePlan(kept)["coverage"][0]["first_code"], "D0100");
  ASSERT_TRUE(practicePlan(other).is_null());
  // The office switches to CDT-2 codes: only a refreshed plan shows them.
  ASSERT_TRUE(codeForm(2));

  // Dialog 162: the update folder typed, insurance, the refresh box checked, OK.
  bool box_checked = false;
  script.other = [&](QDialog& dialog) {
    auto* source = dynamic_cast<UpdateSourceDialog*>(&dialog);
    // Any other dialog is turned away, so an unexpected one cannot hang the test.
    if (!source) return dialog.reject();
    source->pathEdit()->setText(QString::fromStdString(set + "/"));
    source->insuranceButton()->click();
    source->refreshBox()->setChecked(true);
    // Read back so that a box which did not take the check is reported as such and not only as a
    // plan left unrefreshed.
    box_checked = source->refreshBox()->isChecked();
    source->findChild<QPushButton*>(QStringLiteral("1"))->click();
  };
  MainWindowOptions options;
  options.first_contact_check = false;
  options.practice_refresh = [](const std::string& update_folder) {
    PracticeRefreshSetup setup;
    setup.hvlink = HVLINK_PATH;
    return RunPracticeRefresh(update_folder, setup);
  };
  auto window = makeWindow(std::move(options));
  window->findChild<QAction*>(QStringLiteral("32805"))->trigger();

  EXPECT_TRUE(box_checked);
  EXPECT_EQ(script.texts(), (std::vector<std::string>{kBackupWarning, "Done!"}));
  // All 12 plans reached the plan database, so the absence of the others from the practice system
  // below is not due to a failed update.
  EXPECT_EQ(CountPlanRecords("halve"), 12);
  const nlohmann::json refreshed = practicePlan(kept);
  ASSERT_FALSE(refreshed.is_null());
  EXPECT_EQ(refreshed["coverage"].size(), 11u);
  // "D0100" style codes would still start with "D"; a leading "0" in every entry shows that the
  // whole plan was rewritten under setting 2.
  for (const nlohmann::json& c : refreshed["coverage"])
    EXPECT_EQ(c["first_code"].get<std::string>().substr(0, 1), "0");
  // Plans 2 and 4 came with the same update, yet the refresh must not add them.
  EXPECT_TRUE(practicePlan(other).is_null());
  EXPECT_TRUE(practicePlan(planOf(4)).is_null());
}
#endif

}  // namespace
}  // namespace halv::updater::test
