// Engine internals shared by the record operations, the rebuild and the integrity check.
// Not for callers outside src/store.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "store/btree.h"
#include "store/isam.h"

namespace halv::store::detail {

struct OpenIndex {
  IndexDefinition def;
  std::unique_ptr<BTree> tree;
  std::vector<std::uint8_t> current_key;
};

struct OpenSet {
  FileSetDefinition* def = nullptr;
  int number = 0;
  std::string dat_path, idx_path;
  std::unique_ptr<platform::File> dat;
  std::unique_ptr<IndexFile> idx;
  bool dat_shared = false, idx_shared = false;
  bool dat_permanent = false, idx_permanent = false;
  bool dat_parked = false, idx_parked = false;  // closed for want of handles; reopened on use
  std::uint16_t record_length = 0;
  std::uint32_t first_record = 0;
  std::vector<std::uint8_t> dhdr;  // data header as last read or written
  bool dat_changed = false, idx_changed = false;  // a header was written during this open
  bool dat_flagged = false, idx_flagged = false;  // we set the update flag
  std::uint32_t current = 0;
  std::vector<OpenIndex> indexes;
  std::set<std::uint32_t> locked;         // records we hold an OS lock on
  std::set<std::uint32_t> insert_locked;  // records we created under lock mode 2
  std::uint64_t last_use = 0;
};

// Builds the key of `record` at `recpos` for an index; false for a null key (no entry).
bool BuildRecordKey(const IndexDefinition& def, const std::uint8_t* record, std::uint32_t recpos,
                    std::uint8_t* out);
// Converts key-layout bytes in place by the segment modes; false for an unknown mode.
bool ConvertKey(const IndexDefinition& def, std::uint8_t* key);
// The value part of a key (without a duplicates suffix).
inline std::uint16_t ValueLength(const IndexDefinition& def) {
  return static_cast<std::uint16_t>(def.duplicates ? def.key_length - 4 : def.key_length);
}
// Checks a definition's segments and key lengths; 0 or the engine's error.
int CheckDefinition(const FileSetDefinition& def);

// Header lock: one byte far beyond the data, retried every 50 ms up to 3000 times.
int LockHeader(platform::File& f);
void UnlockHeader(platform::File& f);

// In a forked child: forgets the parent's engine without unlocking or writing anything.
// Locks belong to open file descriptions, which a fork shares with the parent, so the
// child must never release them; closing its copies of the descriptors is harmless.
void AbandonEngineAfterFork();

// Node size the engine was started with (128 x node sectors).
std::uint32_t MaxNodeSize();
bool EngineStarted();

}  // namespace halv::store::detail
