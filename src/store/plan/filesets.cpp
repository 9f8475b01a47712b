#include "store/plan/filesets.h"

#include <cstring>

namespace halv::plan {

namespace {

using store::IndexDefinition;
using store::KeySegment;

constexpr std::uint16_t kShared = store::kModeShared;
constexpr std::uint16_t kSharedPermanent = store::kModeShared | store::kModePermanent;

// Every index: key type 0, null-key flag 1, empty character 0, no separate file.
constexpr IndexDefinition Index(std::uint16_t key_length, bool duplicates, KeySegment first,
                                KeySegment second = {}) {
  IndexDefinition d;
  d.key_length = key_length;
  d.key_type = 0;
  d.duplicates = duplicates ? 1 : 0;
  d.null_key = 1;
  d.empty_char = 0;
  d.segment_count = second.length == 0 ? 1 : 2;
  d.segments[0] = first;
  d.segments[1] = second;
  return d;
}

// Segment modes: 0 takes the bytes as they are, 2 upper-cases a-z.
constexpr KeySegment Bytes(std::uint16_t offset, std::uint16_t length) {
  return {offset, length, 0};
}
constexpr KeySegment Upper(std::uint16_t offset, std::uint16_t length) {
  return {offset, length, 2};
}

// The engine takes non-const pointers to the index lists; nothing writes them.
IndexDefinition gNotes1Indexes[] = {
    Index(9, false, Bytes(0, 7), Bytes(7, 2)),  // key 12: plan number + note number
};
IndexDefinition gNotes2Indexes[] = {
    Index(9, false, Bytes(0, 7), Bytes(7, 2)),  // key 14
};
IndexDefinition gCarrierIndexes[] = {
    Index(6, false, Bytes(7, 6)),    // key 7: carrier code
    Index(34, true, Upper(13, 30)),  // key 8: carrier name
};
IndexDefinition gEmployerIndexes[] = {
    Index(7, false, Bytes(0, 7)),     // key 2: Halvic plan number
    Index(34, true, Upper(7, 30)),    // key 3: employer name
    Index(10, true, Upper(130, 6)),   // key 4: carrier code
    Index(14, true, Upper(218, 10)),  // key 5: policy/group number
};
IndexDefinition gFeeScheduleIndexes[] = {
    Index(7, false, Bytes(0, 7)),  // key 10: Halvic plan number
};
IndexDefinition gManagedCarePlanIndexes[] = {
    Index(7, false, Upper(0, 7)),                   // key 16: plan id
    Index(34, true, Upper(7, 30)),                  // key 17: plan name
    Index(14, true, Upper(37, 10)),                 // key 18: plan number
    Index(11, true, Upper(47, 7)),                  // key 19: administrator id
    Index(11, true, Upper(54, 7)),                  // key 20: carrier id
    Index(42, false, Upper(382, 35), Upper(0, 7)),  // key 21: administrator name + plan id
};
IndexDefinition gPlanCodeIndexes[] = {
    Index(6, false, Upper(0, 6)),  // key 23: plan code
};
IndexDefinition gProcedureCodeIndexes[] = {
    Index(4, false, Upper(0, 4)),  // key 25: procedure code
};
IndexDefinition gModifierIndexes[] = {
    Index(2, false, Upper(0, 2)),  // key 27: modifier
};
IndexDefinition gAdministratorIndexes[] = {
    Index(7, false, Upper(0, 7)),   // key 29: id
    Index(39, true, Upper(7, 35)),  // key 30: name
};
IndexDefinition gFeeLineIndexes[] = {
    Index(11, true, Upper(0, 7)),    // key 32: plan id
    Index(8, true, Upper(7, 4)),     // key 33: procedure code
    Index(6, true, Upper(11, 2)),    // key 34: modifier
    Index(13, false, Upper(0, 13)),  // key 35: plan id + procedure code + modifier
};

template <std::size_t N>
FileSetDefinition Set(std::string_view bare_name, std::int16_t number, std::uint16_t record_length,
                      std::uint16_t extent, std::uint16_t data_mode,
                      IndexDefinition (&indexes)[N]) {
  FileSetDefinition d;
  std::memcpy(d.file_name, bare_name.data(), bare_name.size());
  d.data_file_number = number;
  d.record_length = record_length;
  d.data_extent = extent;
  d.data_mode = data_mode;
  d.index_count = static_cast<std::int16_t>(N);
  d.index_extent = extent;
  d.index_mode = kShared;
  d.indexes = indexes;
  return d;
}

FileSetDefinition LockSet() {
  FileSetDefinition d;
  std::memcpy(d.file_name, kLockFileName.data(), kLockFileName.size());
  d.data_file_number = kLockFile;
  d.record_length = 128;
  d.data_extent = 128;
  d.data_mode = kSharedPermanent;
  return d;  // no indexes: index count, extent and mode 0
}

std::array<FileSetDefinition, kPlanFileSetCount> StaticDefinitions() {
  std::array<FileSetDefinition, kPlanFileSetCount> sets = {
      LockSet(),
      Set(kNotes1FileName, kNotes1File, 48, 128, kShared, gNotes1Indexes),
      Set(kNotes2FileName, kNotes2File, 62, 128, kShared, gNotes2Indexes),
      Set(kCarrierFileName, kCarrierFile, 140, 128, kShared, gCarrierIndexes),
      Set(kEmployerFileName, kEmployerFile, 286, 256, kShared, gEmployerIndexes),
      Set(kFeeScheduleFileName, kFeeScheduleFile, 888, 256, kShared, gFeeScheduleIndexes),
      Set(kManagedCarePlanFileName, kManagedCarePlanFile, 422, 256, kShared,
          gManagedCarePlanIndexes),
      Set(kPlanCodeFileName, kPlanCodeFile, 116, 256, kShared, gPlanCodeIndexes),
      Set(kProcedureCodeFileName, kProcedureCodeFile, 37, 256, kShared, gProcedureCodeIndexes),
      Set(kModifierFileName, kModifierFile, 14, 256, kShared, gModifierIndexes),
      Set(kAdministratorFileName, kAdministratorFile, 167, 256, kShared, gAdministratorIndexes),
      Set(kFeeLineFileName, kFeeLineFile, 33, 256, kShared, gFeeLineIndexes),
  };
  // "halv2" is the only definition that names a record field; the name is never used.
  sets[2].first_field = "HV_1num";
  return sets;
}

constexpr std::array<std::string_view, kPlanFileSetCount> kBareNames = {
    kLockFileName,          kNotes1FileName,      kNotes2FileName,          kCarrierFileName,
    kEmployerFileName,      kFeeScheduleFileName, kManagedCarePlanFileName, kPlanCodeFileName,
    kProcedureCodeFileName, kModifierFileName,    kAdministratorFileName,   kFeeLineFileName,
};

}  // namespace

std::array<FileSetDefinition, kPlanFileSetCount>& PlanFileSets() {
  static std::array<FileSetDefinition, kPlanFileSetCount> sets = StaticDefinitions();
  return sets;
}

std::string_view PlanFileSetBareName(std::size_t i) {
  return i < kBareNames.size() ? kBareNames[i] : std::string_view();
}

FileSetDefinition* FindPlanFileSet(std::string_view bare_name) {
  for (std::size_t i = 0; i < kBareNames.size(); ++i) {
    if (kBareNames[i] == bare_name) return &PlanFileSets()[i];
  }
  return nullptr;
}

bool PrefixPlanFileNames(std::string_view directory) {
  auto& sets = PlanFileSets();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (directory.size() + kBareNames[i].size() >= sizeof sets[i].file_name) return false;
  }
  for (std::size_t i = 0; i < sets.size(); ++i) {
    char* name = sets[i].file_name;
    std::memset(name, 0, sizeof sets[i].file_name);
    std::memcpy(name, directory.data(), directory.size());
    std::memcpy(name + directory.size(), kBareNames[i].data(), kBareNames[i].size());
  }
  return true;
}

void ResetPlanFileSets() { PlanFileSets() = StaticDefinitions(); }

namespace {
OpenRefusedHandler g_open_refused = nullptr;
}  // namespace

OpenRefusedHandler SetOpenRefusedHandler(OpenRefusedHandler handler) {
  OpenRefusedHandler previous = g_open_refused;
  g_open_refused = handler;
  return previous;
}

OpenFileSets::OpenFileSets(std::initializer_list<std::string_view> bare_names) {
  for (std::string_view name : bare_names) {
    FileSetDefinition* set = FindPlanFileSet(name);
    // A name outside the twelve (or a list longer than the set) is a caller's slip; it counts
    // as a file that cannot be opened.
    int rc =
        set == nullptr || count_ == open_.size() ? store::kCannotOpen : store::OpenFileSet(*set);
    if (rc != 0) {
      error_ = rc;
      closeAll();
      if (g_open_refused != nullptr && set != nullptr) g_open_refused(name, rc);
      return;
    }
    open_[count_++] = set;
  }
}

OpenFileSets::~OpenFileSets() { closeAll(); }

void OpenFileSets::closeAll() {
  while (count_ > 0) store::CloseFileSet(*open_[--count_]);
}

}  // namespace halv::plan
