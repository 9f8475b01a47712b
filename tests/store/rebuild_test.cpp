// Rebuild of a file set from its data file, and recovery after a writer was killed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#include <csignal>
#include <random>
#include <set>

#include "platform/fault_injection.h"
#include "platform/file.h"
#include "store/check.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store_fixture.h"

namespace halv::test {
namespace {
using namespace halv::store;

struct Event {
  long counter;
  int code;
  std::string text;
};

void record(long counter, int code, const char* text, void* ctx) {
  static_cast<std::vector<Event>*>(ctx)->push_back({counter, code, text ? text : ""});
}

class RebuildTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetRebuildProgress(&record, 1, &events_);
  }
  void TearDown() override {
    SetRebuildProgress(nullptr, 1);
    EngineTest::TearDown();
  }
  void expectSound(const FileSetDefinition& def) {
    CheckResult c = CheckFileSet(def);
    for (const auto& p : c.problems) ADD_FAILURE() << p;
  }
  void append(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::string all = readFile(file);
    all.append(bytes.begin(), bytes.end());
    writeFile(file, all);
  }
  // A record behind the last one, inside the logical end (the header's count left alone).
  void appendRecord(const std::string& file, const std::vector<std::uint8_t>& record) {
    append(file, record);
    std::string all = readFile(file);
    fmt::putU32(reinterpret_cast<std::uint8_t*>(all.data()) + fmt::kLogicalEnd,
                static_cast<std::uint32_t>(all.size() - 1));
    writeFile(file, all);
  }
  std::vector<Event> events_;
};

TEST_F(RebuildTest, PartlyWrittenLastRecordIsCut) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 10);
  append(path("halve.dat"), std::vector<std::uint8_t>(100, 'P'));
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  EXPECT_EQ(readFile(path("halve.dat")).size(), 286u * 11);
  expectSound(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  EXPECT_EQ(ActiveRecordCount(1), 10);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  EXPECT_EQ(FindEqual(2, "0000009", buf.data()), 0);
  EXPECT_EQ(set.def.assigned_number, 1);
}

TEST_F(RebuildTest, SecondRecordWithSamePlanNumberIsRejectedFromThatIndexOnly) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 3);
  // Another engine left two employers with one plan number: the second sits at the end.
  auto twin = EmployerSet::record("0000001", "TWIN EMPLOYER");
  appendRecord(path("halve.dat"), twin);
  EXPECT_EQ(RebuildFileSet(set.def), kRebuildRejected);

  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  ASSERT_EQ(FindEqual(2, "0000001", buf.data()), 0);
  EXPECT_EQ(CurrentRecordPosition(1), 572u);  // the first in physical order
  std::uint8_t name[34] = {};
  std::memcpy(name, "TWIN", 4);
  ASSERT_EQ(SelectPrefixSet(0), 0);
  ASSERT_EQ(FirstInPrefixSet(3, name, buf.data(), 4), 0);
  EXPECT_EQ(CurrentRecordPosition(1), 286u * 4);
  int physical = 0;
  for (int rc = FindFirst(1, buf.data()); rc == 0; rc = FindNext(1, buf.data())) ++physical;
  EXPECT_EQ(physical, 4);
  ASSERT_EQ(CloseFileSet(set.def), 0);

  // Three log entries: the count, the data file, the listing; the listing in its format.
  std::string log = statusLog();
  EXPECT_NE(log.find("\t1 duplicate key(s) and/or bad serial number(s) rejected...\n"),
            std::string::npos);
  EXPECT_NE(log.find("\t" + path("halve.dat") + "\n"), std::string::npos);
  auto at = log.rfind('\t');
  std::string listing_name = log.substr(at + 1, log.size() - at - 2);
  std::string listing = readFile(listing_name);
  std::remove(listing_name.c_str());
  std::string expected = "\nDuplicate key(s) found for " + path("halve.dat") +
                         ", keyno=2:\n"
                         "key value rejected for recpos=1144 (478x)\n"
                         "\t30 30 30 30 30 30 31    0000001\n"
                         "\n"
                         "\nkeyno=2: 1 entries rejected (duplicates).";
  EXPECT_EQ(listing, expected);
}

