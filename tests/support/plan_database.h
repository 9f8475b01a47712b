// The plan database in tests: the twelve empty file sets made by the plan store's own
// CreatePlanDatabase, records put in and read back through the engine, and a fixture with
// such a database in a temporary folder and the engine started on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/plan/filesets.h"
#include "testsupport.h"

namespace halv::test {

// The twelve file sets of a new, empty database in `folder` (which exists), with the engine
// started for the purpose and shut down again; the definitions are reset afterwards. Use it
// while this process has no engine running.
::testing::AssertionResult CreateEmptyPlanDatabase(const std::string& folder);

// The next three open the file set for the purpose and close it again; the engine runs and
// the file names point at the database. A set that does not open fails the test.

// Adds one record (the set's record length) to a set.
::testing::AssertionResult InsertPlanRecord(std::string_view set, const char* record);

template <class Record>
::testing::AssertionResult InsertPlanRecords(std::string_view set,
                                             const std::vector<Record>& records) {
  for (const Record& r : records) {
    if (auto result = InsertPlanRecord(set, r.data()); !result) return result;
  }
  return ::testing::AssertionSuccess();
}

// The live records of a set; -1 when it cannot be opened.
long CountPlanRecords(std::string_view set);

// Reads the record whose key `key` equals `value` into `record`; false when there is none.
bool FindPlanRecordInto(std::string_view set, int key, std::string_view value, char* record,
                        std::size_t length);

template <class Record>
std::optional<Record> FindPlanRecord(std::string_view set, int key, std::string_view value) {
  Record r;
  if (!FindPlanRecordInto(set, key, value, r.data(), Record::kLength)) return std::nullopt;
  return r;
}

// Walks the records whose key `key` begins with the first `significant` characters of
// `value` (converted as a search converts it) in key order: `each` after every record read
// into `record`.
void WalkPlanPrefix(std::string_view set, int key, std::string_view value, int significant,
                    char* record, const std::function<void()>& each);

// Those records, in key order.
template <class Record>
std::vector<Record> PlanRecordsWithPrefix(std::string_view set, int key, std::string_view value,
                                          int significant) {
  std::vector<Record> records;
  Record r;
  WalkPlanPrefix(set, key, value, significant, r.data(), [&] { records.push_back(r); });
  return records;
}

// Spoils the node-layout mark in the header of an index file, as an index written by another
// engine has it: its set then refuses to open (14) until it is rebuilt.
::testing::AssertionResult MarkIndexForeign(const std::string& index_path);

// A plan database of twelve empty sets in a temporary folder (also the current folder, so
// the engine's status log lands there), the file names pointing at it and the engine
// started, for the whole test. No lock file is held.
class PlanDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  template <class Record>
  void insert(std::string_view set, const std::vector<Record>& records) {
    ASSERT_TRUE(InsertPlanRecords(set, records));
  }
  template <class Record>
  std::optional<Record> find(std::string_view set, int key, std::string_view value) {
    return FindPlanRecord<Record>(set, key, value);
  }
  long count(std::string_view set) { return CountPlanRecords(set); }

  // Every set closed again.
  static void expectAllClosed();
  // Every set closed and sound according to the integrity check.
  static void expectAllSound();

  TempDir dir;
  ScopedCwd cwd{dir.path()};
};

}  // namespace halv::test
