// The access layer on a real practice database: the session, slots, the layer's own codes,
// the lock retry and its settings, the checked operations with their messages, damaged files,
// and the lock question against a second, real process.
#include "link/core/practice_db.h"

#ifndef _WIN32
#include <fcntl.h>
#endif
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/settings.h"
#include "lock_holder.h"
#include "platform/file.h"
#include "practice/files.h"
#include "practice/kvr.h"
#include "practice_fixture.h"

namespace halv::link {
namespace {

using namespace practice;
using test::HalvicKey;
using test::Int32Key;
using test::LockHolder;
using test::RecordingUi;

TEST(LinkRetry, SettingsAreLimited) {
  struct Case {
    int retry, pause, want_retry, want_pause;
  };
  // Each expected pair keeps retry times pause within 2000 ms: 50 x 100 would be 5000, so 50
  // becomes 20. A pause of zero or less comes back unchanged and the count alone is held to 2000.
  // The 2147483647 rows matter because that times 200 does not fit an int.
  for (const Case& c :
       {Case{10, 500, 10, 200}, Case{50, 100, 20, 100}, Case{10, 0, 10, 0}, Case{3000, 1, 2000, 1},
        Case{10, -5, 10, -5}, Case{20, 100, 20, 100}, Case{0, 50, 0, 50},
        Case{2147483647, 200, 10, 200}, Case{2147483647, 0, 2000, 0},
        Case{2147483647, -7, 2000, -7}, Case{1999, 0, 1999, 0}}) {
    const LockRetry r = LimitLockRetry(c.retry, c.pause);
    EXPECT_EQ(r.retry, c.want_retry) << c.retry << "/" << c.pause;
    EXPECT_EQ(r.pause, c.want_pause) << c.retry << "/" << c.pause;
  }
}

TEST(LinkRetry, CallsWhileLockedWithinItsLimit) {
  struct Case {
    int retry, pause;
    int free_after;  // the call that no longer gives 42 (0: never)
    int calls, result;
  };
  // retry counts calls in total, not repeats after the first: 3 gives three calls, and 0 or -4
  // still gives one. In the row that frees on 3, calls one and two return the lock code and the
  // third ends the loop with seven unused.
  for (const Case& c :
       {Case{10, 0, 0, 10, kKdbLocked}, Case{10, 0, 3, 3, kKdbOk}, Case{0, 0, 0, 1, kKdbLocked},
        Case{-4, 0, 0, 1, kKdbLocked}, Case{3, 1, 0, 3, kKdbLocked}, Case{1, 0, 1, 1, kKdbOk}}) {
    int calls = 0;
    const int rc = RetryWhileLocked({c.retry, c.pause}, [&] {
      ++calls;
      return calls == c.free_after ? kKdbOk : kKdbLocked;
    });
    EXPECT_EQ(calls, c.calls) << c.retry;
    EXPECT_EQ(rc, c.result) << c.retry;
  }
  int calls = 0;
  EXPECT_EQ(RetryWhileLocked({10, 0}, [&] { return ++calls, kKdbNotFound; }), kKdbNotFound);
  EXPECT_EQ(calls, 1);  // only a lock is retried

  // Bounded in time too: with attempts that take 700 ms each (a clock of ours), no attempt
  // starts 3 seconds or more after the first, whatever RETRY allows.
  struct Timed {
    std::int64_t step_ms;
    int calls;
  };
  // At 700 ms the fifth attempt starts at 2800 and a sixth would start at 3500, so five run. At
  // 3000 the second would already be too late. At 0 or 1 ms the time does not run out first, and
  // the 2000 from LimitLockRetry ends it.
  for (const Timed& c : {Timed{700, 5}, Timed{3000, 1}, Timed{0, 2000}, Timed{1, 2000}}) {
    calls = 0;
    const int rc = RetryWhileLocked(
        LimitLockRetry(2147483647, 0), [&] { return ++calls, kKdbLocked; },
        [&] { return calls * c.step_ms; });
    EXPECT_EQ(rc, kKdbLocked) << c.step_ms;
    EXPECT_EQ(calls, c.calls) << c.step_ms;
  }
}

TEST(LinkTables, SlotsAndMessageNumbers) {
  struct Slotted {
    int number, slot;
  };
  // Several numbers can share a slot (1, 4 and 5 all give 2). A result of 0 means the number has
  // none, so number 0 itself gives slot 1.
  for (const Slotted& c :
       {Slotted{0, 1}, Slotted{1, 2}, Slotted{4, 2}, Slotted{5, 2}, Slotted{35, 6}, Slotted{37, 7},
        Slotted{269, 8}, Slotted{275, 8}, Slotted{69, 19}, Slotted{107, 27}, Slotted{287, 22},
        Slotted{121, 33}, Slotted{276, 0}, Slotted{122, 0}, Slotted{-1, 0}}) {
    EXPECT_EQ(SlotOfNumber(c.number), c.slot) << c.number;
  }
  EXPECT_EQ(SlotTable().size(), 33u);
  EXPECT_EQ(SlotTable()[10].mode, 5);  // file 42
  struct Numbered {
    int file;
    DbOperation op;
    int error, number;
  };
  // The number can depend on file, operation and error together: adding to file 42 gives 3283 for
  // error 2 but 3165 for error 12. Opening file 0 gives 0, while closing it has a number, and 999
  // still gets one for an add.
  for (const Numbered& c :
       {Numbered{268, DbOperation::Open, 12, 3067}, Numbered{0, DbOperation::Open, 12, 0},
        Numbered{0, DbOperation::Close, 12, 3205}, Numbered{34, DbOperation::Delete, 42, 3138},
        Numbered{42, DbOperation::AddOrRewrite, 2, 3283},
        Numbered{42, DbOperation::AddOrRewrite, 12, 3165},
        Numbered{106, DbOperation::Open, 12, 3084}, Numbered{68, DbOperation::Lock, 42, 3127},
        Numbered{999, DbOperation::AddOrRewrite, 2, 3177}}) {
    EXPECT_EQ(MessageNumberFor(c.file, c.op, c.error), c.number) << c.file;
  }
}

class AccessLayer : public test::PracticeTest {
 protected:
  // The layer keeps its session outside the fixture, so it is ended here before the base class's
  // own teardown. A test that has already ended its session gets kNoSession, which is ignored.
  void TearDown() override {
    DbEndSession();
    PracticeTest::TearDown();
  }
  // Plans "9100001" ... in the database, added through the layer.
  void addPlans(int count) {
    // Needs a started session and leaves the plan slot open for the caller. Plan numbers are not
    // set here: later tests find the first record under 1 and the second under 2. A failed ASSERT
    // returns from this helper only, not from the test.
    ASSERT_TRUE(DbOpenChecked(kSlotPlan));
    for (int i = 0; i < count; ++i) {
      PracticePlanRecord r = test::PlanRecord(std::to_string(9100001 + i));
      ASSERT_EQ(DbAddChecked(kPlanFile, r.data()), 0);
    }
  }
  RecordingUi ui;
};

TEST_F(AccessLayer, OwnCodesWithoutSessionOrOpenSlot) {
  PracticePlanRecord r;
  // With no session and no open slot the answer is kNoSession, so the missing session takes
  // precedence over the closed slot.
  EXPECT_EQ(DbFind(kPlanNumberKey, Int32Key(1).data(), r.data()), kNoSession);
  EXPECT_EQ(DbLastNumbers().result, kNoSession);
  EXPECT_EQ(DbLastNumbers().error, kNoSession);
  EXPECT_EQ(DbEndSession(), kNoSession);
  EXPECT_EQ(DbOpenFile(kSlotPlan), kNoSession);
  ASSERT_EQ(DbStartSession(), 0);
  EXPECT_EQ(DbFind(kHalvicNumberKey, HalvicKey("1").data(), r.data()), kFileNotOpen);
  EXPECT_EQ(DbLastNumbers().file, kHalvicNumberKey);
  EXPECT_EQ(DbAdd(kEmployerFile, r.data()), kFileNotOpen);
  EXPECT_EQ(DbLastNumbers().file, kEmployerFile);
  EXPECT_EQ(DbNextInSet(4711, r.data()), kFileNotOpen);  // no slot at all
  EXPECT_EQ(DbCloseFile(kSlotPlan), 0);                  // a closed slot: nothing to do
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AccessLayer, SessionReadsTheRetrySettings) {
  // Written before DbStartSession, which reads them. 50 x 100 ms is over the 2000 ms limit, so the
  // retry count becomes 20 and the pause stays.
  KVR_WriteIntSetting("KVDATA", "RETRY", 50);
  KVR_WriteIntSetting("KVDATA", "PAUSE", 100);
  ASSERT_EQ(DbStartSession(), 0);
  EXPECT_NE(DbSession(), 0);
  EXPECT_EQ(DbLockRetry().retry, 20);
  EXPECT_EQ(DbLockRetry().pause, 100);
  EXPECT_EQ(DbEndSession(), 0);
  EXPECT_EQ(DbSession(), 0);
}

TEST_F(AccessLayer, OpenChecked) {
  ASSERT_EQ(DbStartSession(), 0);
  EXPECT_TRUE(DbOpenChecked(kSlotAccessMode));  // file 0: the access mode
  EXPECT_TRUE(DbOpenChecked(kSlotPlan));
  EXPECT_TRUE(ui.messages.empty());
  // The same slot again: a second handle, 9048, usable.
  EXPECT_TRUE(DbOpenChecked(kSlotPlan));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, PracticeMessageText(9048, 268, 0));
  // A file the practice system has but we never build: its open message, not usable.
  EXPECT_FALSE(DbOpenChecked(3));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text, PracticeMessageText(3063, kKdbCannotOpen, 6));
  EXPECT_FALSE(DbOpenChecked(99));
  EXPECT_TRUE(DbCloseChecked(kSlotPlan));
  EXPECT_TRUE(DbCloseChecked(kSlotPlan));
  EXPECT_EQ(ui.messages.size(), 3u);
}

