// Dialog 164: what it shows from the stored settings, what it refuses, what it writes where.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/settings.h"
#include "updater/app/setup_dialog.h"
#include "updater/managed_care_setup.h"
#include "updater_gui_fixture.h"

namespace halv::updater::test {
namespace {

// Puts its own user interface in place for each test and restores the former one in TearDown,
// which runs before the members are destroyed, so the global pointer does not outlive ui. The
// settings world is declared first and so is destroyed last.
class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = setUserInterface(&ui); }
  void TearDown() override { setUserInterface(previous_); }

  static void store(const char* key, const char* value) {
    WriteSetting("GENERAL", key, value, "KELVORA\\");
  }
  static std::string setting(const char* key) {
    char buffer[50] = {};
    ReadSetting("GENERAL", key, "(none)", buffer, sizeof buffer, "KELVORA\\");
    return buffer;
  }
  // Reads the profile files directly, while setting() goes through the settings store. Comparing
  // the two shows where a value was written.
  static std::string ini(const char* file, const char* key) {
    char buffer[50] = {};
    ReadProfileString("GENERAL", key, "(none)", buffer, sizeof buffer, file);
    return buffer;
  }
  template <class W>
  static W* control(SetupDialog& dialog, int id) {
    // Object names are the control numbers in decimal. A wrong number or widget type gives null,
    // which the callers use without checking.
    return dialog.findChild<W*>(QString::number(id));
  }

  SettingsWorld world;
  UpdaterUserInterface ui;
  UserInterface* previous_ = nullptr;
  MessageScript script;
};

TEST_F(SetupDialogTest, ShowsTheStoredSettingsWithTheMissingCodesControlsHidden) {
  store("MCSETUP1", "012");
  store("MCSETUP2", "1");
  store("MCSETUP3", "yes");  // anything but "1" is off
  store("MCSETUP5", "1");
  SetupDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Halvic Managed Care Setup"));
  EXPECT_EQ(control<QLineEdit>(dialog, 1008)->text(), QStringLiteral("012"));
  EXPECT_TRUE(control<QCheckBox>(dialog, 1011)->isChecked());
  EXPECT_FALSE(control<QCheckBox>(dialog, 1012)->isChecked());
  EXPECT_TRUE(control<QCheckBox>(dialog, 1014)->isChecked());
  // MCSETUP4 and MCSETUP6 were not stored, so the box is off and its edit is locked. Hidden
  // controls still react to calls from code, which the later tests use.
  EXPECT_TRUE(control<QCheckBox>(dialog, 1013)->isHidden());
  EXPECT_TRUE(control<QLineEdit>(dialog, 1015)->isHidden());
  EXPECT_TRUE(control<QLineEdit>(dialog, 1015)->isReadOnly());
  // A fourth digit, or a letter, cannot be typed.
  QLineEdit* ucr = control<QLineEdit>(dialog, 1008);
  ucr->clear();
  // The "a" is dropped, 9, 8 and 7 are taken, and the 6 is refused as a fourth digit.
  QTest::keyClicks(ucr, QStringLiteral("9a876"));
  EXPECT_EQ(ucr->text(), QStringLiteral("987"));
}

TEST_F(SetupDialogTest, RefusesNumbersOutOfRangeAndWritesNothing) {
  const struct {
    const char* ucr;
    const char* missing;  // nullptr: the missing-codes box stays off
    const char* message;
  } cases[] = {
      {"", nullptr, "UCR Fee Schedule must be in the range \"1\" - \"999\""},
      {"0", nullptr, "UCR Fee Schedule must be in the range \"1\" - \"999\""},
      {"000", nullptr, "UCR Fee Schedule must be in the range \"1\" - \"999\""},
      {"1a", nullptr,
       "UCR Fee Schedule must be in the range \"1\" - \"999\""},  // pasted past the filter
      {"5", "", "Missing Codes Fee Schedule must be in the range \"1\" - \"999\""},
      {"5", "0", "Missing Codes Fee Schedule must be in the range \"1\" - \"999\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ucr) + " / " + (c.missing ? c.missing : "off"));
    // The script lives through all the cases, so the messages of the previous one have to go
    // before exactly one is expected.
    script.shown.clear();
    SetupDialog dialog;
    dialog.show();
    control<QLineEdit>(dialog, 1008)->setText(QString::fromLatin1(c.ucr));
    if (c.missing) {
      // The box comes first: checking it unlocks the edit and loads the stored number, which would
      // overwrite a text set earlier.
      control<QCheckBox>(dialog, 1013)->setChecked(true);
      control<QLineEdit>(dialog, 1015)->setText(QString::fromLatin1(c.missing));
    }
    control<QPushButton>(dialog, 1)->click();
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, c.message);
    EXPECT_EQ(script.shown[0].caption, "Halvic Managed Care Setup");
    EXPECT_EQ(script.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialog.isVisible());
    // In the last two cases the UCR number 5 is valid and still must not be stored, so both
    // numbers have to be checked before the first write.
    EXPECT_EQ(setting("MCSETUP1"), "(none)");
  }
}

