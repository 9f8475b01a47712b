// File sets that a long command of the updater opens without sharing. The command holds the
// lock file exclusively (or, in the conversion, works on sets nobody else can open), so no
// program of the system can be in the sets anyway; the exclusive open keeps out a tool that
// would open them without the lock, and lets the engine keep its node cache and skip the
// header re-reads before every change. The definitions get their modes back at the end of
// the scope, so a later shared open in the same process gets the modes it expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "store/isam.h"
#include "store/plan/filesets.h"

namespace halv::updater {

class ExclusiveSetModes {
 public:
  explicit ExclusiveSetModes(std::initializer_list<std::string_view> bare_names) {
    for (std::string_view name : bare_names) {
      store::FileSetDefinition* set = plan::FindPlanFileSet(name);
      if (set == nullptr || count_ == plan::kPlanFileSetCount) continue;
      saved_[count_++] = {set, set->data_mode, set->index_mode};
      set->data_mode &= static_cast<std::uint16_t>(~store::kModeShared);
      set->index_mode &= static_cast<std::uint16_t>(~store::kModeShared);
    }
  }
  ~ExclusiveSetModes() {
    while (count_ > 0) {
      const Saved& s = saved_[--count_];
      s.set->data_mode = s.data_mode;
      s.set->index_mode = s.index_mode;
    }
  }
  ExclusiveSetModes(const ExclusiveSetModes&) = delete;
  ExclusiveSetModes& operator=(const ExclusiveSetModes&) = delete;

 private:
  struct Saved {
    store::FileSetDefinition* set;
    std::uint16_t data_mode, index_mode;
  };
  Saved saved_[plan::kPlanFileSetCount] = {};
  std::size_t count_ = 0;
};

}  // namespace halv::updater