TEST_F(AccessLayer, AFileLeftOpenByACrashIsUsableAfterTwoMessages) {
  std::string dat = test::readFile(db + "/kv0036.dat");
  dat[56] = '\xFF';  // the update flag of a writer that never closed the file
  test::writeFile(db + "/kv0036.dat", dat);
  ASSERT_EQ(DbStartSession(), 0);
  // The result is true although the store refused the file, so a true here does not promise that
  // searches work.
  EXPECT_TRUE(DbOpenChecked(kSlotEmployer));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, PracticeMessageText(3069, kKdbNotClosedProperly, 36));
  EXPECT_EQ(ui.messages[1].text, PracticeMessageText(9049, 36, 0));
  // The record store refused the file, so its slot stays closed: searches say so.
  PracticeEmployerRecord e;
  unsigned char key[5] = {};
  EXPECT_EQ(DbFindChecked(kEmployerNumberKey, key, 5, e.data()), kFileNotOpen);
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_NE(ui.messages[2].text.find("Error 26, file 37"), std::string::npos);
}

TEST_F(AccessLayer, FindCheckedPadsTheKeyAndIsSilentAboutNotFound) {
  ASSERT_EQ(DbStartSession(), 0);
  addPlans(2);
  // This plan number is the first five characters of the other two, so the search with length 5
  // shows that a short key is padded and matched whole: it must find 91000, not 9100001.
  PracticePlanRecord odd = test::PlanRecord("91000");
  ASSERT_EQ(DbAddChecked(kPlanFile, odd.data()), 0);
  PracticePlanRecord r;
  const char typed[] = "9100002 and what follows is not part of the key";
  EXPECT_EQ(DbFindChecked(kHalvicNumberKey, typed, 7, r.data()), 0);
  EXPECT_EQ(r.halvicPlanNumber(), "9100002");
  EXPECT_EQ(DbFindChecked(kHalvicNumberKey, typed, 5, r.data()), 0);  // "91000", zero-padded
  EXPECT_EQ(r.halvicPlanNumber(), "91000");
  EXPECT_EQ(DbFindChecked(kHalvicNumberKey, "9100009", 7, r.data()), kKdbNotFound);
  EXPECT_EQ(DbFindChecked(kHalvicNumberKey, "", -3, r.data()), kKdbNotFound);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AccessLayer, CheckedChangesShowTheFilesMessage) {
  ASSERT_EQ(DbStartSession(), 0);
  ASSERT_TRUE(DbOpenChecked(kSlotPaymentTable));
  PracticePaymentRecord p;
  p.setPlanNumber(3);
  p.setCode("D0120");
  ASSERT_EQ(DbAddChecked(kPaymentFile, p.data()), 0);
  EXPECT_EQ(DbAddChecked(kPaymentFile, p.data()), kKdbDuplicateKey);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, PracticeMessageText(3173, kKdbDuplicateKey, kPaymentFile));
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  ASSERT_TRUE(DbOpenChecked(kSlotCoverage));
  EXPECT_EQ(DbDeleteChecked(kCoverageFile), kKdbNoCurrentRecord);
  EXPECT_EQ(ui.messages.back().text, PracticeMessageText(3138, kKdbNoCurrentRecord, kCoverageFile));
  EXPECT_EQ(DbRewriteChecked(kCoverageFile, p.data()), kKdbNoCurrentRecord);
  EXPECT_EQ(ui.messages.back().text, PracticeMessageText(3161, kKdbNoCurrentRecord, kCoverageFile));
}

