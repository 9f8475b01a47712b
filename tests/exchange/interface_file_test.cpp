// The interface files: both request images byte for byte at the layout's edges, the result
// form, and every reader and writer on short, empty, garbage and hostile files.
#include "exchange/interface_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <memory>
#include <string>

#include "common/settings.h"
#include "plan_records.h"
#include "settings_env.h"
#include "testsupport.h"

namespace halv::exchange {
namespace {

using halv::test::readFile;
using halv::test::RecordingUi;
using halv::test::SettingsWorld;
using halv::test::writeFile;

// Shows raw memory as characters with an explicit length, so a comparison covers zero bytes and
// padding too. The view owns nothing: the object behind it must outlive it.
std::string_view Bytes(const void* p, std::size_t n) { return {static_cast<const char*>(p), n}; }

#ifndef _WIN32
// Uses lstat, so a symlink is judged itself and not by its target. If the call fails, the
// expectation records it and the zeroed struct makes the result 0, which no private file has.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}
#endif

// The interface files are private to the user. Windows files have no mode bits: a file's
// access follows its folder's there, and this check has nothing to look at.
void ExpectPrivate(const std::string& path) {
#ifndef _WIN32
  // An exact match: read and write for the owner, and neither a bit more nor a bit less.
  EXPECT_EQ(ModeOf(path), 0600u) << path;
#else
  (void)path;
#endif
}

// Clears the whole slot first, so a short text leaves nothing of a longer one behind it. Nothing
// is checked here: the position must exist and the text must fit the slot, with one byte to spare
// if it is to end in a zero.
void SetText(plan::InsurancePlan& p, int position, std::string_view text) {
  std::memset(p.benefit_texts[position], 0, plan::kBenefitTextSize);
  std::memcpy(p.benefit_texts[position], text.data(), text.size());
}

// GoogleTest builds a new fixture for each test, so no file, setting or message passes from one
// test to the next. Members are initialised in the order they are declared, and both paths are
// made from world, so world has to stay above them.
class InterfaceFileTest : public ::testing::Test {
 protected:
  SettingsWorld world;
  RecordingUi ui;
  std::string ins_path = world.inHome("insintf.kvr");
  std::string mc_path = world.inHome("mcintf.kvr");

