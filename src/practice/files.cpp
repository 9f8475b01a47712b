/*
 * Holds the table of practice files and converts records and key values into the byte order the
 * record store's indexes compare. From each table entry makeLayout derives where the integer
 * copies lie behind the record and which segments each index has; layoutOf builds these layouts
 * once and shares them. ToStored writes a record with its tail, ToSearchKey encodes a searched
 * value the same way, and StoredKey collects the same bytes from a stored record, so the three
 * must stay in step.
 */
#include "practice/files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace halv::practice {
namespace {

// Keys. Offsets are those of the record layouts in records.h.
constexpr KeyPart kProcedureCodeParts[] = {{0, 10, false}};
constexpr KeyPart kCoveragePlanParts[] = {{2, 4, true}};
// Byte 1 of the record belongs to neither part, so the 5-byte key value is not one unbroken run of
// the record.
constexpr KeyPart kEmployerNumberParts[] = {{0, 1, true}, {2, 4, true}};
// 4 + 10 = 14 bytes is the longest key value in the table; kLongestKeyValue must grow with any
// longer key.
constexpr KeyPart kPaymentParts[] = {{2, 4, true}, {6, 10, false}};
constexpr KeyPart kFeeParts[] = {{2, 4, true}, {6, 2, true}};
constexpr KeyPart kPlanNumberParts[] = {{2, 4, true}};
constexpr KeyPart kHalvicNumberParts[] = {{363, 8, false}};

// Empty procedure codes are not indexed, so a record without a code cannot block the key.
constexpr PracticeKey kProcedureKeys[] = {{kProcedureCodeKey, false, true, kProcedureCodeParts}};
constexpr PracticeKey kCoverageKeys[] = {{kCoveragePlanKey, true, false, kCoveragePlanParts}};
constexpr PracticeKey kEmployerKeys[] = {{kEmployerNumberKey, false, false, kEmployerNumberParts}};
constexpr PracticeKey kPaymentKeys[] = {{kPaymentKey, false, false, kPaymentParts}};
constexpr PracticeKey kFeeKeys[] = {{kFeeKey, false, false, kFeeParts}};
// Plans entered in the practice system by hand have no Halvic number: they are not in key
// 275, and two plans may carry the same number (an office may copy a plan).
constexpr PracticeKey kPlanKeys[] = {{kPlanNumberKey, false, false, kPlanNumberParts},
                                     {kHalvicNumberKey, true, true, kHalvicNumberParts}};

constexpr PracticeFile kFiles[] = {
    {kProcedureFile, "kv0001", "procedure code", 469, false, kProcedureKeys},
    {kCoverageFile, "kv0034", "coverage", 50, false, kCoverageKeys},
    {kEmployerFile, "kv0036", "employer", 210, true, kEmployerKeys},
    {kPaymentFile, "kv0068", "payment table", 26, false, kPaymentKeys},
    {kFeeFile, "kv0106", "fee", 16, false, kFeeKeys},
    {kPlanFile, "kv0268", "insurance plan", 468, true, kPlanKeys},
};

// Where each integer key part of a file lies in the key tail; the engine's index definitions.
struct Layout {
  struct TailPart {
    std::uint16_t record_offset, length, tail_offset;
  };
  std::vector<TailPart> tail;
  std::uint16_t stored_length = 0;
  std::vector<store::IndexDefinition> indexes;
};

std::uint16_t tailOffset(const Layout& layout, const KeyPart& part) {
  for (const Layout::TailPart& t : layout.tail)
    if (t.record_offset == part.offset) return t.tail_offset;
  return 0;  // unreachable: every integer part has a tail place
}

// Works in two passes, because the index segments need the tail places settled first. The fee
// file's record has 16 bytes: its integer at offset 2 is copied to 16, the one at 6 to 20, and the
// stored length becomes 22.
Layout makeLayout(const PracticeFile& file) {
  Layout layout;
  std::uint16_t at = file.record_length;
  for (const PracticeKey& key : file.keys) {
    for (const KeyPart& part : key.parts) {
      if (!part.integer) continue;
      // Integer parts are told apart by offset alone, so keys that share a field share one copy
      // and must give it the same length.
      bool known =
          std::any_of(layout.tail.begin(), layout.tail.end(),
                      [&](const Layout::TailPart& t) { return t.record_offset == part.offset; });
      if (known) continue;
      layout.tail.push_back({part.offset, part.length, at});
      at = static_cast<std::uint16_t>(at + part.length);
    }
  }
  layout.stored_length = at;
  for (const PracticeKey& key : file.keys) {
    store::IndexDefinition d;
    d.duplicates = key.duplicates ? 1 : 0;
    d.null_key = key.skip_empty ? 1 : 0;
    d.segment_count = static_cast<std::uint16_t>(key.parts.size());
    std::size_t i = 0;
    for (const KeyPart& part : key.parts) {
      // Text already sorts byte by byte and is indexed in place: key 275 reads offset 363 of the
      // record itself.
      std::uint16_t offset = part.integer ? tailOffset(layout, part) : part.offset;
      d.segments[i++] = {offset, part.length, 0};
    }
    // A key with duplicates is four bytes longer in the index than its value: key 275 has 8 + 4 =
    // 12, key 269 just 4.
    d.key_length = static_cast<std::uint16_t>(key.valueLength() + (key.duplicates ? 4 : 0));
    layout.indexes.push_back(d);
  }
  return layout;
}

// The layout is found by the entry's address, so `file` must be a reference into kFiles; a copied
// PracticeFile would give a meaningless position.
const Layout& layoutOf(const PracticeFile& file) {
  static const std::array<Layout, std::size(kFiles)> layouts = [] {
    std::array<Layout, std::size(kFiles)> all;
    for (std::size_t i = 0; i < std::size(kFiles); ++i) all[i] = makeLayout(kFiles[i]);
    return all;
  }();
  return layouts[static_cast<std::size_t>(&file - kFiles)];
}

// Little-endian signed integer of `length` bytes (1, 2 or 4) to big-endian with the sign bit
// flipped.
void encodeInteger(const std::uint8_t* le, std::uint16_t length, std::uint8_t* out) {
  // As four bytes, 1 (01 00 00 00) becomes 80 00 00 01 and -1 (FF FF FF FF) becomes 7F FF FF FF,
  // so -1 sorts first. `out` must not overlap `le`, whose bytes are still being read in reverse.
  for (std::uint16_t i = 0; i < length; ++i) out[i] = le[length - 1 - i];
  out[0] ^= 0x80;
}

}  // namespace