TEST_F(AccessLayer, SetsAndLockingThroughTheLayer) {
  ASSERT_EQ(DbStartSession(), 0);
  addPlans(3);
  ASSERT_TRUE(DbOpenChecked(kSlotCoverage));
  for (int i = 0; i < 3; ++i) {
    PracticeCoverageRecord c;
    c.setPlanNumber(2);
    // Percentages 0, 10 and 20 in the order of adding let the loop below check that records with
    // the same plan number come back in that order.
    c.setPercent(static_cast<std::uint8_t>(10 * i));
    ASSERT_EQ(DbAddChecked(kCoverageFile, c.data()), 0);
  }
  PracticeCoverageRecord c;
  EXPECT_EQ(DbNextInSet(kCoveragePlanKey, c.data()), kFileNotOpen);  // no set started
  int seen = 0;
  for (int rc = DbStartSet(kCoveragePlanKey, Int32Key(2).data(), c.data(), 4); rc == 0;
       rc = DbNextInSet(kCoveragePlanKey, c.data()))
    EXPECT_EQ(c.percent(), 10 * seen++);
  EXPECT_EQ(seen, 3);
  // The loop stops on any nonzero code; this makes sure it was the end of the set and not an
  // error.
  EXPECT_EQ(DbLastNumbers().result, kKdbNotFound);

  EXPECT_EQ(DbSetLocking(kLockOn), 0);
  EXPECT_EQ(DbGetLockMode(), kLockOn);
  EXPECT_EQ(DbSetLocking(kLockSuspend), 0);
  EXPECT_EQ(DbGetLockMode(), kLockSuspend);
  EXPECT_EQ(DbSetLocking(kLockOff), 0);
  EXPECT_EQ(DbGetLockMode(), kLockOff);

  // Another session (the fee schedule cache's kind) holds plan 2: searches retry, then 42.
  KVR_WriteIntSetting("KVDATA", "RETRY", 3);
  const SessionHandle other = session();
  const FileHandle plans = open(other, kPlanFile);
  KDB_LKISAM(other, kLockOn);
  PracticePlanRecord r;
  // With locking on for this session, finding the record also locks it, and the lock stays until
  // KDB_EndSession below.
  ASSERT_EQ(KDB_FindRec(plans, kPlanNumberKey, Int32Key(2).data(), r.data()), 0);
  DbSetLocking(kLockOn);
  EXPECT_EQ(DbFind(kPlanNumberKey, Int32Key(2).data(), r.data()), kKdbLocked);
  ui.answers = {Answer::Cancel};
  EXPECT_EQ(DbFindChecked(kPlanNumberKey, Int32Key(2).data(), 4, r.data()), kKdbLocked);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].buttons, Buttons::RetryCancel);
  EXPECT_EQ(DbRewrite(kPlanFile, r.data()), kKdbLocked);
  KDB_EndSession(other);
  // The find makes plan 2 the current record, which the rewrite and the unlock then work on.
  EXPECT_EQ(DbFind(kPlanNumberKey, Int32Key(2).data(), r.data()), 0);
  EXPECT_EQ(DbRewrite(kPlanFile, r.data()), 0);
  EXPECT_EQ(DbUnlockCurrent(kPlanFile), 0);
}

