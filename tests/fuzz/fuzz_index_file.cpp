// An index file of any bytes beside a sound data file. The first byte chooses one of the
// plan database's eleven sets with indexes, the rest is its ".idx" file; the data file holds
// 60 records. The set is opened and read every way, changed, checked and rebuilt: nothing
// may crash or hang, no record of the data file may be lost through the damaged index,
// and the rebuilt set must be sound.
//
// The engine runs with 512-byte nodes here, so that a few records make trees of several
// levels and inputs stay small.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/check.h"
#include "store/isam.h"
#include "store/plan/filesets.h"

namespace {

using namespace halv;

constexpr int kRecords = 60;
constexpr int kNodeSectors = 4;

struct Templates {
  std::vector<std::size_t> sets;         // the sets with indexes
  std::vector<std::string> data, index;  // their sound files, per set number
};

const Templates& Setup() {
  static Templates t = [] {
    Templates out;
    fuzz::StartPlanDatabase(fuzz::Workspace() + "/db", kNodeSectors);
    auto& sets = plan::PlanFileSets();
    out.data.resize(sets.size());
    out.index.resize(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
      store::FileSetDefinition& def = sets[i];
      if (def.index_count == 0) continue;
      out.sets.push_back(i);
      fuzz::Require(store::OpenFileSet(def) == store::kOk, "open template set");
      for (int r = 0; r < kRecords; ++r)
        fuzz::Require(
            store::InsertRecord(def.data_file_number,
                                fuzz::PatternRecord(def.record_length, r).data()) == store::kOk,
            "template insert");
      store::CloseFileSet(def);
      fuzz::RequireSound(plan::PlanFileSetBareName(i), "the template was made");
      out.data[i] = fuzz::ReadBytes(std::string(def.file_name) + ".dat");
      out.index[i] = fuzz::ReadBytes(std::string(def.file_name) + ".idx");
    }
    return out;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Templates& t = Setup();
  if (size < 1) return 0;
  const std::size_t which = t.sets[data[0] % t.sets.size()];
  store::FileSetDefinition& def = plan::PlanFileSets()[which];
  const std::string name = def.file_name;
  fuzz::WriteBytes(name + ".dat", t.data[which]);
  fuzz::WriteBytes(name + ".idx",
                   std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  fuzz::ClearEngineLeftovers();

  // A walk cannot meet more keys than the index file can hold (a slot has at least 6 bytes).
  const long max_steps = static_cast<long>(size / 6) + kRecords + 4;
  // The records the data file must hold afterwards: a change that failed half-way (its
  // record written, its keys not) may or may not have happened.
  long low = kRecords, high = kRecords;
  if (store::OpenFileSet(def) == store::kOk) {
    fuzz::WalkOpenSet(def, max_steps);
    std::vector<std::uint8_t> rec(def.record_length);
    // A record found through the damaged index is deleted (whatever record it leads to),
    // and a new one added: both must leave the data file telling the truth.
    if (store::FindFirst(def.data_file_number + 1, rec.data()) == store::kOk) {
      const int rc = store::DeleteCurrent(def.data_file_number);
      --low;
      if (rc == store::kOk) --high;
    }
    std::vector<std::uint8_t> added = fuzz::PatternRecord(def.record_length, kRecords + 1);
    const int rc = store::InsertRecord(def.data_file_number, added.data());
    if (rc == store::kOk) ++low;
    if (rc != store::kDuplicateKey) ++high;
    store::CloseFileSet(def);
  }
  store::CheckFileSet(def);
  // The data file is sound whatever the index holds: the rebuild must succeed and keep every
  // record.
  long live = 0;
  const int rc = fuzz::RebuildAndRequireSound(def, max_steps, &live);
  fuzz::Require(rc == store::kOk,
                name + ": rebuild of a sound data file gave " + std::to_string(rc));
  fuzz::Require(live >= low && live <= high,
                name + ": " + std::to_string(live) + " records after the rebuild, expected " +
                    std::to_string(low) + " to " + std::to_string(high));
  return 0;
}

void halv::fuzz::WriteSeeds(const std::string& folder) {
  // The sound index file of every set, and one of a set whose records were all deleted.
  const Templates& t = Setup();
  for (std::size_t which : t.sets)
    WriteBytes(folder + "/sound-" + std::string(plan::PlanFileSetBareName(which)),
               std::string(1, static_cast<char>(which)) + t.index[which]);
  store::FileSetDefinition& def = plan::PlanFileSets()[t.sets[0]];
  Require(store::OpenFileSet(def) == store::kOk, "open for seeds");
  std::vector<std::uint8_t> rec(def.record_length);
  while (store::FindFirst(def.data_file_number + 1, rec.data()) == store::kOk)
    store::DeleteCurrent(def.data_file_number);
  store::CloseFileSet(def);
  WriteBytes(folder + "/emptied-" + std::string(plan::PlanFileSetBareName(t.sets[0])),
             std::string(1, static_cast<char>(t.sets[0])) +
                 ReadBytes(std::string(def.file_name) + ".idx"));
}
