// Key rules: building a record's key from its segments, converting search keys, and
// checking a definition's segments. Shared by the record operations, the rebuild and the check.
#include <cstring>

#include "store/engine.h"
#include "store/format.h"
#include "store/isam.h"

namespace halv::store::detail {
using namespace fmt;

// Works in place on a key whose segments already lie end to end. An unknown mode stops it with
// false, leaving earlier segments converted.
bool ConvertKey(const IndexDefinition& def, std::uint8_t* key) {
  std::size_t at = 0;
  for (int i = 0; i < def.segment_count; ++i) {
    const KeySegment& seg = def.segments[i];
    if (seg.mode == 2) {
      for (std::size_t j = 0; j < seg.length; ++j) {
        std::uint8_t c = key[at + j];
        if (c >= 'a' && c <= 'z') key[at + j] = static_cast<std::uint8_t>(c - 'a' + 'A');
      }
    } else if (seg.mode != 0) {
      return false;
    }
    at += seg.length;
  }
  return true;
}

bool BuildRecordKey(const IndexDefinition& def, const std::uint8_t* record, std::uint32_t recpos,
                    std::uint8_t* out) {
  std::size_t at = 0;
  bool empty = true;
  for (int i = 0; i < def.segment_count; ++i) {
    const KeySegment& seg = def.segments[i];
    // The null test reads the raw record bytes, before any upper-casing; a single byte other than
    // empty_char in any segment makes the key non-null.
    for (std::size_t j = 0; j < seg.length; ++j)
      if (record[seg.offset + j] != def.empty_char) empty = false;
    std::memcpy(out + at, record + seg.offset, seg.length);
    at += seg.length;
  }
  ConvertKey(def, out);
  // The position follows the last segment, so records with equal values still get distinct keys.
  // InsertRecord builds with position 0 and overwrites these four bytes once the record is placed.
  if (def.duplicates) putU32BE(out + at, recpos);
  // The key bytes in `out` are filled in even when this returns false.
  return !(def.null_key && empty);
}

int CheckDefinition(const FileSetDefinition& def) {
  if (def.index_count > 32) return kTooManyIndexes;
  if (def.record_length == 0) return kBadHeader;  // no record length: no acceptable header either
  for (int k = 0; k < def.index_count; ++k) {
    const IndexDefinition& d = def.indexes[k];
    if (d.segment_count < 1 || d.segment_count > 12) return kBadKeyLength;
    unsigned sum = 0;
    for (int i = 0; i < d.segment_count; ++i) {
      const KeySegment& seg = d.segments[i];
      if (seg.mode != 0 && seg.mode != 2) return kUnknownSegmentMode;
      if (seg.offset + seg.length > def.record_length) return kBadKeyLength;
      sum += seg.length;
    }
    if (d.duplicates) sum += 4;
    // BuildRecordKey writes exactly this many bytes into buffers its callers size by key_length: a
    // 30-byte segment with duplicates needs 34.
    if (sum != d.key_length || d.key_length == 0 || d.key_length >= 256) return kBadKeyLength;
  }
  return kOk;
}

}  // namespace halv::store::detail