TEST_F(AccessLayer, StartingAgainEndsTheOldSessionAndItsLocks) {
  ASSERT_EQ(DbStartSession(), 0);
  addPlans(1);
  DbSetLocking(kLockOn);
  PracticePlanRecord r;
  ASSERT_EQ(DbFind(kPlanNumberKey, Int32Key(1).data(), r.data()), 0);
  const SessionHandle first = DbSession();
  // Started again with no DbEndSession in between, while plan 1 is still locked. The search from
  // another locking session at the end gives 0 only if that lock went with the old session.
  ASSERT_EQ(DbStartSession(), 0);
  EXPECT_NE(DbSession(), first);
  const SessionHandle other = session();
  KDB_LKISAM(other, kLockOn);
  EXPECT_EQ(KDB_FindRec(open(other, kPlanFile), kPlanNumberKey, Int32Key(1).data(), r.data()), 0);
}

TEST_F(AccessLayer, FindOnceOpensSearchesAndCloses) {
  ASSERT_EQ(DbStartSession(), 0);
  addPlans(1);
  // addPlans left the slot open; it is closed so that DbFindOnce has to open it itself.
  DbCloseChecked(kSlotPlan);
  PracticePlanRecord r;
  int file = 0;
  EXPECT_EQ(DbFindOnce(true, kHalvicNumberKey, "9100001", 7, r.data(), &file), 0);
  EXPECT_EQ(file, kPlanFile);
  EXPECT_EQ(r.planNumber(), 1);
  EXPECT_EQ(DbGetLockMode(), kLockOn);
  EXPECT_EQ(DbFind(kHalvicNumberKey, HalvicKey("9100001").data(), r.data()),
            kFileNotOpen);  // closed again
  EXPECT_EQ(DbFindOnce(false, kHalvicNumberKey, "9100002", 7, r.data(), &file), kKdbNotFound);
  // A file that cannot be opened: its error and number.
  platform::removeFile(db + "/kv0001.dat");
  EXPECT_EQ(DbFindOnce(false, kProcedureCodeKey, "D0120", 5, r.data(), &file), kKdbCannotOpen);
  EXPECT_EQ(file, kProcedureFile);
  EXPECT_EQ(ui.messages.back().text, PracticeMessageText(3062, kKdbCannotOpen, kProcedureFile));
}

