/*
 * Describes small file sets for the engine tests and runs the engine around each test. The
 * constructors fill in a definition, and the record builders lay out bytes at the offsets its
 * index segments name, so the two must change together. The fixture's create and fill helpers
 * leave the set closed, so a test opens it itself before using it.
 */
#include "store_fixture.h"

#include "store/plan/database.h"

namespace halv::test {
using namespace halv::store;

// Gives exactly `width` bytes, which the copies in the record builders rely on: at width 3, "AB"
// gains one space and "ABCD" becomes "ABC".
std::string pad(const std::string& s, std::size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string planNumber(int i) {
  char plan[16];
  // 12 gives "0000012", so text order matches number order up to 9999999. An eighth digit would be
  // cut off in the record, turning 10000000 into "1000000".
  std::snprintf(plan, sizeof plan, "%07d", i);
  return plan;
}

static void setName(FileSetDefinition& def, const std::string& path) {
  // The path is copied into the definition, cut to fit if too long, and always ends in a zero
  // byte.
  std::snprintf(def.file_name, sizeof def.file_name, "%s", path.c_str());
}

EmployerSet::EmployerSet(const std::string& path, int number, std::uint16_t mode) {
  idx[0] = IndexDefinition{7, 0, 0, 1, 0, 1, nullptr, {{0, 7, 0}}};
  // Each segment matches a field written by record(): here offset 7, length 30. In this and the
  // next two the first number is the segment length plus four, as in 30 + 4 = 34.
  idx[1] = IndexDefinition{34, 0, 1, 1, 0, 1, nullptr, {{7, 30, 2}}};
  idx[2] = IndexDefinition{10, 0, 1, 1, 0, 1, nullptr, {{130, 6, 2}}};
  idx[3] = IndexDefinition{14, 0, 1, 1, 0, 1, nullptr, {{218, 10, 2}}};
  setName(def, path);
  def.data_file_number = static_cast<std::int16_t>(number);
  def.record_length = kEmployerSetRecordLength;
  def.data_extent = 256;
  def.data_mode = mode;
  def.index_count = 4;
  def.index_extent = 256;
  def.index_mode = mode;
  // The definition refers to this object's own array, so it must not be used after the set is
  // gone.
  def.indexes = idx;
}

std::vector<std::uint8_t> EmployerSet::record(const std::string& plan, const std::string& name,
                                              const std::string& carrier,
                                              const std::string& policy) {
  std::vector<std::uint8_t> r(kEmployerSetRecordLength, ' ');
  auto put = [&](std::size_t off, const std::string& s, std::size_t w) {
    std::string v = pad(s, w);
    std::memcpy(r.data() + off, v.data(), w);
  };
  put(0, plan, 7);
  put(7, name, 30);
  put(130, carrier, 6);
  put(218, policy, 10);
  return r;
}

NotesSet::NotesSet(const std::string& path, int number, std::uint16_t mode) {
  idx[0] = IndexDefinition{7, 0, 0, 1, 0, 1, nullptr, {{0, 7, 0}}};
  setName(def, path);
  def.data_file_number = static_cast<std::int16_t>(number);
  def.record_length = 48;
  def.data_extent = 128;
  def.data_mode = mode;
  def.index_count = 1;
  def.index_extent = 128;
  def.index_mode = mode;
  def.indexes = idx;
}

std::vector<std::uint8_t> NotesSet::record(const std::string& key, char fill) {
  // The fill covers all 48 bytes before the key overwrites the first 7, leaving 41 fill bytes.
  std::vector<std::uint8_t> r(48, static_cast<std::uint8_t>(fill));
  std::string k = pad(key, 7);
  std::memcpy(r.data(), k.data(), 7);
  return r;
}

PlainSet::PlainSet(const std::string& path, int number, std::uint16_t record_length,
                   std::uint16_t mode) {
  setName(def, path);
  def.data_file_number = static_cast<std::int16_t>(number);
  def.record_length = record_length;
  def.data_extent = 128;
  def.data_mode = mode;
}

void EngineTest::SetUp() {
  // The folder changes before the engine starts so that its status log lands where statusLog()
  // reads it.
  cwd_ = std::make_unique<ScopedCwd>(dir_.path());
  ASSERT_EQ(plan::InitPlanEngine(), 0);
}

void EngineTest::TearDown() {
  ShutISAM();
  cwd_.reset();
}

void EngineTest::create(FileSetDefinition& def) {
  // A failed assertion leaves only this helper; the calling test goes on unless it checks for
  // fatal failures.
  ASSERT_EQ(CreateFileSet(def), 0);
  ASSERT_EQ(CloseFileSet(def), 0);
}

std::string EngineTest::statusLog() const { return readFile(dir_.file("ISAMSTAT.LOG")); }

void EngineTest::fillEmployers(EmployerSet& set, int n, int first) {
  ASSERT_EQ(OpenFileSet(set.def), 0);
  for (int i = first; i < first + n; ++i) {
    // Names repeat every 300 records while plan numbers stay distinct: 1 and 301 both get
    // "EMPLOYER 1", so large fills put equal values in the name index.
    auto r = EmployerSet::record(planNumber(i), "EMPLOYER " + std::to_string(i % 300));
    ASSERT_EQ(InsertRecord(set.def.data_file_number, r.data()), 0);
  }
  ASSERT_EQ(CloseFileSet(set.def), 0);
}

}  // namespace halv::test
