// halvdb rebuild and check on damaged databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "halvdb_run.h"
#include "store/plan/records.h"

namespace halv::test {
namespace {

using namespace plan;

// Runs halvdb's rebuild and check on a small database and compares exit codes and output lines.
// SetUp inserts two employers and one modifier; where a test needs damage, it patches, overwrites
// or removes files directly, then lets the command report or repair them. ResultLines drops the
// progress lines of a rebuild, so that one outcome per set is left to compare. The names below
// stand in the order in which rebuild --all and a bare check print them.
const std::vector<std::string> kElevenSets = {"halve", "halvc",   "halvf",   "halv1",
                                              "halv2", "mcplan",  "mcpcode", "mcada",
                                              "mcmod", "mcadmin", "mcfee"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that are not stage texts.
std::vector<std::string> ResultLines(const std::string& out) {
  std::vector<std::string> results;
  for (const std::string& line : Lines(out)) {
    if (line.find(": Rebuilding ") == std::string::npos) results.push_back(line);
  }
  return results;
}

// Overwrites bytes of a file in place.
void Patch(const std::string& path, std::size_t offset, std::string_view bytes) {
  // Opening for both reading and writing keeps the bytes around the patch; output mode alone would
  // truncate the file. The file must already exist, and the ASSERT below leaves only this helper,
  // not the calling test.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open()) << path;
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class MaintenanceTest : public HalvdbTest {
 protected:
  void SetUp() override {
    createDatabase();
    EmployerRecord a, b;
    a.setHalvicPlanNumber("P000001");
    a.setEmployerName("FIRST");
    b.setHalvicPlanNumber("P000002");
    b.setEmployerName("SECOND");
    // The insertion order matters: P000002 becomes record 1, counted from 0, which a later test
    // overwrites and expects at position 572.
    insert("halve", {a, b});
    ModifierRecord m;
    m.setModifier("AB");
    m.setDescription("BOTH");
    insert("mcmod", {m});
  }
  // Record positions: the first record stands at length x floor((length + 127) / length).
  static std::size_t RecordAt(std::size_t length, std::size_t i) {
    // The division rounds 128 / length up, so the first record starts at the first multiple of its
    // length that is at least 128. For the 14-byte modifier that is 14 x 10 = 140; for the
    // 286-byte employer it is 286, which puts record 1 at 572.
    return length * ((length + 127) / length) + i * length;
  }
};

TEST_F(MaintenanceTest, RebuildAllGoesThroughTheElevenSetsInTheUpdatersOrder) {
  HalvdbResult r = runOnDb({"rebuild", "--all"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& set : kElevenSets) expected.push_back(set + ": rebuilt");
  EXPECT_EQ(ResultLines(r.out), expected) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  // The stage lines of a set come before its result: the data file first, then the main index,
  // then the additional ones by number.
  const std::vector<std::string> halve_stages(lines.begin(), lines.begin() + 5);
  EXPECT_EQ(halve_stages,
            (std::vector<std::string>{
                "halve: Rebuilding data file.", "halve: Rebuilding index file.",
                "halve: Rebuilding additional index #1.", "halve: Rebuilding additional index #2.",
                "halve: Rebuilding additional index #3."}));
  // A bare check does list datalok, but rebuild --all leaves it out.
  EXPECT_EQ(r.out.find("datalok"), std::string::npos);
}

TEST_F(MaintenanceTest, DamagedIndexIsFoundByCheckAndRepairedByRebuild) {
  // The rebuild in the first round restores the index, so the second round starts from a working
  // database again.
  for (const char* damage : {"garbage", "missing"}) {
    SCOPED_TRACE(damage);
    const std::string idx = db + "/halve.idx";
    if (std::string(damage) == "missing") {
      std::filesystem::remove(idx);
    } else {
      writeFile(idx, std::string(4096, 'x'));
    }
    HalvdbResult r = runOnDb({"check", "halve"});
    EXPECT_EQ(r.exit_code, 1);
    // Without this, empty output would pass the loop below without a single comparison.
    ASSERT_FALSE(r.out.empty());
    for (const std::string& line : Lines(r.out)) {
      EXPECT_EQ(line.rfind("halve: ", 0), 0u) << line;
      EXPECT_NE(line, "halve: ok");
    }

    r = runOnDb({"rebuild", "halve"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(ResultLines(r.out), std::vector<std::string>{"halve: rebuilt"});
    r = runOnDb({"check", "halve"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "halve: ok\n");
    // A lookup by plan number has to work after the repair too, not only the check.
    r = runOnDb({"plan", "P000002", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

TEST_F(MaintenanceTest, RebuildReportsRejectedKeysAndFailures) {
  // The second employer gets the first one's plan number behind the engine's back.
  Patch(db + "/halve.dat", RecordAt(EmployerRecord::kLength, 1), "P000001");
  std::filesystem::remove(db + "/mcfee.dat");

  // One set has a duplicate key, one has no data file and one is intact: the command goes on after
  // each failure, and exit code 1 covers the whole run.
  HalvdbResult r = runOnDb({"rebuild", "halve", "mcfee", "mcmod"});
  EXPECT_EQ(r.exit_code, 1);
  std::vector<std::string> results = ResultLines(r.out);
  ASSERT_EQ(results.size(), 3u) << r.out;
  const std::string rejected = "halve: 652, rejected keys listed in ";
  ASSERT_EQ(results[0].rfind(rejected, 0), 0u) << results[0];
  // The rest of the line is the path of the listing, which is opened below.
  const std::string listing = results[0].substr(rejected.size());
  EXPECT_EQ(listing.rfind(world.dir.path() + "/", 0), 0u) << listing;  // under TMPDIR
  EXPECT_NE(readFile(listing).find("key value rejected for recpos="), std::string::npos);
  EXPECT_EQ(results[1], "mcfee: error 12");
  EXPECT_EQ(results[2], "mcmod: rebuilt");
  // The rejected record stays in the data file without its plan-number key, and the check
  // says so (by its position, 572 = the second record).
  r = runOnDb({"check", "halve", "mcmod"});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_EQ(Lines(r.out).size(), 2u) << r.out;
  EXPECT_NE(Lines(r.out)[0].find("record 572 has no key"), std::string::npos) << r.out;
  EXPECT_EQ(Lines(r.out)[1], "mcmod: ok");
}

TEST_F(MaintenanceTest, CheckNamesTheEngineCheckAtADamagedNode) {
  // The first index's root node (member header bytes 84-87) gets a member number of 9.
  const std::string idx = db + "/halve.idx";
  const std::string bytes = readFile(idx);
  ASSERT_GT(bytes.size(), 88u);
  std::uint32_t root = 0;
  // The position is stored low byte first, so the loop runs from byte 87 down to 84: bytes 00 04
  // 00 00 give 1024. The cast to an unsigned byte keeps values from 0x80 up from being
  // sign-extended over the other bits.
  for (int i = 3; i >= 0; --i) root = root << 8 | static_cast<std::uint8_t>(bytes[84 + i]);
  ASSERT_NE(root, 0u);
  Patch(idx, root + 16, "\x09");

  HalvdbResult r = runOnDb({"check", "halve"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string expected =
      "halve: " + idx +
      " index 1: the engine's forward walk stops: Invalid node control field... "
      "(bad node header (member, leaf flag, count or free mark) on the way to the "
      "first or last key: " +
      idx + ", node " + std::to_string(root) + ", during first-key search)";
  const std::vector<std::string> lines = Lines(r.out);
  // Other problem lines may accompany this one, so it is searched for instead of being compared
  // with the whole output.
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << r.out;
}

TEST_F(MaintenanceTest, CheckListsEverySetAndThePlantedProblem) {
  HalvdbResult r = runOnDb({"check"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::string all_ok;
  for (const std::string& set : kElevenSets) all_ok += set + ": ok\n";
  EXPECT_EQ(r.out, all_ok + "datalok: ok\n");

  // The modifier's key bytes change in the data file; its index entry no longer fits.
  Patch(db + "/mcmod.dat", RecordAt(14, 0), "ZZ");
  r = runOnDb({"check"});
  EXPECT_EQ(r.exit_code, 1);
  std::vector<std::string> problems;
  // Damage in one set must not spill over: each line outside mcmod has to end in ok.
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("mcmod: ", 0) == 0)
      problems.push_back(line);
    else
      EXPECT_EQ(line.substr(line.size() - 4), ": ok") << line;
  }
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0], "mcmod: ok");
  // The exit code reflects only the sets named, so the damaged mcmod does not count here.
  EXPECT_EQ(runOnDb({"check", "mcada", "datalok"}).exit_code, 0);
  EXPECT_EQ(runOnDb({"check", "mcmod"}).exit_code, 1);
}

}  // namespace
}  // namespace halv::test
