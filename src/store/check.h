// Integrity check of one file set: reads both files and changes nothing.
#pragma once

#include <string>
#include <vector>

#include "store/isam.h"

namespace halv::store {

struct CheckResult {
  std::vector<std::string> problems;  // empty when the set is sound
  long live_records = 0;
  long deleted_records = 0;
  bool sound() const { return problems.empty(); }
};

// Checks the files named by `def` (the set must not be open in this process with a write
// pending; other processes may read it). Headers sane; every live record has exactly its keys
// in every index (null keys excepted); no key points to a deleted record or to a record whose
// key differs; keys in order; node structure sound (levels, neighbours, member numbers, no
// cycles); record count and deleted chain agree with the data file. Reports every problem.
CheckResult CheckFileSet(const FileSetDefinition& def);

}  // namespace halv::store