TEST_F(AccessLayer, DamagedFilesGiveMessagesNotCrashes) {
  ASSERT_EQ(DbStartSession(), 0);
  addPlans(60);
  // Session and database are closed before the files are changed, so that the next
  // KDB_InitDataBase starts from the damaged bytes.
  DbEndSession();
  KDB_CloseDataBase();
  const std::string idx = test::readFile(db + "/kv0268.idx");
  std::string broken = idx;
  // The first 4114 bytes stay intact, and the plan slot still opens below; from there on every
  // seventh byte is overwritten. The byte at 4114 gets 4114 x 31 = 127534, cut to its low eight
  // bits, 46.
  for (std::size_t i = 4096 + 18; i < broken.size(); i += 7) broken[i] = static_cast<char>(i * 31);
  test::writeFile(db + "/kv0268.idx", broken);
  test::writeFile(db + "/kv0036.dat", "short");

  ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
  ASSERT_EQ(DbStartSession(), 0);
  EXPECT_FALSE(DbOpenChecked(kSlotEmployer));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text.rfind("Unable to open the employer file.", 0), 0u);
  ASSERT_TRUE(DbOpenChecked(kSlotPlan));
  PracticePlanRecord r;
  int errors = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string id = std::to_string(9100001 + i);
    const int rc = DbFindChecked(kHalvicNumberKey, id.c_str(), 7, r.data());
    if (rc != 0 && rc != kKdbNotFound) ++errors;
  }
  EXPECT_EQ(ui.messages.size(), 1u + errors);  // one database error display for each
  // Damaged links could lead the walk round in circles, so it stops after 100 steps, more than the
  // 60 records. The result is not checked; the walk only has to finish without crashing.
  for (int rc = DbFirst(kPlanNumberKey, r.data()), steps = 0; rc == 0 && steps < 100; ++steps)
    rc = DbNext(kPlanNumberKey, r.data());
}