TEST_F(RebuildTest, MissingIndexFileIsCreated) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 500);
  std::remove(path("halve.idx").c_str());
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  expectSound(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  for (int key = 2; key <= 5; ++key) {
    int n = 0;
    for (int rc = FindFirst(key, buf.data()); rc == 0; rc = FindNext(key, buf.data())) ++n;
    EXPECT_EQ(n, 500) << key;
  }
}

TEST_F(RebuildTest, MissingDataFileLeavesIndexAlone) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 5);
  std::string idx_before = readFile(path("halve.idx"));
  std::remove(path("halve.dat").c_str());
  EXPECT_EQ(RebuildFileSet(set.def), kCannotOpen);
  EXPECT_EQ(readFile(path("halve.idx")), idx_before);
}

TEST_F(RebuildTest, AllZeroNameGetsNoEntryAndNoRejection) {
  EmployerSet set(path("halve"));
  create(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  for (const char* plan : {"0000001", "0000002"}) {
    auto r = EmployerSet::record(plan, "");
    std::memset(r.data() + 7, 0, 30);
    ASSERT_EQ(InsertRecord(1, r.data()), 0);
  }
  ASSERT_EQ(CloseFileSet(set.def), 0);
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  EXPECT_EQ(FindFirst(3, buf.data()), kNoRecord);
  EXPECT_EQ(FindEqual(2, "0000002", buf.data()), 0);
}

TEST_F(RebuildTest, ChainCountFlagAndExtentAreRepaired) {
  NotesSet set(path("notes"));
  create(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  for (const char* k : {"A", "B", "C", "D", "E"}) {
    auto r = NotesSet::record(k);
    ASSERT_EQ(InsertRecord(11, r.data()), 0);
  }
  std::vector<std::uint8_t> buf(48);
  // Delete D then B: the live chain runs D <- B (head B).
  for (const char* k : {"D      ", "B      "}) {
    ASSERT_EQ(FindEqual(12, k, buf.data()), 0);
    ASSERT_EQ(DeleteCurrent(11), 0);
  }
  ASSERT_EQ(CloseFileSet(set.def), 0);
  // Spoil header fields the rebuild derives: count, chain head, flag, extent.
  {
    std::unique_ptr<platform::File> f;
    ASSERT_EQ(platform::File::open(path("notes.dat"), platform::Create::OpenExisting,
                                   platform::Share::Exclusive, f),
              platform::FileStatus::Ok);
    std::uint8_t junk[4] = {9, 9, 0, 0};
    f->write(fmt::kActiveCount, junk, 4);
    f->write(fmt::kDeletedHead, junk, 4);
    std::uint8_t flag = 0xFF;
    f->write(fmt::kUpdateFlag, &flag, 1);
    f->write(fmt::kExtent, junk, 2);
  }
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  std::string dat = readFile(path("notes.dat"));
  const auto* h = reinterpret_cast<const std::uint8_t*>(dat.data());
  EXPECT_EQ(fmt::getU32(h + fmt::kActiveCount), 3u);
  EXPECT_EQ(h[fmt::kUpdateFlag], 0);
  EXPECT_EQ(fmt::getU16(h + fmt::kExtent), 128);
  // Rebuilt from the last deleted record in the file towards the first: D (288) -> B (192).
  EXPECT_EQ(fmt::getU32(h + fmt::kDeletedHead), 288u);
  EXPECT_EQ(fmt::getU32(h + 288 + 1), 192u);
  EXPECT_EQ(fmt::getU32(h + 192 + 1), 0u);
  expectSound(set.def);
}

TEST_F(RebuildTest, RecordLengthMismatchLeavesSetUntouched) {
  NotesSet set(path("notes"));
  create(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  auto r = NotesSet::record("A");
  ASSERT_EQ(InsertRecord(11, r.data()), 0);
  ASSERT_EQ(CloseFileSet(set.def), 0);
  std::string dat = readFile(path("notes.dat")), idx = readFile(path("notes.idx"));
  NotesSet other(path("notes"));
  other.def.record_length = 50;
  EXPECT_EQ(RebuildFileSet(other.def), kRecordLengthMismatch);
  EXPECT_EQ(readFile(path("notes.dat")), dat);
  EXPECT_EQ(readFile(path("notes.idx")), idx);
  EXPECT_NE(statusLog().find("record length 48, definition 50"), std::string::npos);
}

// A header that says the file is a container file: neither open nor rebuild take it for an
// ordinary data file, and the rebuild reports success on nothing it did not do.
TEST_F(RebuildTest, ContainerFileHeaderLeavesSetUntouched) {
  NotesSet set(path("notes"));
  create(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  ASSERT_EQ(InsertRecord(11, NotesSet::record("A").data()), 0);
  ASSERT_EQ(CloseFileSet(set.def), 0);
  std::string dat = readFile(path("notes.dat"));
  dat[fmt::kContainer] = 3;
  writeFile(path("notes.dat"), dat);
  const std::string idx = readFile(path("notes.idx"));
  EXPECT_EQ(OpenFileSet(set.def), kWrongFileKind);
  EXPECT_EQ(RebuildFileSet(set.def), kWrongFileKind);
  EXPECT_EQ(readFile(path("notes.dat")), dat);
  EXPECT_EQ(readFile(path("notes.idx")), idx);
}

TEST_F(RebuildTest, ProgressEventsAndStageTexts) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 7);
  events_.clear();
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  std::vector<std::string> stages;
  int scanned = 0, loaded = 0;
  long last = 0;
  for (const auto& e : events_) {
    if (e.code == 109) stages.push_back(e.text);
    if (e.code == 100) ++scanned;
    if (e.code == 105) ++loaded;
    if (e.code != 109) {
      EXPECT_EQ(e.counter, ++last);
    }
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"Rebuilding data file.", "Rebuilding index file.",
                                              "Rebuilding additional index #1.",
                                              "Rebuilding additional index #2.",
                                              "Rebuilding additional index #3."}));
  EXPECT_EQ(scanned, 7);
  EXPECT_EQ(loaded, 28);
  // A step of 5 reports every fifth event of each kind; the counter still counts all.
  events_.clear();
  SetRebuildProgress(&record, 5, &events_);
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  int reports = 0;
  for (const auto& e : events_)
    if (e.code != 109) ++reports;
  EXPECT_EQ(reports, 1 + 5);  // every fifth of 7 scanned records and of 28 loaded keys
}

