// The practice system's general library: settings, database location, dates, money and
// telephone texts, numbered messages, the lock question and the error display.
#include "practice/kvr.h"

#include <gtest/gtest.h>

#include <climits>

#include "common/dates.h"
#include "common/settings.h"
#include "settings_env.h"
#include "testsupport.h"

namespace halv::practice {
namespace {

using test::RecordingUi;
using test::SettingsWorld;

// GoogleTest builds a new fixture object for each test, so every test below starts with its own
// SettingsWorld, set up before the body runs and destroyed after it.
class KvrSettings : public ::testing::Test {
 protected:
  SettingsWorld world;
};

TEST_F(KvrSettings, IntegerSettingsReadTheLeadingNumber) {
  test::writeFile(world.inHome("KELVORA.INI"),
                  "[KVDATA]\nRETRY=12\nPAUSE=-5\nWORD=abc\nTAIL=30ms\nEMPTY=\nHUGE=99999999999\n"
                  "LOW=-99999999999\n");
  struct Case {
    const char* key;
    int expected;
  };
  // The default passed in, 7, is none of the values in the file, so a 7 can only mean that the
  // default was used. EMPTY and MISSING give it, while WORD, which has text but no leading digits,
  // gives 0. Numbers beyond the range of int stop at its nearest limit instead of wrapping.
  for (const Case& c :
       {Case{"RETRY", 12}, Case{"PAUSE", -5}, Case{"WORD", 0}, Case{"TAIL", 30}, Case{"EMPTY", 7},
        Case{"MISSING", 7}, Case{"HUGE", INT_MAX}, Case{"LOW", INT_MIN}}) {
    EXPECT_EQ(KVR_ReadIntSetting("KVDATA", c.key, 7), c.expected) << c.key;
  }
  EXPECT_EQ(KVR_ReadIntSetting("kvdata", "retry", 7), 12);  // names without regard to case
}

TEST_F(KvrSettings, WritesGoIntoKelvoraIniAndKeepTheRest) {
  // A file brought from Windows keeps its spelling and its other settings.
  test::writeFile(world.inHome("Kelvora.ini"), "[Fonts]\nReport=Arial\n");
  ASSERT_TRUE(KVR_WriteIntSetting("General", "HalvicCodes", 4));
  EXPECT_EQ(KVR_ReadIntSetting("General", "HalvicCodes", 0), 4);
  // Reading back under the mixed-case name shows that the write went into the existing file; on a
  // case-sensitive file system a second file in another spelling would leave this one unchanged.
  const std::string text = test::readFile(world.inHome("Kelvora.ini"));
  EXPECT_NE(text.find("Report=Arial"), std::string::npos);
  EXPECT_NE(text.find("HalvicCodes=4"), std::string::npos);
}

TEST_F(KvrSettings, DatabaseLocation) {
  // Without a DATAPATH setting the location is kvdata under the home folder.
  EXPECT_EQ(PracticeDatabaseFolder(), world.home + "/kvdata/");
  // A relative value is placed under the home folder, its backslash becomes a slash and a closing
  // slash is added. The absolute path further down is taken as it stands.
  WriteProfileString("KVDATA", "DATAPATH", "office\\data", kPracticeIniFile);
  EXPECT_EQ(PracticeDatabaseFolder(), world.home + "/office/data/");
  WriteProfileString("KVDATA", "DATAPATH", "/srv/kelvora/data/", kPracticeIniFile);
  EXPECT_EQ(PracticeDatabaseFolder(), "/srv/kelvora/data/");

  char out[64];
  // The result is the text's length without the terminating null: 18 characters, which need 19
  // bytes.
  EXPECT_EQ(KVR_DatabaseLocation(out, sizeof out), 18u);
  EXPECT_STREQ(out, "/srv/kelvora/data/");
  // Starts as "x" so that the empty text checked below must have been written by the call.
  char small[8] = "x";
  EXPECT_EQ(KVR_DatabaseLocation(small, sizeof small), 0u);  // does not fit: nothing
  EXPECT_STREQ(small, "");
}

TEST(KvrDates, EveryDayFrom1900To2099SurvivesSplitAndJoin) {
  std::int32_t previous = 0;
  int days = 0;
  for (std::int16_t y = 1900; y <= 2099; ++y) {
    for (std::int16_t m = 1; m <= 12; ++m) {
      for (std::int16_t d = 1; d <= 31; ++d) {
        const std::int32_t date = KVR_DateIn(y, m, d);
        // Each month is tried with 31 days, so KVR_DateIn has to turn down 7 combinations in a
        // common year and 6 in a leap year by returning 0.
        if (date == 0) continue;  // no such day
        ++days;
        ASSERT_GT(date, previous) << y << "-" << m << "-" << d;  // calendar order is number order
        previous = date;
        std::int16_t yy = 0, mm = 0, dd = 0;
        KVR_DateOut(date, yy, mm, dd);
        ASSERT_EQ(yy, y);
        ASSERT_EQ(mm, m);
        ASSERT_EQ(dd, d);
      }
    }
  }
  EXPECT_EQ(days, 73049);  // 200 years, 49 of them leap years (1900 is not, 2000 is)
}

TEST(KvrDates, ValuesThatAreNoDates) {
  EXPECT_EQ(KVR_DateIn(1900, 2, 29), 0);
  EXPECT_EQ(KVR_DateIn(2000, 2, 29), 20000229);
  EXPECT_EQ(KVR_DateIn(2023, 13, 1), 0);
  EXPECT_EQ(KVR_DateIn(2023, 4, 31), 0);
  EXPECT_EQ(KVR_DateIn(0, 1, 1), 0);
  for (std::int32_t bad : {0, -20240101, 20230230, 20231300, 99999999, 1}) {
    // Starting from 9 shows that KVR_DateOut overwrites all three outputs for a bad date; left
    // alone they would add up to 27.
    std::int16_t y = 9, m = 9, d = 9;
    KVR_DateOut(bad, y, m, d);
    EXPECT_EQ(y + m + d, 0) << bad;
  }
}

TEST(KvrDates, TodayComesFromTheInstalledClock) {
  // The replaced function is kept and put back at the end, since the installed clock outlives this
  // test and later ones would otherwise get the fixed date.
  TodayFunction previous = SetTodayFunction([] { return CivilDate{2024, 2, 29}; });
  EXPECT_EQ(KVR_SysDate(), 20240229);
  SetTodayFunction(previous);
}

TEST(KvrTexts, MoneyAndTelephone) {
  struct Money {
    std::int32_t cents;
    const char* text;
  };
  // -5 needs its sign although its whole part is 0, and INT32_MIN has no positive counterpart in
  // 32 bits, so simply negating it would overflow.
  for (const Money& c :
       {Money{0, "0.00"}, Money{5, "0.05"}, Money{-5, "-0.05"}, Money{125000, "1250.00"},
        Money{INT32_MAX, "21474836.47"}, Money{INT32_MIN, "-21474836.48"}}) {
    char out[kMoneyTextSize];
    KVR_FormatMoney(out, c.cents);
    EXPECT_STREQ(out, c.text);
  }
  struct Phone {
    const char* in;
    const char* out;
  };
  // Every digit counts, those of an extension too, and a null input gives an empty text. The last
  // input has 18 digits, of which the first 16 are kept.
  for (const Phone& c :
       {Phone{"(217) 555-0142", "2175550142"}, Phone{"555.0142 ext 12", "555014212"}, Phone{"", ""},
        Phone{nullptr, ""}, Phone{"1-2-3-4-5-6-7-8-9-0-1-2-3-4-5-6-7-8", "1234567890123456"}}) {
    char out[kPhoneDigits + 1];
    KVR_StripPhone(out, c.in);
    EXPECT_STREQ(out, c.out);
  }
}

TEST(KvrMessages, EveryNumberTheAccessLayerUsesHasAText) {
  std::vector<int> numbers{3040, 3205, 3206, 3207, 3208, 3283, 9048, 9049};
  for (int n = 3062; n <= 3177; ++n) {
    if (n != 3085) numbers.push_back(n);  // between the open and the close run
  }
  for (int n : numbers) {
    const std::string text = PracticeMessageText(n, 12, 268);
    // A number without a text of its own gets the "Kelvora message" fallback, as 4711 does below,
    // and a percent sign left over would be a placeholder that was never filled in.
    EXPECT_EQ(text.find("Kelvora message"), std::string::npos) << n << ": " << text;
    EXPECT_EQ(text.find('%'), std::string::npos) << n;
  }
  EXPECT_EQ(PracticeMessageText(3067, 12, 268),
            "Unable to open the insurance plan file.\nError 12, file 268.");
  EXPECT_EQ(PracticeMessageText(3173, 2, 68),
            "Unable to save a record in the payment table file.\nError 2, file 68.");
  EXPECT_NE(PracticeMessageText(9048, 34, 0).find("34"), std::string::npos);
  EXPECT_EQ(PracticeMessageText(4711, 1, 2), "Kelvora message 4711 (1, 2).");
}

TEST(KvrMessages, ShownThroughTheUserInterface) {
  RecordingUi ui;
  KVR_ShowMessage(kDatabaseCategory, 3069, 42, 37);
  KVR_ShowMessage(1, 9048, 36, 0);
  // The answers are used up in order, one for each question: Retry for the first, Cancel, which
  // comes back as kAnswerGiveUp, for the second.
  ui.answers = {Answer::Retry, Answer::Cancel};
  EXPECT_EQ(KVR_AskRecordLocked(268), kAnswerRetry);
  EXPECT_EQ(KVR_AskRecordLocked(268), kAnswerGiveUp);
  KVR_ShowDatabaseError(36, 160, 37);
  // Two messages, two lock questions and one database error, recorded in call order; the indexes
  // below rely on that order.
  ASSERT_EQ(ui.messages.size(), 5u);
  for (const auto& m : ui.messages) EXPECT_EQ(m.caption, kPracticeCaption);
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  EXPECT_EQ(ui.messages[0].text, "Unable to open the employer file.\nError 42, file 37.");
  EXPECT_EQ(ui.messages[1].icon, Icon::Information);
  EXPECT_EQ(ui.messages[2].buttons, Buttons::RetryCancel);
  EXPECT_NE(ui.messages[2].text.find("insurance plan"), std::string::npos);
  EXPECT_NE(ui.messages[4].text.find("changed at another workstation"), std::string::npos);
  EXPECT_NE(ui.messages[4].text.find("Error 160, file 37"), std::string::npos);
}

TEST_F(KvrSettings, DatabaseNotFoundNamesTheLocation) {
  RecordingUi ui;
  // No DATAPATH is set here, so the message has to name the default folder.
  KVR_DBFindErr();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find(world.home + "/kvdata/"), std::string::npos);
}

}  // namespace
}  // namespace halv::practice
