// Record locks between sessions of one process and between processes: the lock modes,
// unlocking, walks that meet a locked record, changes of locked records, and unique numbers
// given to processes that add at the same moment.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <set>

#include "practice/files.h"
#include "practice/kvrdb.h"
#include "practice_fixture.h"

namespace halv::practice {
namespace {

using test::Int32Key;
using test::PracticeTest;

class RecordLocks : public PracticeTest {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    a = session();
    b = session();
    pa = open(a, kPlanFile);
    pb = open(b, kPlanFile);
    for (const char* id : {"1", "2", "3", "4"}) addPlan(pa, id);
  }
  // Reads plan `number` through `file`.
  int read(FileHandle file, std::int32_t number) {
    PracticePlanRecord r;
    return KDB_FindRec(file, kPlanNumberKey, Int32Key(number).data(), r.data());
  }
  SessionHandle a = 0, b = 0;
  FileHandle pa = 0, pb = 0;
};

TEST_F(RecordLocks, AReadUnderLockingHoldsTheRecordUntilReleased) {
  EXPECT_EQ(KDB_GetLockMode(a), kLockOff);
  ASSERT_EQ(KDB_LKISAM(a, kLockOn), kKdbOk);
  ASSERT_EQ(KDB_LKISAM(b, kLockOn), kKdbOk);
  ASSERT_EQ(read(pa, 2), kKdbOk);
  EXPECT_EQ(read(pb, 2), kKdbLocked);
  EXPECT_EQ(KDB_GetLastResultNum(b), kKdbLocked);
  EXPECT_EQ(read(pb, 3), kKdbOk);  // others are free
  EXPECT_EQ(read(pa, 2), kKdbOk);  // a session never locks itself out
  // Without locking a session reads what another holds, but cannot change it.
  KDB_LKISAM(b, kLockOff);
  PracticePlanRecord r;
  ASSERT_EQ(KDB_FindRec(pb, kPlanNumberKey, Int32Key(2).data(), r.data()), kKdbOk);
  EXPECT_EQ(KDB_WriteRec(pb, r.data()), kKdbLocked);
  EXPECT_EQ(KDB_DeleteCurRec(pb), kKdbLocked);
  KDB_LKISAM(b, kLockOn);

  // The ways a lock ends: unlock current, locking off, closing the file, ending the session.
  ASSERT_EQ(read(pa, 2), kKdbOk);
  EXPECT_EQ(KDB_UnlockCurRecord(pa), kKdbOk);
  EXPECT_EQ(read(pb, 2), kKdbOk);
  KDB_UnlockCurRecord(pb);
  ASSERT_EQ(read(pa, 2), kKdbOk);
  EXPECT_EQ(KDB_LKISAM(a, kLockOff), kKdbOk);
  EXPECT_EQ(read(pb, 2), kKdbOk);
  KDB_UnlockCurRecord(pb);
  KDB_LKISAM(a, kLockOn);
  ASSERT_EQ(read(pa, 2), kKdbOk);
  KDB_CloseFile(pa);
  EXPECT_EQ(read(pb, 2), kKdbOk);
  KDB_UnlockCurRecord(pb);
  pa = open(a, kPlanFile);
  ASSERT_EQ(read(pa, 2), kKdbOk);
  KDB_EndSession(a);
  EXPECT_EQ(read(pb, 2), kKdbOk);
}

TEST_F(RecordLocks, SuspendAndResume) {
  KDB_LKISAM(b, kLockOn);
  EXPECT_EQ(KDB_LKISAM(a, kLockSuspend), kKdbOk);  // locking was off: it stays off
  EXPECT_EQ(KDB_GetLockMode(a), kLockOff);
  EXPECT_EQ(KDB_LKISAM(a, kLockResume), kKdbOk);
  EXPECT_EQ(KDB_GetLockMode(a), kLockOff);
  EXPECT_EQ(KDB_LKISAM(a, 7), kKdbInvalidRequest);

  KDB_LKISAM(a, kLockOn);
  ASSERT_EQ(read(pa, 1), kKdbOk);
  KDB_LKISAM(a, kLockSuspend);
  EXPECT_EQ(KDB_GetLockMode(a), kLockSuspend);
  ASSERT_EQ(read(pa, 2), kKdbOk);  // read while suspended: not locked
  EXPECT_EQ(read(pb, 2), kKdbOk);
  EXPECT_EQ(read(pb, 1), kKdbLocked);  // what was held stays held
  KDB_LKISAM(a, kLockResume);
  EXPECT_EQ(KDB_GetLockMode(a), kLockOn);
  ASSERT_EQ(read(pa, 3), kKdbOk);
  EXPECT_EQ(read(pb, 3), kKdbLocked);
}

TEST_F(RecordLocks, AWalkWaitsAtALockedRecordInsteadOfPassingIt) {
  PracticeCoverageRecord c;
  const FileHandle ca = open(a, kCoverageFile), cb = open(b, kCoverageFile);
  for (const char* name : {"First", "Second", "Third"}) {
    c.setPlanNumber(9);
    c.setName(name);
    ASSERT_EQ(KDB_AddRec(ca, c.data()), kKdbOk);
  }
  // b holds the second record.
  KDB_LKISAM(b, kLockOn);
  ASSERT_NE(KDB_StartSet(cb, kCoveragePlanKey, 0, Int32Key(9).data(), c.data(), 4), 0u);
  KDB_UnlockCurRecord(cb);
  ASSERT_EQ(KDB_NextRec(cb, kCoveragePlanKey, c.data()), kKdbOk);
  ASSERT_EQ(c.name(), "Second");

  for (bool in_set : {true, false}) {
    KDB_LKISAM(a, kLockOn);
    SetHandle set = 0;
    if (in_set) {
      set = KDB_StartSet(ca, kCoveragePlanKey, 0, Int32Key(9).data(), c.data(), 4);
      ASSERT_NE(set, 0u);
    } else {
      ASSERT_EQ(KDB_FirstRec(ca, kCoveragePlanKey, c.data()), kKdbOk);
    }
    auto next = [&] {
      return in_set ? KDB_NextRecInSet(set, c.data()) : KDB_NextRec(ca, kCoveragePlanKey, c.data());
    };
    EXPECT_EQ(c.name(), "First");
    EXPECT_EQ(next(), kKdbLocked);
    EXPECT_EQ(next(), kKdbLocked);  // asked again: still the same record
    KDB_LKISAM(b, kLockOff);
    ASSERT_EQ(next(), kKdbOk);
    EXPECT_EQ(c.name(), "Second");  // not passed by
    ASSERT_EQ(next(), kKdbOk);
    EXPECT_EQ(c.name(), "Third");
    EXPECT_EQ(next(), kKdbNotFound);
    KDB_LKISAM(a, kLockOff);
    // b takes the second record again for the next round.
    KDB_LKISAM(b, kLockOn);
    ASSERT_EQ(KDB_FirstRec(cb, kCoveragePlanKey, c.data()), kKdbOk);
    KDB_UnlockCurRecord(cb);
    ASSERT_EQ(KDB_NextRec(cb, kCoveragePlanKey, c.data()), kKdbOk);
  }
}

TEST_F(RecordLocks, ANewRecordIsLockedForItsSession) {
  KDB_LKISAM(a, kLockOn);
  KDB_LKISAM(b, kLockOn);
  const std::int32_t added = addPlan(pa, "5");
  EXPECT_EQ(read(pb, added), kKdbLocked);
  KDB_LKISAM(a, kLockOff);
  EXPECT_EQ(read(pb, added), kKdbOk);
}

TEST_F(RecordLocks, ARecordChangedUnderAReaderGives160) {
  PracticePlanRecord r;
  ASSERT_EQ(KDB_FindRec(pa, kPlanNumberKey, Int32Key(4).data(), r.data()), kKdbOk);
  ASSERT_EQ(read(pb, 4), kKdbOk);
  ASSERT_EQ(KDB_DeleteCurRec(pb), kKdbOk);
  EXPECT_EQ(KDB_WriteRec(pa, r.data()), kKdbChanged);
  EXPECT_EQ(KDB_DeleteCurRec(pa), kKdbChanged);
}

// ---- between processes -----------------------------------------------------------------------

#ifndef _WIN32
// A pipe to tell another process to go on, or that it may.
struct Signal {
  Signal() { EXPECT_EQ(::pipe(fds), 0); }
  ~Signal() {
    for (int fd : fds) ::close(fd);
  }
  void give() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
  bool take() {
    char c;
    return ::read(fds[0], &c, 1) == 1;
  }
  int fds[2] = {-1, -1};
};
#endif

#ifndef _WIN32
TEST_F(RecordLocks, LocksHoldBetweenProcesses) {
  Signal locked, release;
  test::Child holder([&] {
    detail::AbandonPracticeAfterFork();
    if (KDB_InitDataBase(db.c_str()) != kInitReady) return 1;
    const SessionHandle s = KDB_StartSession(1);
    const FileHandle plans = KDB_OpenFile(s, kPlanFile);
    KDB_LKISAM(s, kLockOn);
    if (read(plans, 3) != kKdbOk) return 2;
    locked.give();
    release.take();
    KDB_CloseDataBase();
    return 0;
  });
  ASSERT_TRUE(locked.take());
  KDB_LKISAM(a, kLockOn);
  EXPECT_EQ(read(pa, 3), kKdbLocked);
  EXPECT_EQ(read(pa, 2), kKdbOk);
  release.give();
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(read(pa, 3), kKdbOk);
}
#endif

#ifndef _WIN32
TEST_F(RecordLocks, ProcessesAddingAtOnceGetDifferentNumbers) {
  KDB_CloseDataBase();  // the children start from nothing
  constexpr int kChildren = 4, kEach = 25;
  Signal go;
  std::vector<std::unique_ptr<test::Child>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(std::make_unique<test::Child>([&, i] {
      go.take();
      if (KDB_InitDataBase(db.c_str()) != kInitReady) return 1;
      const SessionHandle s = KDB_StartSession(1);
      const FileHandle plans = KDB_OpenFile(s, kPlanFile);
      for (int k = 0; k < kEach; ++k) {
        PracticePlanRecord r = test::PlanRecord(std::to_string(i * 100 + k));
        if (KDB_AddRec(plans, r.data()) != kKdbOk) return 2;
      }
      KDB_CloseDataBase();
      return 0;
    }));
  }
  for (int i = 0; i < kChildren; ++i) go.give();
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);

  ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
  const SessionHandle s = session();
  const FileHandle plans = open(s, kPlanFile);
  std::set<std::int32_t> numbers;
  PracticePlanRecord r;
  for (int rc = KDB_FirstRec(plans, kPlanNumberKey, r.data()); rc == kKdbOk;
       rc = KDB_NextRec(plans, kPlanNumberKey, r.data()))
    numbers.insert(r.planNumber());
  EXPECT_EQ(numbers.size(), 4u + kChildren * kEach);  // the fixture's 4 plans and every child's
  EXPECT_EQ(*numbers.rbegin(), static_cast<std::int32_t>(numbers.size()));
}
#endif

}  // namespace
}  // namespace halv::practice