  // Joins caption and text so that one vector comparison checks the words, the number and the
  // order of the messages. Icons are not part of it and need their own check.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : ui.messages) out.push_back(m.caption + ": " + m.text);
    return out;
  }
};

// The other tests prepare and inspect ins_path and mc_path themselves, while the functions they
// call work out the path on their own. This test ties the two together.
TEST_F(InterfaceFileTest, FilesLiveInTheKelvoraHome) {
  EXPECT_EQ(InterfaceFilePath(PlanKind::Insurance), ins_path);
  EXPECT_EQ(InterfaceFilePath(PlanKind::ManagedCare), mc_path);
}

// The mask is the five characters "-XXXX", and only its X's turn into zeros. In "-XXXX-XXXX" it
// starts at 0 and at 5, and the one at 5 is replaced. The field is ten characters wide, so shorter
// numbers come out padded with blanks.
TEST(InsuranceRequestImage, PolicyNumberMaskBecomesZeros) {
  struct Case {
    std::string_view stored, written;
  } cases[] = {
      {"12345-XXXX", "12345-0000"},
      {"1-XXXX-XXX", "1-0000-XXX"},  // the only place the five characters stand
      {"-XXXX-XXXX", "-XXXX-0000"},  // of two, the later start wins
      {"-XXXX", "-0000     "},       // blank-padded, at the first byte
      {"AB-XXX", "AB-XXX    "},      // four X only: unchanged
      {"-xxxx", "-xxxx     "},       // the mask is upper case
      {"", "          "},
  };
  for (const auto& c : cases) {
    plan::InsurancePlan p;
    p.employer.setPolicyNumber(c.stored);
    InsuranceRequest r;
    BuildInsuranceRequest(p, r);
    EXPECT_EQ(r.plan.employer.policyNumber(), c.written) << c.stored;
    EXPECT_EQ(p.employer.policyNumberTrimmed(), c.stored) << "the shown plan keeps its text";
  }
}

// Only the listed positions hold amounts. Position 5 also starts with a dollar sign but is not
// among them, so it has to come through unchanged.
TEST(InsuranceRequestImage, DollarSignLeavesTheAmountTexts) {
  plan::InsurancePlan p;
  for (int pos : {2, 3, 6, 7, 28, 31}) SetText(p, pos, "$1500");
  SetText(p, 5, "$ not an amount position");
  SetText(p, 11, "80% after deductible");
  // A text filling its whole slot: 99 characters and the terminator.
  std::string full = "$" + std::string(98, '9');
  // Replaces the "$1500" set for position 31 above. With the sign gone the 98 nines stand at 0 to
  // 97, and the terminator has to move up from 99 to 98 with them.
  SetText(p, 31, full);

  InsuranceRequest r;
  BuildInsuranceRequest(p, r);
  for (int pos : {2, 3, 6, 7, 28}) {
    // The initialiser fills the rest of the array with zeros, and all 100 bytes are compared.
    // Moving "$1500" one place left without clearing its old last byte would leave "15000" and
    // fail here.
    char expected[plan::kBenefitTextSize] = {'1', '5', '0', '0'};
    EXPECT_EQ(Bytes(r.plan.benefit_texts[pos], 100), Bytes(expected, 100)) << pos;
  }
  EXPECT_EQ(r.benefitText(31), std::string(98, '9'));
  EXPECT_EQ(r.plan.benefit_texts[31][98], '\0');
  EXPECT_EQ(r.benefitText(5), "$ not an amount position");
  // The percentage is the first four characters of the text, so "80% after deductible" gives "80%
  // " with its blank.
  EXPECT_EQ(r.percentageText(11), "80% ");
  EXPECT_EQ(p.benefitText(2), "$1500") << "the shown plan keeps its text";
}

// Fixes the file layout by absolute offsets, then reads the file back. A field that moves or
// changes its width in the plan structures breaks the offsets here, even if writer and reader
// still agree with each other.
TEST_F(InterfaceFileTest, InsuranceRequestIsThePlanImageByteForByte) {
  plan::InsurancePlan p;
  p.employer = test::Employer("0012345", "NORTHWIND TOOLING", "CAR001");
  p.employer.setPolicyNumber("778-XXXX");
  p.employer.setBenefitCode(5, 'C');
  SetText(p, 2, "$2000");
  SetText(p, 13, "80%");
  p.notes1[0] = test::Note1("0012345", "01", "first note");
  // No carrier, no fee schedule: those slots stay blank.

  ASSERT_EQ(WriteInsuranceRequest(p), 1);
  EXPECT_TRUE(ui.messages.empty());
  std::string file = readFile(ins_path);
  ASSERT_EQ(file.size(), 7264u);
  ExpectPrivate(ins_path);

  EXPECT_EQ(file.substr(0, 7), "0012345");
  EXPECT_EQ(file.substr(7, 30), std::string("NORTHWIND TOOLING") + std::string(13, ' '));
  // The plan holds "778-XXXX", so the zeros show that the file gets the built request and not the
  // plan as it is shown. The dollar sign of "$2000" is gone below for the same reason.
  EXPECT_EQ(file.substr(218, 10), "778-0000  ");
  EXPECT_EQ(file[233], 'C');
  // The benefit texts are 100-byte slots starting at offset 286: text 2 stands at 286 + 200 = 486
  // and text 13 at 286 + 1300 = 1586.
  EXPECT_EQ(file.substr(486, 5), std::string("2000") + '\0');
  EXPECT_EQ(file.substr(1586, 4), std::string("80%") + '\0');
  EXPECT_EQ(file.substr(4586, 140), std::string(140, ' '));  // no carrier
  EXPECT_EQ(file[4726], ' ');                                // no fee schedule: not zero
  EXPECT_EQ(file.substr(4733, 204 + 360 + 312), std::string(876, ' '));
  // A note record takes 48 bytes. Its text starts at byte 9, after the seven characters of the
  // plan number and the two of "01".
  EXPECT_EQ(file.substr(5614 + 9, 10), "first note");
  EXPECT_EQ(file.substr(5614 + 48, 48), std::string(48, ' '));  // unused notes slot

  InsuranceRequest back;
  ASSERT_EQ(ReadInsuranceRequest(back), 1);
  // The structure and the file must be the same bytes, which also means that the structure is
  // exactly 7264 bytes long. Padding added by a new member would show up here.
  EXPECT_EQ(Bytes(&back, sizeof back), file);
  EXPECT_EQ(back.halvicPlanNumber(), "0012345");
  EXPECT_TRUE(back.feeScheduleRead());
  EXPECT_EQ(back.benefitCode(5), 'C');
}

// The file is 2 blanks, four 4-byte numbers, the plan image of 40023 bytes and one closing blank:
// 2 + 16 + 40023 + 1 = 40042. The plan image therefore starts at offset 18.
TEST_F(InterfaceFileTest, ManagedCareRequestCarriesSettingsAndThePlanImage) {
  auto p = std::make_unique<plan::ManagedCarePlan>();
  p->plan = test::McPlan("MC00042", "LAKESIDE DENTAL CARE", {.number = "PN-7"});
  p->plan.setListedFeeSchedule(12);
  p->administrator = test::Administrator("AD00001", "HARBOR BENEFITS");
  p->administrator.setPhone("(555)010-2000");
  p->pre_approval = test::Administrator("PA00001", "REVIEW DESK OF THE NORTH SHORE");
  p->fee_lines[0].fee = test::FeeLine("MC00042", "1110", "", "80%LF", "12.00", "P", "5.00");
  p->fee_lines[399].fee = test::FeeLine("MC00042", "9999", "AB", "15");

  struct Case {
    const char *ucr, *lab, *reassociate;  // null: not set
    std::int32_t missing;
    std::int32_t want_ucr, want_lab, want_reassociate;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0, 1, 0, 0},  // defaults
      {"7", "1", "1", 999, 7, 1, 1},
      {"abc", "12abc", " 3", 5, 0, 12, 3},  // text that is not a number gives 0
  };
  // All rows share one world, and a setting written by one row stays for the next. The row that
  // expects the defaults must therefore come first, and a null in a later row would mean "as
  // before", not "unset".
  for (const auto& c : cases) {
    if (c.ucr) WriteSetting("GENERAL", "MCSETUP1", c.ucr, "KELVORA");
    if (c.lab) WriteSetting("GENERAL", "MCSETUP2", c.lab, "KELVORA");
    if (c.reassociate) WriteSetting("GENERAL", "MCSETUP3", c.reassociate, "KELVORA");
    ASSERT_EQ(WriteManagedCareRequest(*p, c.missing), 1);
    std::string file = readFile(mc_path);
    ASSERT_EQ(file.size(), 40042u);
    ExpectPrivate(mc_path);
    EXPECT_EQ(file.substr(0, 2), "  ");

    auto back = std::make_unique<ManagedCareRequest>();
    ASSERT_EQ(ReadManagedCareRequest(*back), 1);
    EXPECT_EQ(back->ucrFeeSchedule(), c.want_ucr);
    EXPECT_EQ(back->patientLabFee(), c.want_lab);
    EXPECT_EQ(back->reassociateFlag(), c.want_reassociate);
    EXPECT_EQ(back->missingCodesFeeSchedule(), c.missing);
    // The fourth number follows the two blanks and three numbers of 4 bytes each: 2 + 3 * 4 = 14.
    EXPECT_EQ(file.substr(14, 4), Bytes(back->missing_codes_schedule, 4));

    // The fields the import reads, at their file offsets.
    EXPECT_EQ(file.substr(18, 7), "MC00042");
    EXPECT_EQ(file.substr(25, 20), "LAKESIDE DENTAL CARE");
    EXPECT_EQ(file.substr(55, 4), "PN-7");
    // The number 12 as four bytes, lowest byte first.
    EXPECT_EQ(file.substr(436, 4), std::string("\x0c\0\0\0", 4));
    EXPECT_EQ(back->listedFeeSchedule(), 12);
    EXPECT_EQ(file.substr(6076, 13), "(555)010-2000");
    // The name has 30 characters. The 31st byte compared shows that a blank follows it.
    EXPECT_EQ(file.substr(6281, 31), "REVIEW DESK OF THE NORTH SHORE ");
    EXPECT_EQ(file.substr(6441, 33), Bytes(p->fee_lines[0].fee.bytes, 33));
    EXPECT_EQ(file.substr(6441 + 13, 7), "80%LF  ");
    // Fee lines are 84 bytes each from offset 6441. The last of the 400 starts at 6441 + 84 * 399
    // = 39957 and ends right before the closing blank at 40041.
    EXPECT_EQ(file.substr(6441 + 84 * 399 + 11, 2), "AB");
    EXPECT_EQ(file[40041], ' ');
    EXPECT_EQ(Bytes(&back->plan, 40023), Bytes(p.get(), 40023));
    EXPECT_TRUE(back->feeLineBelongs(0));
    EXPECT_FALSE(back->feeLineBelongs(1));  // blank
    EXPECT_TRUE(back->feeLineBelongs(399));
    // One past the last line: the index is answered with false, as a blank line is.
    EXPECT_FALSE(back->feeLineBelongs(400));
  }
  EXPECT_TRUE(ui.messages.empty());
}