TEST_F(SetupDialogTest, OkWritesEachSettingWithItsIniArgument) {
  // Neither "0" nor "1", to show that OK writes back what the box displays and not the text that
  // was stored.
  store("MCSETUP2", "yes");
  store("MCSETUP4", "1");
  store("MCSETUP6", "12");
  SetupDialog dialog;
  dialog.show();
  QLineEdit* missing = control<QLineEdit>(dialog, 1015);
  EXPECT_TRUE(control<QCheckBox>(dialog, 1013)->isChecked());
  EXPECT_EQ(missing->text(), QStringLiteral("12"));
  EXPECT_FALSE(missing->isReadOnly());
  // Unchecked the edit empties and locks; checked again it shows the stored number.
  control<QCheckBox>(dialog, 1013)->setChecked(false);
  EXPECT_EQ(missing->text(), QString());
  EXPECT_TRUE(missing->isReadOnly());
  // The stored "12" returns because the dialog has written nothing yet; the "7" typed next must
  // come after this step to survive.
  control<QCheckBox>(dialog, 1013)->setChecked(true);
  EXPECT_EQ(missing->text(), QStringLiteral("12"));
  missing->setText(QStringLiteral("7"));
  control<QLineEdit>(dialog, 1008)->setText(QStringLiteral("001"));
  control<QCheckBox>(dialog, 1012)->setChecked(true);
  control<QPushButton>(dialog, 1)->click();
  EXPECT_TRUE(script.shown.empty());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(setting("MCSETUP1"), "001");  // as typed, leading zeros kept
  EXPECT_EQ(setting("MCSETUP2"), "0");    // shown unchecked, stored as off
  EXPECT_EQ(setting("MCSETUP3"), "1");
  EXPECT_EQ(setting("MCSETUP4"), "1");
  EXPECT_EQ(setting("MCSETUP5"), "0");
  EXPECT_EQ(setting("MCSETUP6"), "7");
  // The numbers go to the INI file "KELVORA", the switches to "KELVORA.INI".
  EXPECT_EQ(ini("KELVORA", "MCSETUP1"), "001");
  EXPECT_EQ(ini("KELVORA", "MCSETUP6"), "7");
  EXPECT_EQ(ini("KELVORA.INI", "MCSETUP3"), "1");
  // The UCR number must not turn up in the switches' file, so the two file names cannot be
  // exchanged unnoticed.
  EXPECT_EQ(ini("KELVORA.INI", "MCSETUP1"), "(none)");
}

// MCSETUP4 is absent, so the box starts off. OK then stores the switch as "0" but keeps the old
// 44, which would be shown again if the box were checked later. The 999 is the highest number
// accepted.
TEST_F(SetupDialogTest, MissingCodesNumberIsWrittenOnlyWhenTheBoxIsOn) {
  store("MCSETUP6", "44");
  SetupDialog dialog;
  dialog.show();
  control<QLineEdit>(dialog, 1008)->setText(QStringLiteral("999"));
  control<QPushButton>(dialog, 1)->click();
  EXPECT_EQ(setting("MCSETUP4"), "0");
  EXPECT_EQ(setting("MCSETUP6"), "44");
}

// The three-digit limit is for typing: a stored number that is longer shows whole, OK refuses
// it as it stands (a cut "004" would make the practice's UCR schedule 42 into 4), and it can
// be mended in the edit.
TEST_F(SetupDialogTest, StoredNumbersLongerThanThreeDigitsShowWholeAndAreRefused) {
  store("MCSETUP1", "0042");
  store("MCSETUP4", "1");
  store("MCSETUP6", "1234");
  SetupDialog dialog;
  dialog.show();
  QLineEdit* ucr = control<QLineEdit>(dialog, 1008);
  EXPECT_EQ(ucr->text(), QStringLiteral("0042"));
  EXPECT_EQ(control<QLineEdit>(dialog, 1015)->text(), QStringLiteral("1234"));
  control<QPushButton>(dialog, 1)->click();
  ASSERT_EQ(script.shown.size(), 1u);
  EXPECT_EQ(script.shown[0].text, "UCR Fee Schedule must be in the range \"1\" - \"999\"");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(setting("MCSETUP1"), "0042");
  // No digit can be added to it; one taken away leaves a number that fits.
  ucr->setFocus();
  ucr->setCursorPosition(4);
  QTest::keyClick(ucr, Qt::Key_5);
  EXPECT_EQ(ucr->text(), QStringLiteral("0042"));
  ucr->setCursorPosition(0);
  QTest::keyClick(ucr, Qt::Key_Delete);
  EXPECT_EQ(ucr->text(), QStringLiteral("042"));
  control<QLineEdit>(dialog, 1015)->setText(QStringLiteral("12"));
  control<QPushButton>(dialog, 1)->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(setting("MCSETUP1"), "042");
  EXPECT_EQ(setting("MCSETUP6"), "12");
}

TEST_F(SetupDialogTest, CancelLeavesTheSettingsAsTheyWere) {
  store("MCSETUP1", "3");
  store("MCSETUP2", "1");
  SetupDialog dialog;
  dialog.show();
  control<QLineEdit>(dialog, 1008)->setText(QStringLiteral("4"));
  control<QCheckBox>(dialog, 1011)->setChecked(false);
  control<QPushButton>(dialog, 2)->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(setting("MCSETUP1"), "3");
  EXPECT_EQ(setting("MCSETUP2"), "1");
  // OK would have stored "0" for this unchecked box, so the missing key shows that Cancel wrote
  // nothing at all, not merely the old values again.
  EXPECT_EQ(setting("MCSETUP3"), "(none)");
}

}  // namespace
}  // namespace halv::updater::test