std::uint16_t PracticeKey::valueLength() const {
  std::uint16_t n = 0;
  for (const KeyPart& part : parts) n = static_cast<std::uint16_t>(n + part.length);
  return n;
}

std::uint16_t PracticeFile::storedLength() const { return layoutOf(*this).stored_length; }

const PracticeKey* PracticeFile::key(int key_number) const {
  for (const PracticeKey& k : keys)
    if (k.number == key_number) return &k;
  return nullptr;
}

// `k` must be an element of this file's own `keys`, as key() returns it: the position is a pointer
// difference, which an equal copy elsewhere does not have.
int PracticeFile::keyIndex(const PracticeKey& k) const {
  return static_cast<int>(&k - keys.data());
}

store::FileSetDefinition PracticeFile::definition(const std::string& name_prefix,
                                                  bool shared) const {
  store::FileSetDefinition def;
  std::snprintf(def.file_name, sizeof def.file_name, "%s%s", name_prefix.c_str(), set_name);
  const Layout& layout = layoutOf(*this);
  // The engine is told the length with the tail: 472 for the plan file, whose practice record has
  // 468.
  def.record_length = layout.stored_length;
  def.data_extent = 128;
  def.index_extent = 4096;
  def.data_mode = def.index_mode = shared ? store::kModeShared : store::kModeExclusive;
  def.index_count = static_cast<std::int16_t>(layout.indexes.size());
  // The engine never writes through the index definitions.
  def.indexes = const_cast<store::IndexDefinition*>(layout.indexes.data());
  return def;
}

std::span<const PracticeFile> PracticeFiles() { return kFiles; }

const PracticeFile* FindPracticeFile(int number) {
  for (const PracticeFile& f : kFiles) {
    if (f.number == number || f.key(number)) return &f;
  }
  return nullptr;
}

// Only file numbers match here, unlike in FindPracticeFile: 106 gives "fee", while its key 107
// gives "practice file 107".
std::string PracticeFileDescription(int number) {
  for (const PracticeFile& f : kFiles)
    if (f.number == number) return f.description;
  return "practice file " + std::to_string(number);
}

// The record is copied first because the tail is encoded from the copy in `stored`.
void ToStored(const PracticeFile& file, const void* record, std::uint8_t* stored) {
  std::memcpy(stored, record, file.record_length);
  for (const Layout::TailPart& t : layoutOf(file).tail)
    encodeInteger(stored + t.record_offset, t.length, stored + t.tail_offset);
}

// Offsets run through the packed value, not the record: the second part of key 107 is read at 4,
// though it lies at 6 in the record.
void ToSearchKey(const PracticeKey& key, const void* value, std::uint8_t* out) {
  const auto* in = static_cast<const std::uint8_t*>(value);
  std::size_t at = 0;
  for (const KeyPart& part : key.parts) {
    if (part.integer)
      encodeInteger(in + at, part.length, out + at);
    else
      std::memcpy(out + at, in + at, part.length);
    at += part.length;
  }
}

// For key 69 (4-byte integer, 10-byte text) a prefix of 3 gives 0, 7 gives 7 and 20 gives 14; for
// key 107 (two integers, 4 + 2) 5 gives 4. The first part that is not whole ends the walk, since
// nothing behind it can count.
std::uint16_t WholePartsPrefix(const PracticeKey& key, int prefix_length) {
  std::uint16_t whole = 0;
  for (const KeyPart& part : key.parts) {
    int end = whole + part.length;
    if (prefix_length >= end) {
      whole = static_cast<std::uint16_t>(end);
    } else {
      // A text part may be cut anywhere; an integer part only counts whole.
      if (!part.integer && prefix_length > whole) whole = static_cast<std::uint16_t>(prefix_length);
      break;
    }
  }
  return whole;
}

// Integer parts come from the tail already encoded, so the result compares directly with the
// output of ToSearchKey. `out` needs key.valueLength() bytes; the four extra index bytes of a key
// with duplicates are not written.
void StoredKey(const PracticeFile& file, const PracticeKey& key, const std::uint8_t* stored,
               std::uint8_t* out) {
  const store::IndexDefinition& d =
      layoutOf(file).indexes[static_cast<std::size_t>(file.keyIndex(key))];
  std::size_t at = 0;
  for (int i = 0; i < d.segment_count; ++i) {
    std::memcpy(out + at, stored + d.segments[i].offset, d.segments[i].length);
    at += d.segments[i].length;
  }
}

}  // namespace halv::practice