// Behind the registry the request's settings come from the INI file "KELVORA" (the file of
// exactly that name, where Setup keeps the UCR number), not from "KELVORA.ini".
TEST_F(InterfaceFileTest, RequestSettingsFallBackOnTheIniFileKelvora) {
  const struct {
    const char* file;
    ManagedCareSettings want;
  } cases[] = {
      {"KELVORA", {7, 1, 1}}, {"KELVORA.ini", {1, 0, 0}},  // the defaults
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each row needs a home of its own. In a shared one the "KELVORA" file of the first row would
    // still supply 7, 1, 1 when the second row expects the defaults.
    SettingsWorld own;  // no registry values, no other INI file
    // WriteProfileString writes the INI file alone, whereas WriteSetting would also fill the user
    // hive and hide the fallback. key[7] is the digit that ends the name, so MCSETUP1 gets "7" and
    // the other two get "1".
    for (const char* key : {"MCSETUP1", "MCSETUP2", "MCSETUP3"})
      ASSERT_TRUE(WriteProfileString("GENERAL", key, key[7] == '1' ? "7" : "1", c.file));
    const ManagedCareSettings got = ReadManagedCareSettings();
    EXPECT_EQ(got.ucr_fee_schedule, c.want.ucr_fee_schedule);
    EXPECT_EQ(got.patient_lab_fee, c.want.patient_lab_fee);
    EXPECT_EQ(got.reassociate, c.want.reassociate);
  }
}

