// The record API on a real practice database: initialisation, sessions, files, searches,
// sets, changes, unique numbers, and damaged files.
#include "practice/kvrdb.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/file.h"
#include "practice/files.h"
#include "practice/numbers.h"
#include "practice_fixture.h"

namespace halv::practice {
namespace {

using test::HalvicKey;
using test::Int32Key;
using test::PaymentKey;
using test::PracticeTest;

// Drives the record API against real database files on disk. Work goes through nested handles: the
// database is initialised, a session started, a file opened in it and, where wanted, a record set
// begun on that file; closing an outer level makes the handles inside it useless. Searches fill
// the caller's record and fix the current record, from which stepping, rewriting and deleting go
// on. A failed open or set start gives 0, and the reason is then asked from the session. The last
// tests spoil closed files and read them again.
TEST(KdbInit, ResultsByLocation) {
  test::SettingsWorld world;
  test::ScopedCwd cwd(world.dir.path());
  const std::string empty = world.inHome("empty"), db = world.inHome("db");
  ::mkdir(empty.c_str(), 0700);
  test::writeFile(world.inHome("plain"), "not a folder");
  ASSERT_EQ(CreatePracticeDatabase(db), "");
  EXPECT_EQ(KDB_StartSession(1), 0);  // nothing initialised yet
  EXPECT_EQ(KDB_InitDataBase(nullptr), kInitNotFound);
  EXPECT_EQ(KDB_InitDataBase(""), kInitNotFound);
  EXPECT_EQ(KDB_InitDataBase(world.inHome("missing").c_str()), kInitNotFound);
  EXPECT_EQ(KDB_InitDataBase(empty.c_str()), kInitNotFound);
  EXPECT_EQ(KDB_InitDataBase(world.inHome("plain").c_str()), kInitNotFound);
  // A path this long is reported as a failure, not as a missing folder like the unusable locations
  // above.
  EXPECT_EQ(KDB_InitDataBase(("/" + std::string(300, 'x')).c_str()), kInitFailed);
  EXPECT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
  EXPECT_EQ(KDB_StartSession(2), 0);  // only kind 1
  const SessionHandle s = KDB_StartSession(1);
  ASSERT_NE(s, 0);
  // Another database while a session works on this one: refused.
  ASSERT_EQ(CreatePracticeDatabase(empty), "");
  // The folder now holds a proper database, so this refusal comes from the running session and not
  // from a missing database.
  EXPECT_EQ(KDB_InitDataBase(empty.c_str()), kInitFailed);
  // The same folder with a closing slash counts as the same database, so the running session does
  // not stand in the way.
  EXPECT_EQ(KDB_InitDataBase((db + "/").c_str()), kInitReady);
  KDB_CloseDataBase();
  EXPECT_EQ(KDB_GetLastResultNum(s), kKdbCannotOpen);  // the session went with the database
}

TEST_F(PracticeTest, CreateRefusesAnExistingDatabase) {
  // Success is an empty text, as the test above expects, so any failure has to come back as words.
  const std::string error = CreatePracticeDatabase(db);
  EXPECT_NE(error.find("already exist"), std::string::npos) << error;
}

TEST_F(PracticeTest, OpeningFiles) {
  const SessionHandle s = session();
  struct Case {
    int number;
    int result;
  };
  // Files of the practice system we do not build fail as a missing file does.
  for (const Case& c : {Case{6, kKdbCannotOpen}, Case{42, kKdbCannotOpen}, Case{0, kKdbCannotOpen},
                        Case{107, kKdbOk}, Case{1, kKdbOk}, Case{106, kKdbAlreadyOpen}}) {
    const FileHandle h = KDB_OpenFile(s, c.number);
    // The order of the cases matters: 106 is reported as already open because of an earlier open
    // in this session. That result still brings a usable handle, so callers must test the handle
    // and not compare the result with kKdbOk alone.
    EXPECT_EQ(h != 0, c.result != kKdbCannotOpen) << c.number;
    EXPECT_EQ(KDB_GetLastResultNum(s), c.result) << c.number;
    EXPECT_EQ(KDB_GetLastErrorNum(s), c.result) << c.number;
    EXPECT_EQ(KDB_GetLastFileNum(s), c.number);
  }
  // A file whose files are gone.
  platform::removeFile(db + "/kv0034.dat");
  // With its data file removed, the coverage file must fail to open rather than be created anew
  // and empty.
  EXPECT_EQ(KDB_OpenFile(s, kCoverageFile), 0u);
  EXPECT_EQ(KDB_GetLastErrorNum(s), kKdbCannotOpen);

  // An exclusive open keeps every other session out, and the other way round.
  const SessionHandle other = session();
  const FileHandle alone = KDB_OpenFileExclusive(s, kPlanFile);
  ASSERT_NE(alone, 0u);
  EXPECT_EQ(KDB_OpenFile(other, kPlanFile), 0u);
  EXPECT_EQ(KDB_GetLastErrorNum(other), kKdbCannotOpen);
  // Closing the exclusive handle is what lets the other session in. That session then keeps the
  // file open, so the second exclusive request from the first session is refused in turn.
  EXPECT_EQ(KDB_CloseFile(alone), kKdbOk);
  EXPECT_NE(open(other, kPlanFile), 0u);
  EXPECT_EQ(KDB_OpenFileExclusive(s, kPlanFile), 0u);

  // Handles that are not open.
  EXPECT_EQ(KDB_CloseFile(alone), kKdbNotOpen);
  // The error of a closed handle is still recorded in the session that had opened it.
  EXPECT_EQ(KDB_GetLastResultNum(s), kKdbNotOpen);
  unsigned char record[468];
  EXPECT_EQ(KDB_FirstRec(12345, kPlanNumberKey, record), kKdbNotOpen);
  // 0 is what a failed KDB_StartSet returns, so stepping on it has to answer with an error.
  EXPECT_EQ(KDB_NextRecInSet(0, record), kKdbNotOpen);
  // An unknown session has no stored result to report, so the answer is itself an error code.
  EXPECT_EQ(KDB_GetLastResultNum(999), kKdbCannotOpen);
}

TEST_F(PracticeTest, AccessModeExclusiveOpensFilesAlone) {
  const SessionHandle s = session(), other = session();
  EXPECT_EQ(KDB_SetAccessMode(s, 3), kKdbInvalidRequest);
  // The mode applies to later opens of this session: the open below asks for nothing special, yet
  // it shuts the other session out.
  EXPECT_EQ(KDB_SetAccessMode(s, kAccessExclusive), kKdbOk);
  ASSERT_NE(open(s, kEmployerFile), 0u);
  EXPECT_EQ(KDB_OpenFile(other, kEmployerFile), 0u);
}

TEST_F(PracticeTest, SearchesByEitherKeyOfThePlanFile) {
  const SessionHandle s = session();
  const FileHandle plans = open(s, kPlanFile);
  // addPlan hands back the plan number the database gave the record, so the numbers of two
  // successive plans differ by one.
  const std::int32_t a = addPlan(plans, "1000001", "Alder Mutual");
  const std::int32_t b = addPlan(plans, "1000002", "Birch Dental");
  addPlan(plans, "", "Entered By Hand");
  addPlan(plans, "1000001", "Copied Plan");  // an office may copy a plan: the number may repeat
  EXPECT_GT(a, 0);
  EXPECT_EQ(b, a + 1);

  PracticePlanRecord r;
  EXPECT_EQ(KDB_FindRec(plans, kPlanNumberKey, Int32Key(b).data(), r.data()), kKdbOk);
  EXPECT_EQ(r.carrierName(), "Birch Dental");
  EXPECT_EQ(KDB_FindRec(plans, kHalvicNumberKey, HalvicKey("1000001").data(), r.data()), kKdbOk);
  EXPECT_EQ(r.carrierName(), "Alder Mutual");  // the first of the two
  // Records with equal keys follow each other in the order they were added, so the copy comes
  // after the original.
  EXPECT_EQ(KDB_NextRec(plans, kHalvicNumberKey, r.data()), kKdbOk);
  EXPECT_EQ(r.carrierName(), "Copied Plan");
  // Plans without a Halvic number are not in key 275.
  EXPECT_EQ(KDB_FindRec(plans, kHalvicNumberKey, HalvicKey("").data(), r.data()), kKdbNotFound);
  EXPECT_EQ(KDB_FindRec(plans, kHalvicNumberKey, HalvicKey("1000003").data(), r.data()),
            kKdbNotFound);
  // After a failed search the session reports the number of the key that was used, not that of the
  // file.
  EXPECT_EQ(KDB_GetLastFileNum(s), kHalvicNumberKey);
  // 270 is no key of the plan file, which is told apart from a key value that is not found.
  EXPECT_EQ(KDB_FindRec(plans, 270, HalvicKey("x").data(), r.data()), kKdbBadKeyNumber);

  std::vector<std::string> order;
  // The usual walk: KDB_FirstRec finds the start, KDB_NextRec goes on along the same key, and any
  // result but kKdbOk ends it. By plan number the hand-entered plan appears too, although the
  // other key leaves it out.
  for (int rc = KDB_FirstRec(plans, kPlanNumberKey, r.data()); rc == kKdbOk;
       rc = KDB_NextRec(plans, kPlanNumberKey, r.data()))
    order.emplace_back(r.carrierName());
  EXPECT_EQ(order, (std::vector<std::string>{"Alder Mutual", "Birch Dental", "Entered By Hand",
                                             "Copied Plan"}));
}

TEST_F(PracticeTest, IntegerKeysSortAsNumbers) {
  const SessionHandle s = session();
  const FileHandle fees = open(s, kFeeFile);
  // The values are chosen to expose a comparison of raw bytes. In little-endian order 256 is 00 01
  // 00 00 and 1 is 01 00 00 00, so byte by byte 256 would come first. Schedules 2 and 10 would
  // likewise change places if compared as text.
  const std::vector<std::pair<std::int32_t, std::int16_t>> added = {
      {256, 1}, {1, 10}, {65536, 1}, {1, 2}, {255, 999}, {0, 3}, {2, 1}};
  for (auto [procedure, schedule] : added) {
    PracticeFeeRecord f;
    f.setProcedureNumber(procedure);
    f.setScheduleNumber(schedule);
    ASSERT_EQ(KDB_AddRec(fees, f.data()), kKdbOk);
  }
  std::vector<std::pair<std::int32_t, std::int16_t>> order;
  PracticeFeeRecord f;
  for (int rc = KDB_FirstRec(fees, kFeeKey, f.data()); rc == kKdbOk;
       rc = KDB_NextRec(fees, kFeeKey, f.data()))
    order.emplace_back(f.procedureNumber(), f.scheduleNumber());
  auto sorted = added;
  // Pairs compare by procedure first and schedule second, the order the key must have: (1, 2), (1,
  // 10), (2, 1) and so on.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);
  // The same key twice is refused, and offset 2 of a fee record is what the caller wrote.
  PracticeFeeRecord again;
  // Only the whole pair must be unique: procedure 1 went in twice above with different schedules,
  // while (256, 1) is already there.
  again.setProcedureNumber(256);
  again.setScheduleNumber(1);
  EXPECT_EQ(KDB_AddRec(fees, again.data()), kKdbDuplicateKey);
  EXPECT_EQ(again.procedureNumber(), 256);
}

TEST_F(PracticeTest, RecordSetsByPrefix) {
  const SessionHandle s = session();
  const FileHandle pay = open(s, kPaymentFile);
  // 263 is 256 + 7, so its lowest byte equals that of plan 7; a prefix compared on part of the
  // number would mix the two.
  for (std::int32_t plan : {7, 8, 263}) {
    for (const char* code : {"D0120", "D0150", "D1110", "D2140"}) {
      PracticePaymentRecord p;
      p.setPlanNumber(plan);
      p.setCode(code);
      p.setAmount(plan * 100);
      ASSERT_EQ(KDB_AddRec(pay, p.data()), kKdbOk);
    }
  }
  auto walk = [&](const std::vector<unsigned char>& prefix, int length) {
    std::vector<std::string> seen;
    PracticePaymentRecord p;
    // KDB_StartSet already reads the first match into p, so the loop stores a record before it
    // asks for the next. Calling KDB_NextRecInSet first would lose one.
    const SetHandle set = KDB_StartSet(pay, kPaymentKey, 0, prefix.data(), p.data(), length);
    for (int rc = set ? kKdbOk : KDB_GetLastResultNum(s); rc == kKdbOk;
         rc = KDB_NextRecInSet(set, p.data()))
      seen.push_back(std::to_string(p.planNumber()) + std::string(p.code()));
    // A set walked to its end and a prefix that matches nothing both leave kKdbNotFound in the
    // session.
    EXPECT_EQ(KDB_GetLastResultNum(s), set || seen.empty() ? kKdbNotFound : kKdbOk);
    return seen;
  };
  EXPECT_EQ(walk(Int32Key(8), 4),
            (std::vector<std::string>{"8D0120", "8D0150", "8D1110", "8D2140"}));
  // Length 7 is the 4 bytes of the plan number plus the 3 characters D01, so D0120 and D0150 match
  // and D1110 does not.
  EXPECT_EQ(walk(PaymentKey(263, "D01"), 7), (std::vector<std::string>{"263D0120", "263D0150"}));
  EXPECT_EQ(walk(Int32Key(9), 4), std::vector<std::string>{});
  // Two bytes end inside the 4-byte plan number, so the prefix is treated as empty and all 3 * 4 =
  // 12 payments come back, just as with length 0 below.
  EXPECT_EQ(walk(Int32Key(8), 2).size(), 12u);  // half a plan number counts for nothing
  EXPECT_EQ(walk(Int32Key(0), 0).size(), 12u);
  PracticePaymentRecord p;
  EXPECT_EQ(KDB_StartSet(pay, kPaymentKey, 1, Int32Key(8).data(), p.data(), 4), 0u);
  EXPECT_EQ(KDB_GetLastResultNum(s), kKdbInvalidRequest);
  EXPECT_EQ(KDB_StartSet(pay, kPaymentKey, 0, Int32Key(8).data(), p.data(), -1), 0u);
  // A set ends with its file.
  const SetHandle set = KDB_StartSet(pay, kPaymentKey, 0, Int32Key(7).data(), p.data(), 4);
  ASSERT_NE(set, 0u);
  KDB_CloseFile(pay);
  EXPECT_EQ(KDB_NextRecInSet(set, p.data()), kKdbNotOpen);
}

TEST_F(PracticeTest, RewriteAndDeleteTheCurrentRecord) {
  const SessionHandle s = session();
  const FileHandle cov = open(s, kCoverageFile);
  PracticeCoverageRecord c;
  // Opening a file selects no record; until a search has found one there is nothing to rewrite or
  // delete.
  EXPECT_EQ(KDB_WriteRec(cov, c.data()), kKdbNoCurrentRecord);
  EXPECT_EQ(KDB_DeleteCurRec(cov), kKdbNoCurrentRecord);
  // All three records share plan number 5, so this key accepts repeats and keeps them in the order
  // they were added.
  for (const char* name : {"One", "Two", "Three"}) {
    c.setPlanNumber(5);
    c.setName(name);
    ASSERT_EQ(KDB_AddRec(cov, c.data()), kKdbOk);
  }
  // Starting the set makes "One" the current record, and that is the one KDB_WriteRec replaces.
  // The rewrite keeps the position, so the next step reaches "Two".
  ASSERT_NE(KDB_StartSet(cov, kCoveragePlanKey, 0, Int32Key(5).data(), c.data(), 4), 0u);
  c.setPercent(80);
  EXPECT_EQ(KDB_WriteRec(cov, c.data()), kKdbOk);
  ASSERT_EQ(KDB_NextRec(cov, kCoveragePlanKey, c.data()), kKdbOk);
  EXPECT_EQ(c.name(), "Two");
  EXPECT_EQ(KDB_DeleteCurRec(cov), kKdbOk);
  ASSERT_EQ(KDB_NextRec(cov, kCoveragePlanKey, c.data()), kKdbOk);  // the one after the deleted
  EXPECT_EQ(c.name(), "Three");
  // Going back to the start shows that the 80 percent was stored in the first record.
  ASSERT_EQ(KDB_FirstRec(cov, kCoveragePlanKey, c.data()), kKdbOk);
  EXPECT_EQ(c.percent(), 80);
  // A record may not begin with the deleted mark.
  PracticeCoverageRecord bad;
  bad.bytes[0] = 0xFF;
  EXPECT_EQ(KDB_AddRec(cov, bad.data()), store::kInvalidRecord);
}

TEST_F(PracticeTest, UniqueNumbersAreNeverGivenTwice) {
  const SessionHandle s = session();
  const FileHandle plans = open(s, kPlanFile), employers = open(s, kEmployerFile);
  const std::int32_t first = addPlan(plans, "1"), second = addPlan(plans, "2"),
                     third = addPlan(plans, "3");
  EXPECT_EQ(std::vector<std::int32_t>({first, second, third}),
            std::vector<std::int32_t>({1, 2, 3}));
  PracticePlanRecord r;
  ASSERT_EQ(KDB_FindRec(plans, kPlanNumberKey, Int32Key(third).data(), r.data()), kKdbOk);
  ASSERT_EQ(KDB_DeleteCurRec(plans), kKdbOk);
  // The highest live number is 2 after the deletion, so counting up from the live records would
  // give 3 again; the 4 shows that numbers already given are remembered apart from them.
  EXPECT_EQ(addPlan(plans, "4"), 4);  // not 3 again
  // A number the caller puts at offset 2 does not count.
  r = test::PlanRecord("5");
  r.setPlanNumber(2);
  ASSERT_EQ(KDB_AddRec(plans, r.data()), kKdbOk);
  // The 2 set by the caller is replaced, and the number really given is written back into the
  // caller's record.
  EXPECT_EQ(r.planNumber(), 5);
  // Each numbered file counts on its own.
  PracticeEmployerRecord e;
  ASSERT_EQ(KDB_AddRec(employers, e.data()), kKdbOk);
  EXPECT_EQ(e.employerNumber(), 1);

  // Lost or damaged number file: the next number is still above every live one.
  platform::removeFile(db + "/" + kNumberFileName);
  // With the number file gone, the count resumes from the records themselves: the highest live
  // plan is 5, so 6 follows.
  EXPECT_EQ(addPlan(plans, "6"), 6);
  test::writeFile(db + "/" + kNumberFileName, "garbage, not ours");
  EXPECT_EQ(addPlan(plans, "7"), 7);
  std::int32_t next = 0;
  // Plans 1 to 7 have been given out, so asking for a number directly yields 8. The coverage file
  // is not a numbered file, and the same request for it is refused.
  EXPECT_EQ(NextRecordNumber(db, kPlanFile, 0, next), 0);
  EXPECT_EQ(next, 8);
  EXPECT_EQ(NextRecordNumber(db, kCoverageFile, 0, next), kKdbInvalidRequest);
}

TEST_F(PracticeTest, SessionsKeepTheirOwnPositions) {
  const SessionHandle a = session(), b = session();
  const FileHandle pa = open(a, kPlanFile), pb = open(b, kPlanFile);
  for (const char* id : {"1", "2", "3"}) addPlan(pa, id);
  PracticePlanRecord ra, rb;
  ASSERT_EQ(KDB_FirstRec(pa, kPlanNumberKey, ra.data()), kKdbOk);
  ASSERT_EQ(KDB_FirstRec(pb, kPlanNumberKey, rb.data()), kKdbOk);
  // Session b moves to record 2 before a does. With a shared position, a's step would land on
  // record 3 instead of 2.
  ASSERT_EQ(KDB_NextRec(pb, kPlanNumberKey, rb.data()), kKdbOk);
  ASSERT_EQ(KDB_NextRec(pa, kPlanNumberKey, ra.data()), kKdbOk);
  EXPECT_EQ(ra.planNumber(), 2);
  EXPECT_EQ(rb.planNumber(), 2);
  EXPECT_EQ(KDB_EndSession(b), kKdbOk);
  // Ending a session closes its file handles, while the other session's handle goes on from its
  // own place. Ending the same session twice is an error.
  EXPECT_EQ(KDB_NextRec(pb, kPlanNumberKey, rb.data()), kKdbNotOpen);
  EXPECT_EQ(KDB_EndSession(b), kKdbCannotOpen);
  EXPECT_EQ(KDB_NextRec(pa, kPlanNumberKey, ra.data()), kKdbOk);
}

// ---- damaged files ---------------------------------------------------------------------------

class DamagedPracticeFile : public PracticeTest {
 protected:
  // A database with a few plans, closed again so that its files can be spoilt.
  void SetUp() override {
    // The base fixture must run first, because it prepares the database that the plans go into.
    PracticeTest::SetUp();
    const SessionHandle s = session();
    const FileHandle plans = open(s, kPlanFile);
    for (int i = 0; i < 40; ++i) addPlan(plans, std::to_string(1000000 + i));
    // Closing first gives the tests finished files to spoil; initialising again lets readAll start
    // a session on them.
    KDB_CloseDataBase();
    ASSERT_EQ(KDB_InitDataBase(db.c_str()), kInitReady);
  }
  void spoil(const std::string& name, std::size_t offset, std::string_view bytes) {
    std::string content = test::readFile(db + "/" + name);
    // The bytes overwrite others of the same length, so the file keeps its size and all other
    // offsets stay valid. The check keeps the patch within the file.
    ASSERT_LE(offset + bytes.size(), content.size());
    content.replace(offset, bytes.size(), bytes);
    test::writeFile(db + "/" + name, content);
  }
  // Opens and reads the whole plan file: every step either works or reports an error.
  int readAll() {
    const SessionHandle s = session();
    const FileHandle plans = KDB_OpenFile(s, kPlanFile);
    if (!plans) return KDB_GetLastErrorNum(s);
    PracticePlanRecord r;
    int rc = KDB_FirstRec(plans, kPlanNumberKey, r.data());
    // A damaged index could lead round in a circle. The limit of 1000 steps, far above the 40
    // plans, makes sure the walk ends.
    for (int steps = 0; rc == kKdbOk && steps < 1000; ++steps)
      rc = KDB_NextRec(plans, kPlanNumberKey, r.data());
    // kKdbNotFound is the normal end of the walk. Only then is plan 1000020, one of those added in
    // SetUp, looked up by the second key, so an undamaged database gives kKdbOk and damage met
    // through either key shows in the result.
    if (rc == kKdbNotFound)
      rc = KDB_FindRec(plans, kHalvicNumberKey, HalvicKey("1000020").data(), r.data());
    KDB_EndSession(s);
    return rc;
  }
};

TEST_F(DamagedPracticeFile, ReportsErrorsAndNeverCrashes) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t offset;
    std::string bytes;
    int expected;  // -1: any error
  };
  const std::string garbage(64, '\x5A');
  for (const Case& c :
       {Case{"data header version", "kv0268.dat", 40, "\x80", store::kBadVersion},
        Case{"left open by a crash", "kv0268.dat", 56, "\xFF", store::kNotClosedProperly},
        Case{"index not in our layout", "kv0268.idx", 116, "XXXX", store::kNotClosedProperly},
        Case{"index nodes", "kv0268.idx", 4096 + 20, garbage, -1}}) {
    // Each case works on a whole copy: the file is saved before it is spoilt and put back
    // afterwards, so no damage carries over into the next case.
    const std::string saved = test::readFile(db + "/" + c.file);
    spoil(c.file, c.offset, c.bytes);
    const int rc = readAll();
    if (c.expected >= 0)
      EXPECT_EQ(rc, c.expected) << c.what;
    else
      EXPECT_NE(rc, kKdbOk) << c.what;
    test::writeFile(db + "/" + c.file, saved);
  }
  // A data file cut inside a record and an empty index file.
  test::writeFile(db + "/kv0268.dat", test::readFile(db + "/kv0268.dat").substr(0, 1000));
  EXPECT_NE(readAll(), -1);
  test::writeFile(db + "/kv0268.idx", "");
  // The data file is still the shortened one here, so both files are damaged at once, and some
  // error must be reported.
  EXPECT_NE(readAll(), kKdbOk);
}

}  // namespace
}  // namespace halv::practice
