// Shared fixture for record-engine tests: a started engine in a temporary folder (the status
// log lands there too) and a few file-set definitions shaped like the plan database's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/isam.h"
#include "testsupport.h"

namespace halv::test {

// Employer-like set: records of kEmployerSetRecordLength bytes (the plan database's employer
// length), number (0,7,0) unique, name (7,30,2) with duplicates, carrier (130,6,2) and
// policy (218,10,2) with duplicates.
inline constexpr std::uint16_t kEmployerSetRecordLength = 286;
struct EmployerSet {
  store::IndexDefinition idx[4];
  store::FileSetDefinition def;
  EmployerSet(const std::string& path, int number = 1, std::uint16_t mode = store::kModeShared);
  static std::vector<std::uint8_t> record(const std::string& plan, const std::string& name,
                                          const std::string& carrier = "CARR01",
                                          const std::string& policy = "POL");
  int keyNumber() const { return def.data_file_number + 1; }
  int nameKey() const { return def.data_file_number + 2; }
};

// Small set: 48-byte records, one unique index on (0,7,0).
struct NotesSet {
  store::IndexDefinition idx[1];
  store::FileSetDefinition def;
  NotesSet(const std::string& path, int number = 11, std::uint16_t mode = store::kModeShared);
  static std::vector<std::uint8_t> record(const std::string& key, char fill = 'x');
};

// A set without indexes, like the lock file.
struct PlainSet {
  store::FileSetDefinition def;
  PlainSet(const std::string& path, int number, std::uint16_t record_length, std::uint16_t mode);
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string& name) const { return dir_.file(name); }
  // Creates and closes a set so that tests start from files on disk.
  void create(store::FileSetDefinition& def);
  // Opens the set, inserts employers `first` to `first + n - 1` (plan number "%07d" of the
  // count, name "EMPLOYER " and the count modulo 300) and closes it.
  void fillEmployers(EmployerSet& set, int n, int first = 0);
  std::string statusLog() const;

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
};

// The seven-digit plan number of a count ("0000042").
std::string planNumber(int i);

// Space-padded fixed-width text.
std::string pad(const std::string& s, std::size_t width);

}  // namespace halv::test