// A refusal has several parts, checked for each row: the reader returns 0, leaves the request all
// zeros, shows exactly one warning and does not touch the file. Sizes one byte below and above the
// right one show that nothing but the exact size will do.
TEST_F(InterfaceFileTest, ReadersRefuseWhatTheyCannotUse) {
  auto mc = std::make_unique<ManagedCareRequest>();
  InsuranceRequest ins;
  struct Case {
    const char* name;
    PlanKind kind;
    // The two names in angle brackets are markers for the loop below, which sets up the path
    // accordingly; other text is written to the file as it stands.
    std::string contents;  // "<missing>", "<folder>"
    std::string message;
  } cases[] = {
      {"insurance missing", PlanKind::Insurance, "<missing>",
       "HVLINK.EXE: Temp file did not open!"},
      {"insurance folder", PlanKind::Insurance, "<folder>", "HVLINK.EXE: Temp file did not open!"},
      {"insurance empty", PlanKind::Insurance, "", "HVLINK.EXE: File not written to Buffer!"},
      {"insurance result", PlanKind::Insurance, std::string("4\0", 2),
       "HVLINK.EXE: File not written to Buffer!"},
      {"insurance 300", PlanKind::Insurance, "0012345" + std::string(293, 'N'),
       "HVLINK.EXE: File not written to Buffer!"},
      {"insurance 7263", PlanKind::Insurance, std::string(7263, 'G'),
       "HVLINK.EXE: File not written to Buffer!"},
      {"insurance 7265", PlanKind::Insurance, std::string(7265, 'G'),
       "HVLINK.EXE: File not written to Buffer!"},
      {"insurance 10 MB", PlanKind::Insurance, std::string(10 << 20, 'G'),
       "HVLINK.EXE: File not written to Buffer!"},
      {"managed care missing", PlanKind::ManagedCare, "<missing>",
       "HVLINK.EXE: Temp file did not open!"},
      {"managed care empty", PlanKind::ManagedCare, "", "HVLINK.EXE: File not written to Buffer!"},
      {"managed care 40041", PlanKind::ManagedCare, std::string(40041, ' '),
       "HVLINK.EXE: File not written to Buffer!"},
      {"managed care result", PlanKind::ManagedCare, std::string("2\0", 2),
       "HVLINK.EXE: File not written to Buffer!"},
      {"managed care 40043", PlanKind::ManagedCare, std::string(40043, 'M'),
       "HVLINK.EXE: File not written to Buffer!"},
  };
  for (const auto& c : cases) {
    // The row before may have left a file, which unlink removes, or a folder, which rmdir removes.
    // Trying both clears the path either way.
    std::string path = c.kind == PlanKind::Insurance ? ins_path : mc_path;
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
    if (c.contents == "<folder>")
      ::mkdir(path.c_str(), 0700);
    else if (c.contents != "<missing>")
      writeFile(path, c.contents);
    ui.messages.clear();
    int got =
        c.kind == PlanKind::Insurance ? ReadInsuranceRequest(ins) : ReadManagedCareRequest(*mc);
    EXPECT_EQ(got, 0) << c.name;
    // Looks at the whole structure, so a reader that leaves the start of a short file in the
    // request fails, for example with the "0012345" of the 300-byte row.
    const std::string_view image =
        c.kind == PlanKind::Insurance ? Bytes(&ins, sizeof ins) : Bytes(mc.get(), sizeof *mc);
    EXPECT_TRUE(image.find_first_not_of('\0') == std::string_view::npos) << c.name;
    EXPECT_EQ(texts(), std::vector<std::string>{c.message}) << c.name;
    // Must be an ASSERT, since the next line takes the first message.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
    if (c.contents != "<missing>" && c.contents != "<folder>") {
      EXPECT_EQ(readFile(path), c.contents) << c.name << ": the reader leaves the file as it is";
    }
    ::rmdir(path.c_str());
  }

  // Exactly the size: accepted.
  writeFile(mc_path, std::string(40042, 'M'));
  // The size is all the reader checks: 7264 letters G make no sensible plan, but they are accepted
  // and handed over as they are.
  writeFile(ins_path, std::string(7264, 'G'));
  ui.messages.clear();
  EXPECT_EQ(ReadManagedCareRequest(*mc), 1);
  ASSERT_EQ(ReadInsuranceRequest(ins), 1);
  EXPECT_EQ(Bytes(&ins, sizeof ins), std::string(7264, 'G'));
  EXPECT_TRUE(ui.messages.empty());
}

