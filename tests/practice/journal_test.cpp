// Changes all or nothing: a transaction's changes are kept by its commit and undone by its
// rollback, by a failed call inside it, and by the next session after its writer was killed;
// files left flagged as not closed properly are rebuilt before a session works on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/fault_injection.h"
#include "platform/paths.h"
#include "practice/database.h"
#include "practice/files.h"
#include "practice/journal.h"
#include "practice/kvrdb.h"
#include "practice_fixture.h"
#include "store/check.h"
#include "store/format.h"

namespace halv::practice {
namespace {

using test::Int32Key;
using test::PracticeTest;

// Every practice file's bytes.
using Snapshot = std::map<std::string, std::string>;

class Journal : public PracticeTest {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    s = session();
    plans = open(s, kPlanFile);
    payments = open(s, kPaymentFile);
    for (int i = 0; i < 30; ++i) addPlan(plans, "P" + std::to_string(i));
  }

  Snapshot snapshot() const {
    Snapshot files;
    for (const std::string& path : PracticeDatabaseFiles(db)) files[path] = test::readFile(path);
    return files;
  }

  // Enough changes to touch many pages of two files and grow both: plans rewritten and
  // deleted, payment rows added.
  void change(int rows) {
    for (std::int32_t number = 1; number <= 10; ++number) {
      PracticePlanRecord r;
      if (KDB_FindRec(plans, kPlanNumberKey, Int32Key(number).data(), r.data()) != kKdbOk)
        continue;  // a failing read, in the fault sweep
      if (number % 2) {
        r.setCarrierName("Changed");
        KDB_WriteRec(plans, r.data());
      } else {
        KDB_DeleteCurRec(plans);
      }
    }
    for (int i = 0; i < rows; ++i) {
      PracticePaymentRecord p;
      p.setPlanNumber(1 + i % 7);
      p.setCode("D" + std::to_string(1000 + i));
      p.setAmount(100 + i);
      KDB_AddRec(payments, p.data());
    }
  }

  // Every set passes the engine's check.
  void expectSound() {
    for (const PracticeFile& f : PracticeFiles()) {
      const store::CheckResult result = store::CheckFileSet(f.definition(db + "/", true));
      EXPECT_TRUE(result.sound()) << f.set_name << ": "
                                  << (result.problems.empty() ? "" : result.problems.front());
    }
  }

  std::string carrierOf(std::int32_t number) {
    PracticePlanRecord r;
    if (KDB_FindRec(plans, kPlanNumberKey, Int32Key(number).data(), r.data()) != kKdbOk)
      return "<none>";
    return std::string(r.carrierName());
  }

