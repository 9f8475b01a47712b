// A data file of any bytes. The first byte chooses one of the plan database's twelve sets,
// the rest is its ".dat" file; the ".idx" file beside it is a new, empty one. The set is
// opened and read every way, changed (a record added, one deleted), checked and rebuilt:
// nothing may crash or hang, and a set whose rebuild succeeded must open and be sound.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/check.h"
#include "store/isam.h"
#include "store/plan/filesets.h"

namespace {

using namespace halv;

// The index file of each set when new and empty, made once.
const std::vector<std::string>& EmptyIndexFiles() {
  static std::vector<std::string> files;
  if (!files.empty()) return files;
  fuzz::StartPlanDatabase(fuzz::Workspace() + "/db");
  for (auto& set : plan::PlanFileSets())
    files.push_back(set.index_count > 0 ? fuzz::ReadBytes(std::string(set.file_name) + ".idx")
                                        : "");
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string>& empty_index = EmptyIndexFiles();
  if (size < 1) return 0;
  const std::size_t which = data[0] % plan::kPlanFileSetCount;
  store::FileSetDefinition& def = plan::PlanFileSets()[which];
  const std::string name = def.file_name;
  fuzz::WriteBytes(name + ".dat",
                   std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (def.index_count > 0) fuzz::WriteBytes(name + ".idx", empty_index[which]);
  fuzz::ClearEngineLeftovers();

  // Each walk meets at most every record once, and an added one.
  const long max_steps = static_cast<long>(size / def.record_length) + 4;
  if (store::OpenFileSet(def) == store::kOk) {
    fuzz::WalkOpenSet(def, max_steps);
    std::vector<std::uint8_t> rec(def.record_length, 'Q');
    if (store::InsertRecord(def.data_file_number, rec.data()) == store::kOk)
      store::DeleteCurrent(def.data_file_number);
    if (store::FindFirst(def.data_file_number, rec.data()) == store::kOk)
      store::DeleteCurrent(def.data_file_number);
    store::CloseFileSet(def);
  }
  store::CheckFileSet(def);
  fuzz::RebuildAndRequireSound(def, max_steps);
  return 0;
}

void halv::fuzz::WriteSeeds(const std::string& folder) {
  EmptyIndexFiles();
  auto& sets = plan::PlanFileSets();
  for (std::size_t which = 0; which < sets.size(); ++which) {
    store::FileSetDefinition& def = sets[which];
    const std::string bare(plan::PlanFileSetBareName(which));
    const std::string path = std::string(def.file_name) + ".dat";
    const std::string tag(1, static_cast<char>(which));
    WriteBytes(folder + "/empty-" + bare, tag + ReadBytes(path));
    // Five records, the second and fourth deleted: a chain of two.
    Require(store::OpenFileSet(def) == store::kOk, "open for seeds");
    for (int r = 0; r < 5; ++r) {
      Require(store::InsertRecord(def.data_file_number,
                                  PatternRecord(def.record_length, r).data()) == store::kOk,
              "seed insert");
      if (r == 1 || r == 3) store::DeleteCurrent(def.data_file_number);
    }
    store::CloseFileSet(def);
    std::string bytes = ReadBytes(path);
    WriteBytes(folder + "/records-" + bare, tag + bytes);
    // The same cut inside its last record, and with an engine-internal record (0xFE 0xFE and
    // a length near 4 GiB) in place of the first.
    WriteBytes(folder + "/cut-" + bare,
               tag + bytes.substr(0, bytes.size() - def.record_length / 2));
    if (def.record_length >= 6) {
      std::string internal = bytes;
      const std::size_t first =
          128 + (def.record_length - 128 % def.record_length) % def.record_length;
      internal.replace(first, 6, std::string("\xFE\xFE\xF0\xFF\xFF\xFF", 6));
      WriteBytes(folder + "/internal-" + bare, tag + internal);
    }
    // Back to an empty set for the next seeds of other sets.
    WriteBytes(path, ReadBytes(folder + "/empty-" + bare).substr(1));
  }
}