// A result is always two bytes on disk. One digit is followed by a zero byte, while two digits
// fill the file and leave no room for a terminator, so the reader cannot count on finding one.
TEST_F(InterfaceFileTest, ResultFormRoundTrips) {
  struct Case {
    int code;
    std::string bytes;
  } cases[] = {
      {1, std::string("1\0", 2)},
      {2, std::string("2\0", 2)},
      {4, std::string("4\0", 2)},
      {21, "21"},
      {33, "33"},
      {0, std::string("0\0", 2)},
      {123, "12"},  // only the first two characters of a longer text
  };
  for (const auto& c : cases) {
    for (PlanKind kind : {PlanKind::Insurance, PlanKind::ManagedCare}) {
      std::string path = kind == PlanKind::Insurance ? ins_path : mc_path;
      ASSERT_EQ(WriteResult(kind, c.code), 1);
      EXPECT_EQ(readFile(path), c.bytes) << c.code;
      ExpectPrivate(path);
      // Only "12" of 123 reached the file, so 12 is what comes back.
      EXPECT_EQ(ReadResult(kind), c.code == 123 ? 12 : c.code);
    }
    EXPECT_TRUE(ResultReady());
  }
  EXPECT_TRUE(ui.messages.empty());
}

// The length is looked at before the text: "2112345" has more than two bytes, so it is a request
// and not result 21. Two bytes are converted as a number, with 0 for text that is none. A single
// byte still converts, but ResultReady wants both bytes.
TEST_F(InterfaceFileTest, ResultReaderConvertsWhateverTheFileHolds) {
  struct Case {
    // Some literals are split after \0 because digits that follow would join the escape: "\012" is
    // one character, not a zero and "12".
    std::string contents;
    int code;
    bool ready;
  } cases[] = {
      // A request still there: no result, whatever its first two bytes look like.
      {"0012345NORTHWIND", kNoResult, false},
      {"2112345", kNoResult, false},
      {std::string("4\0"
                   "12345",
                   7),
       kNoResult, false},
      {"  MC", kNoResult, false},  // a managed-care request starts with blanks
      {"ab", 0, true},
      {"3", 3, false},  // one byte only
      {std::string("\0"
                   "7",
                   2),
       0, true},  // the NUL ends the text
      {"-1", -1, true},
      {" 4", 4, true},
  };
  for (const auto& c : cases) {
    writeFile(ins_path, c.contents);
    EXPECT_EQ(ReadResult(PlanKind::Insurance), c.code) << c.contents;
    EXPECT_EQ(ResultReady(), c.ready) << c.contents;
  }
  // A request found in place of a result is an ordinary state, so kNoResult comes without a
  // message.
  EXPECT_TRUE(ui.messages.empty());

  writeFile(ins_path, "");
  EXPECT_EQ(ReadResult(PlanKind::Insurance), 0);
  EXPECT_FALSE(ResultReady());
  ::unlink(ins_path.c_str());
  EXPECT_EQ(ReadResult(PlanKind::Insurance), 0);
  EXPECT_FALSE(ResultReady());
  // Four calls but two messages: ReadResult reports the empty file and then the missing one, while
  // ResultReady just answers false. Code that asks it again and again therefore does not fill the
  // screen with warnings.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Kelvora Halvic Viewer: Result Buffer not written to temp file!",
                         "Kelvora Halvic Viewer: Temp file did not create!"}));
}