TEST_F(RebuildTest, ForeignIndexFileBecomesOurs) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 50);
  std::string idx = readFile(path("halve.idx"));
  std::memset(idx.data() + fmt::kMark, 0, 4);
  writeFile(path("halve.idx"), idx);
  EXPECT_EQ(OpenFileSet(set.def), kNotClosedProperly);
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  EXPECT_EQ(ActiveRecordCount(1), 50);
}

// Files of the existing databases grow in extent steps: the space behind the logical end is
// slack, zeros or leftovers, and never records.
TEST_F(RebuildTest, SlackAfterTheLogicalEndIsNoData) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> slack;
  } cases[] = {
      {"zeros of two extents", std::vector<std::uint8_t>(512, 0)},
      {"a whole record left over", EmployerSet::record("0000099", "LEFT OVER")},
      {"deleted marks", std::vector<std::uint8_t>(kEmployerSetRecordLength * 2, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmployerSet set(path("slack"));
    create(set.def);
    fillEmployers(set, 10);
    std::uint64_t sound_size = readFile(path("slack.dat")).size();
    append(path("slack.dat"), c.slack);
    ASSERT_EQ(RebuildFileSet(set.def), 0);
    EXPECT_EQ(readFile(path("slack.dat")).size(), sound_size);
    CheckResult check = CheckFileSet(set.def);
    EXPECT_TRUE(check.sound());
    EXPECT_EQ(check.live_records, 10);
    ASSERT_EQ(OpenFileSet(set.def), 0);
    EXPECT_EQ(ActiveRecordCount(1), 10);
    std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
    EXPECT_EQ(FindEqual(2, "0000099", buf.data()), kNoRecord);
    ASSERT_EQ(CloseFileSet(set.def), 0);
    std::remove(path("slack.dat").c_str());
    std::remove(path("slack.idx").c_str());
  }
}

// A header whose logical end lies before the first record names no end at all: the rebuild
// keeps every whole record the file holds rather than none.
TEST_F(RebuildTest, LogicalEndBeforeTheFirstRecordKeepsEveryRecord) {
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 10);
  std::string dat = readFile(path("halve.dat"));
  fmt::putU32(reinterpret_cast<std::uint8_t*>(dat.data()) + fmt::kLogicalEnd, 3);
  writeFile(path("halve.dat"), dat);
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  expectSound(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  EXPECT_EQ(ActiveRecordCount(1), 10);
}

// A rebuild that stops anywhere (here: the system refuses one of its calls, each in turn)
// leaves a set that refuses to open until a rebuild finishes; that one brings back every
// record.
TEST_F(RebuildTest, StoppedRebuildLeavesASetThatAsksForARebuild) {
  ShutISAM();
  ASSERT_EQ(InitISAM(6, 50, 2), 0);  // small nodes: the load writes many batches of nodes
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 300);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  for (const char* plan : {"0000010", "0000020", "0000030"}) {
    ASSERT_EQ(FindEqual(2, plan, buf.data()), 0);
    ASSERT_EQ(DeleteCurrent(1), 0);
  }
  ASSERT_EQ(CloseFileSet(set.def), 0);
  append(path("halve.dat"), std::vector<std::uint8_t>(256, 0));  // slack, to be cut
  const std::string dat = readFile(path("halve.dat")), idx = readFile(path("halve.idx"));
  int tried = 0;
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    writeFile(path("halve.dat"), dat);
    writeFile(path("halve.idx"), idx);
    int rc;
    {
      platform::faults::ScopedPlan plan({platform::faults::kAllCalls, n});
      rc = RebuildFileSet(set.def);
      if (!platform::faults::Fired()) {
        EXPECT_EQ(rc, 0);
        break;
      }
    }
    ++tried;
    EXPECT_NE(rc, 0);
    // Only a rebuild that failed before it changed anything leaves a set that opens.
    int opened = OpenFileSet(set.def);
    if (opened == 0) {
      CloseFileSet(set.def);
      EXPECT_EQ(readFile(path("halve.dat")), dat);
    } else {
      EXPECT_EQ(opened, kNotClosedProperly);
    }
    ASSERT_EQ(RebuildFileSet(set.def), 0);
    expectSound(set.def);
    ASSERT_EQ(OpenFileSet(set.def), 0);
    EXPECT_EQ(ActiveRecordCount(1), 297);
    for (int i = 0; i < 300; i += 7)
      EXPECT_EQ(FindEqual(2, planNumber(i).c_str(), buf.data()),
                i % 10 == 0 && i >= 10 && i <= 30 ? kNoRecord : 0)
          << i;
    ASSERT_EQ(CloseFileSet(set.def), 0);
  }
  EXPECT_GT(tried, 10);
}

