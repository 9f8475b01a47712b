// Engine internals shared by all units of the engine: the record operations (isam_*.cpp),
// the tree code, the rebuild and the integrity check. Not for callers outside src/store.
// The state of the one engine and the pieces only the record operations share are in
// isam_internal.h.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "store/format.h"
#include "store/isam.h"

namespace halv::store::detail {

// ---- keys (keys.cpp) ---------------------------------------------------------------------

// Builds the key of `record` at `recpos` for an index; false for a null key (no entry).
bool BuildRecordKey(const IndexDefinition& def, const std::uint8_t* record, std::uint32_t recpos,
                    std::uint8_t* out);
// Converts key-layout bytes in place by the segment modes; false for an unknown mode.
bool ConvertKey(const IndexDefinition& def, std::uint8_t* key);
// The value part of a key (without a duplicates suffix).
inline std::uint16_t ValueLength(const IndexDefinition& def) {
  return static_cast<std::uint16_t>(def.duplicates ? def.key_length - fmt::kPositionSize
                                                   : def.key_length);
}
// Checks a definition's segments and key lengths; 0 or the engine's error.
int CheckDefinition(const FileSetDefinition& def);

// ---- locks (isam_locks.cpp) --------------------------------------------------------------

// Header lock: one byte far beyond the data, retried every 50 ms up to 3000 times.
int LockHeader(platform::File& f);
void UnlockHeader(platform::File& f);

// ---- the engine (isam_engine.cpp) --------------------------------------------------------

// In a forked child: forgets the parent's engine without unlocking or writing anything.
// Locks belong to open file descriptions, which a fork shares with the parent, so the
// child must never release them; closing its copies of the descriptors is harmless.
void AbandonEngineAfterFork();

bool EngineStarted();
// The node size for index files created now: the engine's, else the default.
std::uint32_t NodeSizeForNewFiles();

// Keeps `damage` as the engine's last index damage (see LastIndexDamage).
void NoteIndexDamage(const IndexDamage& damage);

}  // namespace halv::store::detail