#ifndef _WIN32
// Both interface names are links to a file elsewhere in the test folder. Every writer has to fail
// without changing that file or replacing the link, and the readers have to treat the link as a
// file that does not open.
TEST_F(InterfaceFileTest, WritersNeverGoThroughASymlinkAndMakeTheFilePrivate) {
  std::string victim = world.dir.file("victim");
  writeFile(victim, "keep me");
  ASSERT_EQ(::symlink(victim.c_str(), ins_path.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), mc_path.c_str()), 0);

  plan::InsurancePlan p;
  p.employer.setHalvicPlanNumber("0000001");
  auto mc = std::make_unique<plan::ManagedCarePlan>();
  EXPECT_EQ(WriteInsuranceRequest(p), 0);
  EXPECT_EQ(WriteManagedCareRequest(*mc, 1), 0);
  EXPECT_EQ(WriteResult(PlanKind::Insurance, 2), 0);
  EXPECT_EQ(readFile(victim), "keep me");
  // lstat looks at the name itself; stat would follow the link and report the regular file behind
  // it.
  struct stat st {};
  ASSERT_EQ(::lstat(ins_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a refused write leaves the name as it was";
  // Readers do not follow it either.
  InsuranceRequest request;
  EXPECT_EQ(ReadInsuranceRequest(request), 0);
  EXPECT_EQ(ReadResult(PlanKind::Insurance), 0);
  EXPECT_FALSE(ResultReady());
  // One message for each of the three writes and two reads, in the order of the calls. ResultReady
  // adds none.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Kelvora Halvic Viewer: Temp file did not create!",
                         "Kelvora Halvic Viewer: Temp file did not create!",
                         "HVLINK.EXE: WriteReturnValueToFile: Temp file did not Create!",
                         "HVLINK.EXE: Temp file did not open!",
                         "Kelvora Halvic Viewer: Temp file did not create!"}));

  // A file left readable by others becomes private with the next request.
  ::unlink(ins_path.c_str());
  writeFile(ins_path, "old");
  ::chmod(ins_path.c_str(), 0644);
  ui.messages.clear();
  EXPECT_EQ(WriteInsuranceRequest(p), 1);
  ExpectPrivate(ins_path);
  // The size shows that the old three bytes were replaced by a full request, not just given new
  // permissions.
  EXPECT_EQ(readFile(ins_path).size(), 7264u);
}
#endif