  SessionHandle s = 0;
  FileHandle plans = 0, payments = 0;
};

TEST_F(Journal, CommitKeepsAndRollbackUndoesByteForByte) {
  const Snapshot before = snapshot();
  ASSERT_EQ(KDB_BeginTransaction(s), kKdbOk);
  EXPECT_TRUE(JournalPresent(db));
  EXPECT_EQ(KDB_BeginTransaction(s), kKdbInvalidRequest);  // one at a time
  change(400);
  EXPECT_EQ(KDB_RollbackTransaction(s), kKdbOk);
  EXPECT_FALSE(JournalPresent(db));
  // The files are opened again under the handles, which work on the old form.
  EXPECT_EQ(carrierOf(1), "Carrier");
  EXPECT_EQ(carrierOf(2), "Carrier");
  KDB_CloseDataBase();
  EXPECT_EQ(snapshot(), before);

  ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
  s = session();
  plans = open(s, kPlanFile);
  payments = open(s, kPaymentFile);
  ASSERT_EQ(KDB_BeginTransaction(s), kKdbOk);
  change(400);
  EXPECT_EQ(KDB_CommitTransaction(s), kKdbOk);
  EXPECT_FALSE(JournalPresent(db));
  EXPECT_EQ(carrierOf(1), "Changed");
  EXPECT_EQ(carrierOf(2), "<none>");
  EXPECT_EQ(KDB_CommitTransaction(s), kKdbInvalidRequest);  // none running
  KDB_CloseDataBase();
  expectSound();
}

TEST_F(Journal, AFailedCallMakesTheCommitRollBack) {
  // Every call of the change failed in turn (every fifth, to stay quick), once alone and
  // once with every later call failing: the commit refuses, the files are the old ones.
  KDB_CloseDataBase();
  const Snapshot before = snapshot();
  std::uint64_t calls = 0;
  for (std::uint64_t at = 0; at == 0 || at <= calls; at += at == 0 ? 1 : 5) {
    for (bool persistent : {false, true}) {
      ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
      s = session();
      plans = open(s, kPlanFile);
      payments = open(s, kPaymentFile);
      ASSERT_EQ(KDB_BeginTransaction(s), kKdbOk);
      int commit = 0;
      {
        platform::faults::Plan plan;
        plan.fail_at = at;
        plan.persistent = persistent;
        plan.skip_real_syncs = true;
        const platform::faults::ScopedPlan armed(plan);
        change(20);
        commit = KDB_CommitTransaction(s);
        if (at == 0) calls = platform::faults::Counted();
      }
      KDB_CloseDataBase();
      SCOPED_TRACE("call " + std::to_string(at) + (persistent ? " and later" : ""));
      if (at == 0) {
        ASSERT_EQ(commit, kKdbOk);
        // Back to the start for the sweep.
        for (const auto& [path, bytes] : before) test::writeFile(path, bytes);
        continue;
      }
      // A journal that could not be rolled back at once is rolled back by the next session.
      ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
      KDB_CloseDataBase();
      EXPECT_EQ(commit, kKdbIoFailed);
      EXPECT_FALSE(JournalPresent(db));
      ASSERT_EQ(snapshot(), before);
    }
  }
  EXPECT_GT(calls, 20u);
  RecordProperty("calls", static_cast<int>(calls));
}

#ifndef _WIN32
TEST_F(Journal, TheNextSessionRollsBackAKilledWriter) {
  KDB_CloseDataBase();
  const Snapshot before = snapshot();
  // Killed at several depths of its change: the journal it leaves is rolled back on the
  // next open, whatever was written.
  for (int rows : {0, 1, 50, 300}) {
    const int status = test::runInChild([&] {
      detail::AbandonPracticeAfterFork();
      if (KDB_InitDataBase(db.c_str()) != kInitReady) return 1;
      s = KDB_StartSession(1);
      plans = KDB_OpenFile(s, kPlanFile);
      payments = KDB_OpenFile(s, kPaymentFile);
      if (KDB_BeginTransaction(s) != kKdbOk) return 2;
      change(rows);
      _exit(0);  // no commit, no close: as a kill leaves it
    });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(JournalPresent(db));
    ASSERT_NE(snapshot(), before);
    ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
    EXPECT_FALSE(JournalPresent(db));
    KDB_CloseDataBase();
    EXPECT_EQ(snapshot(), before) << rows << " rows";
  }
  expectSound();
}
#endif

#ifndef _WIN32
TEST_F(Journal, ACutJournalUndoesWhatItHolds) {
  // Entries are flushed before their change: an entry cut short undoes nothing that was
  // written, the ones before it are applied.
  KDB_CloseDataBase();
  const Snapshot before = snapshot();
  const int status = test::runInChild([&] {
    detail::AbandonPracticeAfterFork();
    if (KDB_InitDataBase(db.c_str()) != kInitReady) return 1;
    s = KDB_StartSession(1);
    plans = KDB_OpenFile(s, kPlanFile);
    payments = KDB_OpenFile(s, kPaymentFile);
    if (KDB_BeginTransaction(s) != kKdbOk) return 2;
    change(50);
    _exit(0);
  });
  ASSERT_EQ(status, 0);
  const std::string path = platform::joinPath(db, kJournalFileName);
  std::string journal = test::readFile(path);
  journal += std::string(journal.substr(16, 40));  // the start of one more entry
  test::writeFile(path, journal);
  ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
  KDB_CloseDataBase();
  EXPECT_EQ(snapshot(), before);
}
#endif

TEST_F(Journal, AFlaggedSetIsRebuiltBeforeASessionWorksOnIt) {
  KDB_CloseDataBase();
  const std::string dat = platform::joinPath(db, "kv0268.dat");
  std::string bytes = test::readFile(dat);
  bytes[store::fmt::kUpdateFlag] = static_cast<char>(0xFF);
  test::writeFile(dat, bytes);
  ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
  s = session();
  plans = open(s, kPlanFile);
  EXPECT_EQ(carrierOf(30), "Carrier");
  KDB_CloseDataBase();
  expectSound();
}

TEST_F(Journal, TheLockKeepsASecondWriterOut) {
  PracticeLock other;
  EXPECT_EQ(other.take(db + "/", 0), kKdbOk);
  // Held by a lock of another open (as another workstation's): a transaction waits, and a
  // second try without waiting is refused.
  PracticeLock second;
  EXPECT_EQ(second.take(db + "/", 0), kKdbLocked);
  other.release();
  EXPECT_EQ(second.take(db + "/", 0), kKdbOk);
}

}  // namespace
}  // namespace halv::practice