// Bulk-loaded trees take later inserts and deletes like any other (small nodes: deep trees).
TEST_F(RebuildTest, RebuiltTreesKeepWorking) {
  ShutISAM();
  ASSERT_EQ(InitISAM(6, 50, 2), 0);
  EmployerSet set(path("halve"));
  create(set.def);
  fillEmployers(set, 2000);
  ASSERT_EQ(RebuildFileSet(set.def), 0);
  expectSound(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  std::mt19937 rng(5);
  for (int i = 0; i < 1500; ++i) {
    char plan[8];
    std::snprintf(plan, sizeof plan, "%07u", static_cast<unsigned>(rng() % 4000));
    if (FindEqual(2, plan, buf.data()) == 0) {
      ASSERT_EQ(DeleteCurrent(1), 0);
    } else {
      auto r = EmployerSet::record(plan, "LATER " + std::to_string(i % 7));
      ASSERT_EQ(InsertRecord(1, r.data()), 0);
    }
  }
  ASSERT_EQ(CloseFileSet(set.def), 0);
  expectSound(set.def);
}

#ifndef _WIN32
// A writer killed at a random moment: the set refuses to open until it is rebuilt (or opens
// cleanly if the kill fell between operations), and the rebuild brings back every record
// whose insert had returned.
TEST_F(RebuildTest, RecoveryAfterKilledWriter) {
  std::mt19937 rng(11);
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    EmployerSet set(path("k" + std::to_string(round)));
    create(set.def);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    std::string name = set.def.file_name;
    unsigned seed = static_cast<unsigned>(rng());
    Child writer([&]() -> int {
      detail::AbandonEngineAfterFork();
      close(pipefd[0]);
      if (plan::InitPlanEngine() != 0) return 90;
      SetMarkUpdates(true);
      EmployerSet own(name);
      if (OpenFileSet(own.def) != 0) return 91;
      std::mt19937 r(seed);
      std::vector<std::uint8_t> b(kEmployerSetRecordLength);
      for (int i = 0;; ++i) {
        char plan[8];
        std::snprintf(plan, sizeof plan, "%07u", static_cast<unsigned>(r() % 5000));
        int what = static_cast<int>(r() % 4);
        if (what == 0 && FindEqual(2, plan, b.data()) == 0) {
          char msg[9] = {'D'};
          std::memcpy(msg + 1, plan, 7);
          msg[8] = '\n';
          if (write(pipefd[1], msg, 9) != 9) return 92;  // said before the delete starts
          if (DeleteCurrent(1) != 0) return 93;
        } else if (what == 1 && FindEqual(2, plan, b.data()) == 0) {
          b[200] = static_cast<std::uint8_t>('A' + i % 26);
          std::memcpy(b.data() + 7, (std::string("RENAMED ") + std::to_string(i % 50)).c_str(), 10);
          if (RewriteCurrent(1, b.data()) != 0) return 94;
        } else {
          auto rec = EmployerSet::record(plan, "EMP " + std::to_string(i % 100));
          int rc = InsertRecord(1, rec.data());
          if (rc == 0) {
            char msg[9] = {'I'};
            std::memcpy(msg + 1, plan, 7);
            msg[8] = '\n';
            if (write(pipefd[1], msg, 9) != 9) return 95;  // said after the insert returned
          } else if (rc != kDuplicateKey) {
            return 96;
          }
        }
      }
    });
    close(pipefd[1]);
    // Let it work a random while, then kill it without warning.
    platform::sleepMilliseconds(20 + static_cast<unsigned>(rng() % 200));
    writer.kill(SIGKILL);
    EXPECT_EQ(writer.wait(), 128 + SIGKILL);
    std::set<std::string> must, maybe_gone;
    std::string stream;
    char chunk[4096];
    for (ssize_t n; (n = read(pipefd[0], chunk, sizeof chunk)) > 0;)
      stream.append(chunk, static_cast<std::size_t>(n));
    close(pipefd[0]);
    for (std::size_t at = 0; at + 9 <= stream.size(); at += 9) {
      std::string plan = stream.substr(at + 1, 7);
      if (stream[at] == 'I') {
        must.insert(plan);
        maybe_gone.erase(plan);
      } else {
        must.erase(plan);
        maybe_gone.insert(plan);  // the delete may or may not have finished
      }
    }
    int rc = OpenFileSet(set.def);
    EXPECT_TRUE(rc == 0 || rc == kNotClosedProperly) << rc;
    if (rc == 0) {
      ASSERT_EQ(CloseFileSet(set.def), 0);
    }
    int rb = RebuildFileSet(set.def);
    EXPECT_TRUE(rb == 0) << rb;
    expectSound(set.def);
    ASSERT_EQ(OpenFileSet(set.def), 0);
    std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
    for (const auto& plan : must) EXPECT_EQ(FindEqual(2, plan.c_str(), buf.data()), 0) << plan;
    ASSERT_EQ(CloseFileSet(set.def), 0);
  }
}
#endif

}  // namespace
}  // namespace halv::test