// Passes the path explicitly instead of using the default one. The writers do not make the missing
// folder; they return 0 and report it. The caption tells the sides apart: requests and the result
// reader speak as the viewer, the result writer as HVLINK.EXE.
TEST_F(InterfaceFileTest, WriterThatCannotCreateSaysSo) {
  plan::InsurancePlan p;
  p.employer.setHalvicPlanNumber("0000001");
  // No folder to create the file in.
  std::string nowhere = world.dir.file("no-such-folder/insintf.kvr");
  EXPECT_EQ(WriteInsuranceRequest(p, nowhere), 0);
  EXPECT_EQ(WriteResult(PlanKind::Insurance, 4, nowhere), 0);
  EXPECT_EQ(ReadResult(PlanKind::Insurance, nowhere), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Kelvora Halvic Viewer: Temp file did not create!",
                         "HVLINK.EXE: WriteReturnValueToFile: Temp file did not Create!",
                         "Kelvora Halvic Viewer: Temp file did not create!"}));
}

// Codes 2 and 4 are the successes, for added and updated, and get the information icon. Codes 1
// and 3 name the step that failed. The remaining codes in the table, 0 among them, share one
// general text, so a result that could not be read is shown as a failure.
TEST(ResultMessages, EachCodeHasItsWordsAndIcon) {
  struct Case {
    PlanKind kind;
    int code;
    std::string_view text;
    bool success;
  } cases[] = {
      {PlanKind::Insurance, 1, "Halvic insurance plan was not added to Kelvora!", false},
      {PlanKind::Insurance, 2, "Halvic insurance plan was added to Kelvora.", true},
      {PlanKind::Insurance, 3, "Halvic insurance plan was not updated in Kelvora!", false},
      {PlanKind::Insurance, 4, "Halvic insurance plan was updated in Kelvora.", true},
      {PlanKind::Insurance, 21, "Halvic insurance plan was not added to or updated in Kelvora!",
       false},
      {PlanKind::Insurance, 23, "Halvic insurance plan was not added to or updated in Kelvora!",
       false},
      {PlanKind::Insurance, 31, "Halvic insurance plan was not added to or updated in Kelvora!",
       false},
      {PlanKind::Insurance, 33, "Halvic insurance plan was not added to or updated in Kelvora!",
       false},
      {PlanKind::Insurance, 0, "Halvic insurance plan was not added to or updated in Kelvora!",
       false},
      {PlanKind::ManagedCare, 1, "Halvic managed care plan was not added to Kelvora!", false},
      {PlanKind::ManagedCare, 2, "Halvic managed care plan was added to Kelvora.", true},
      {PlanKind::ManagedCare, 3, "Halvic managed care plan was not updated in Kelvora!", false},
      {PlanKind::ManagedCare, 4, "Halvic managed care plan was updated in Kelvora.", true},
      {PlanKind::ManagedCare, 21,
       "Halvic managed care plan was not added to or updated in Kelvora!", false},
      {PlanKind::ManagedCare, 0, "Halvic managed care plan was not added to or updated in Kelvora!",
       false},
  };
  for (const auto& c : cases) {
    // A new recorder for each row, so the count of one below covers this call alone.
    RecordingUi ui;
    ShowResultMessage(c.kind, c.code);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Kelvora Halvic Viewer");
    EXPECT_EQ(ui.messages[0].text, c.text) << c.code;
    EXPECT_EQ(ui.messages[0].icon, c.success ? Icon::Information : Icon::Warning) << c.code;
  }
}

}  // namespace
}  // namespace halv::exchange