// ---- a second, real process ------------------------------------------------------------------

// Answers the lock question: the first time it gives up or lets the other process go and
// retries, as the test asks.
class LockQuestionUi : public RecordingUi {
 public:
  // Every message is recorded first, and only a Retry/Cancel question goes on to on_question. That
  // runs before the answer is returned, so a lock it releases is already free when the caller
  // retries.
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override {
    RecordingUi::message(caption, text, icon, buttons);
    if (buttons != Buttons::RetryCancel) return Answer::Ok;
    if (on_question) on_question();
    return answer;
  }
  std::function<void()> on_question;
  // Given to each question alike; with Retry, something such as on_question has to free the lock
  // or the question can come back.
  Answer answer = Answer::Retry;
};

TEST_F(AccessLayer, TheLockQuestionAgainstAnotherProcess) {
  ASSERT_EQ(DbStartSession(), 0);
  addPlans(2);
  DbEndSession();
  KVR_WriteIntSetting("KVDATA", "RETRY", 3);
  KVR_WriteIntSetting("KVDATA", "PAUSE", 5);

  // 600 seconds is far longer than the test needs, so the lock ends through stop and not by
  // running out. ready must hold before the searches start, or they could run before the record is
  // locked.
  LockHolder holder(db, {"268", "275", "9100002", "--seconds", "600"});
  ASSERT_TRUE(holder.ready());
  ASSERT_EQ(DbStartSession(), 0);
  ASSERT_TRUE(DbOpenChecked(kSlotPlan));
  DbSetLocking(kLockOn);
  PracticePlanRecord r;
  {
    LockQuestionUi asked;
    asked.answer = Answer::Cancel;
    EXPECT_EQ(DbFindChecked(kHalvicNumberKey, "9100002", 7, r.data()), kKdbLocked);
    ASSERT_EQ(asked.messages.size(), 1u);
    EXPECT_EQ(asked.messages[0].caption, kPracticeCaption);
    EXPECT_NE(asked.messages[0].text.find("insurance plan"), std::string::npos);
  }
  EXPECT_EQ(DbFindChecked(kHalvicNumberKey, "9100001", 7, r.data()), 0);  // the other plan is free
  {
    LockQuestionUi asked;
    asked.on_question = [&] { holder.stop(); };  // the other workstation lets go meanwhile
    EXPECT_EQ(DbFindChecked(kHalvicNumberKey, "9100002", 7, r.data()), 0);
    // One question and then success shows that the retry after the holder stopped found the record
    // free at once.
    EXPECT_EQ(asked.messages.size(), 1u);
    EXPECT_EQ(r.halvicPlanNumber(), "9100002");
  }
}

}  // namespace
}  // namespace halv::link
