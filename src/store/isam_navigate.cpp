// Reads: through an index (equal, first, last, next, previous, prefix sets) and in physical
// order, and the search-key conversion. Every keyed read checks that the record still
// carries the key it was found by, and searches again (up to 10 times) when it does not.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/isam_internal.h"

namespace halv::store {
using namespace fmt;
using namespace detail;

namespace {

// Reads the record a key points to and checks that it still carries that key; under lock
// mode 2 it is locked first and read again, so the caller gets what it holds.
int readVerified(OpenSet& s, OpenIndex& ix, const Hit& hit, std::uint8_t* out) {
  // Sized to the index's full key. BuildRecordKey is given the position too, so where keys carry
  // one (indexes with duplicates) the comparison covers it as well as the value.
  std::vector<std::uint8_t> key(ix.def.key_length);
  auto verify = [&]() -> int {
    // A short record, one that is no longer live, one that now yields no key and one with a
    // different key all come back as kRecordChanged, which keyedRead takes as a signal to search
    // again. Other codes end the read.
    int rc = readRecord(s, hit.recpos, out, RecordRead::Scattered);
    if (rc) return rc;
    if (!isLive(s, out)) return kRecordChanged;
    if (!BuildRecordKey(ix.def, out, hit.recpos, key.data())) return kRecordChanged;
    return std::memcmp(key.data(), hit.key.data(), key.size()) == 0 ? kOk : kRecordChanged;
  };
  int rc = verify();
  if (rc) return rc;
  if (engine.lock_mode == 2 && s.dat.shared) {
    if ((rc = lockRecord(s, hit.recpos))) return rc;
    // The record may have changed between the first check and the lock, so what `out` held before
    // the lock cannot be relied on.
    return verify();
  }
  return kOk;
}

// ---- keyed reads ---------------------------------------------------------------------------

enum class KeyedOp { Equal, First, Last, Next, Previous, PrefixFirst, PrefixNext };

// `target` is read for Equal and PrefixFirst alone; the other operations pass null and start from
// the tree's ends or from a remembered key. The current record and the prefix context change only
// after a verified read, so a failed call leaves both where they were. `record` may have been
// overwritten even then.
int keyedRead(int key_number, KeyedOp op, const std::uint8_t* target, std::size_t prefix_len,
              void* record) {
  if (!engine.started) return setError(kNotStarted);
  OpenSet* s = nullptr;
  OpenIndex* found = resolveIndex(key_number, &s);
  if (!found) return setError(kBadKeyNumber, key_number);
  int rc = ensureOpen(*s);
  if (rc) return setError(rc, key_number);
  OpenIndex& ix = *found;
  if ((op == KeyedOp::Next || op == KeyedOp::Previous) && s->current == 0)
    return setError(kNoCurrentRecord, key_number);
  std::vector<std::uint8_t> search(ix.def.key_length, 0);
  auto* out = static_cast<std::uint8_t*>(record);
  PrefixContext& prefix = engine.prefix;
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Inside the loop, so that a retry searches the index as it is now and not as it was when the
    // stale key was found.
    if ((rc = s->index_file->refresh(false))) return setError(rc, key_number);
    Hit hit;
    switch (op) {
      case KeyedOp::Equal:
        // The seek stops at the first key not below the target, which may be a different key; the
        // comparison over the whole key length decides whether it was found.
        rc = ix.tree->seek(target, Seek::GreaterOrEqual, &hit);
        if (rc == kOk && std::memcmp(hit.key.data(), target, ix.def.key_length) != 0)
          rc = kNoRecord;
        break;
      case KeyedOp::First:
        rc = ix.tree->first(&hit);
        break;
      case KeyedOp::Last:
        rc = ix.tree->last(&hit);
        break;
      case KeyedOp::Next:
        // Seeking past the remembered key does not need that key to exist still, so stepping on
        // works after DeleteCurrent. setCurrent fills current_key for every index of the set, so a
        // record found through one index can be stepped from through another.
        rc = ix.tree->seek(ix.current_key.data(), Seek::Greater, &hit);
        break;
      case KeyedOp::Previous:
        rc = ix.tree->seek(ix.current_key.data(), Seek::Less, &hit);
        break;
      case KeyedOp::PrefixFirst:
      case KeyedOp::PrefixNext: {
        if (op == KeyedOp::PrefixFirst) {
          std::fill(search.begin(), search.end(), 0);
          // The zeros after the prefix make the lowest possible key that starts with it: prefix 41
          // 42 in a six-byte key searches for 41 42 00 00 00 00.
          std::memcpy(search.data(), target, prefix_len);
          rc = ix.tree->seek(search.data(), Seek::GreaterOrEqual, &hit);
        } else {
          // Continues from the set's own last key, not from current_key, so other reads in between
          // do not move the place in the set.
          rc = ix.tree->seek(prefix.last_key.data(), Seek::Greater, &hit);
        }
        const std::uint8_t* want = op == KeyedOp::PrefixFirst ? target : prefix.prefix.data();
        std::size_t len = op == KeyedOp::PrefixFirst ? prefix_len : prefix.prefix.size();
        // Keys come in order, so the first one without the prefix ends the set. With length 0
        // nothing is compared and the set is the whole index.
        if (rc == kOk && len > 0 && std::memcmp(hit.key.data(), want, len) != 0) rc = kNoRecord;
        break;
      }
    }
    if (rc) return setError(rc, key_number);
    rc = readVerified(*s, ix, hit, out);
    if (rc == kRecordChanged) continue;
    if (rc) return setError(rc, key_number);
    setCurrent(*s, hit.recpos, out);
    if (op == KeyedOp::PrefixFirst) {
      prefix.prefix.assign(target, target + prefix_len);
      prefix.key_number = key_number;
    }
    if (op == KeyedOp::PrefixFirst || op == KeyedOp::PrefixNext) prefix.last_key = hit.key;
    return clearError();
  }
  return setError(kRecordChanged, key_number);
}

// ---- physical reads ------------------------------------------------------------------------

enum class PhysOp { First, Last, Next, Previous };

// The caller has already reopened parked files. When no live record is left, s.current stays put,
// so after Next runs off the end, Previous still starts from the last record read.
int physicalRead(OpenSet& s, PhysOp op, void* record) {
  int rc = freshDataHeader(s);
  if (rc) return setError(rc, s.number);
  if ((op == PhysOp::Next || op == PhysOp::Previous) && s.current == 0)
    return setError(kNoCurrentRecord, s.number);
  const std::uint32_t len = s.record_length;
  // Widened before adding 1, since a logical end at the 32-bit maximum would wrap to 0.
  const std::uint64_t end =
      static_cast<std::uint64_t>(logicalEnd(s)) + 1;  // one past the last byte
  auto* out = static_cast<std::uint8_t*>(record);
  std::int64_t pos;
  int step;
  switch (op) {
    case PhysOp::First:
      pos = s.first_record;
      step = 1;
      break;
    case PhysOp::Next:
      pos = static_cast<std::int64_t>(s.current) + len;
      step = 1;
      break;
    case PhysOp::Last:
      // Rounds down to the last whole record: with first_record 128, length 100 and end 450, 322 /
      // 100 gives 3 records and the last starts at 328. Without room for one record, -1 keeps the
      // loop from running.
      pos = end >= s.first_record + len
                ? s.first_record + static_cast<std::int64_t>((end - s.first_record) / len - 1) * len
                : -1;
      step = -1;
      break;
    default:
      pos = static_cast<std::int64_t>(s.current) - len;
      step = -1;
      break;
  }
  while (pos >= static_cast<std::int64_t>(s.first_record) &&
         static_cast<std::uint64_t>(pos) + len <= end) {
    auto p = static_cast<std::uint32_t>(pos);
    rc = readRecord(s, p, out);
    if (rc == kRecordChanged) break;  // a partly written last record ends the file
    if (rc) return setError(rc, s.number);
    if (step > 0 && isInternalRecord(out, len)) {
      // Skips the whole span at once, so that the bytes inside an internal record are not tested
      // as records of their own.
      pos += static_cast<std::int64_t>(internalRecordSpan(out, len));
      continue;
    }
    if (isLive(s, out)) {
      if (engine.lock_mode == 2 && s.dat.shared) {
        if ((rc = lockRecord(s, p))) return setError(rc, s.number);
        if ((rc = readRecord(s, p, out))) return setError(rc, s.number);
        // Another process may have deleted the record before the lock was had; the walk then goes
        // on to the next candidate.
        if (!isLive(s, out)) {
          pos += step * static_cast<std::int64_t>(len);
          continue;
        }
      }
      setCurrent(s, p, out);
      return clearError();
    }
    pos += step * static_cast<std::int64_t>(len);
  }
  return setError(kNoRecord, s.number);
}

// A key number reads through its index, a data file number in physical order.
int navigate(int number, PhysOp phys, KeyedOp keyed, void* record) {
  if (!engine.started) return setError(kNotStarted);
  int ixno = -1;
  OpenSet* s = resolve(number, &ixno);
  if (!s) return setError(kBadFileNumber, number);
  // keyedRead reopens parked files itself; the physical path needs ensureOpen first.
  if (ixno >= 0) return keyedRead(number, keyed, nullptr, 0, record);
  int rc = ensureOpen(*s);
  if (rc) return setError(rc, number);
  return physicalRead(*s, phys, record);
}

}  // namespace

// ---- operations ------------------------------------------------------------------------------

int BuildSearchKey(int key_number, void* target) {
  if (!engine.started) return setError(kNotStarted);
  const OpenIndex* ix = resolveIndex(key_number, nullptr);
  if (!ix) return setError(kBadKeyNumber, key_number);
  const IndexDefinition& d = ix->def;
  auto* t = static_cast<std::uint8_t*>(target);
  if (!ConvertKey(d, t)) return setError(kUnknownSegmentMode, key_number);
  // Zero position bytes sort the search key at or before every entry with the same value, so a
  // GreaterOrEqual seek lands on the first duplicate. The buffer must hold the full key, not just
  // the value.
  if (d.duplicates) std::memset(t + ValueLength(d), 0, kPositionSize);
  return clearError();
}

// The target is compared byte for byte with stored keys, so it must already be in the form
// BuildSearchKey produces.
int FindEqual(int key_number, const void* target, void* record) {
  return keyedRead(key_number, KeyedOp::Equal, static_cast<const std::uint8_t*>(target), 0, record);
}
int FindFirst(int number, void* record) {
  return navigate(number, PhysOp::First, KeyedOp::First, record);
}
int FindLast(int number, void* record) {
  return navigate(number, PhysOp::Last, KeyedOp::Last, record);
}
int FindNext(int number, void* record) {
  return navigate(number, PhysOp::Next, KeyedOp::Next, record);
}
int FindPrevious(int number, void* record) {
  return navigate(number, PhysOp::Previous, KeyedOp::Previous, record);
}

int SelectPrefixSet(int set_number) {
  if (!engine.started) return setError(kNotStarted);
  // Selecting the set already in use keeps its place; going on to the lookup would load an older
  // saved copy over it.
  if (engine.have_selected && engine.selected == set_number) return clearError();
  if (engine.have_selected) engine.saved_prefixes[engine.selected] = engine.prefix;
  auto it = engine.saved_prefixes.find(set_number);
  // A set number not seen before starts unbound, and NextInPrefixSet refuses it until
  // FirstInPrefixSet has succeeded.
  engine.prefix = it != engine.saved_prefixes.end() ? it->second : PrefixContext{};
  engine.have_selected = true;
  engine.selected = set_number;
  return clearError();
}

int FirstInPrefixSet(int key_number, const void* target, void* record, int significant_length) {
  if (!engine.started) return setError(kNotStarted);
  const OpenIndex* ix = resolveIndex(key_number, nullptr);
  if (!ix) return setError(kBadKeyNumber, key_number);
  int key_length = ix->def.key_length;
  // Clamped while still signed: a negative length would turn into a huge size, and one beyond the
  // key length would overrun the search buffer in keyedRead.
  std::size_t len = static_cast<std::size_t>(std::clamp(significant_length, 0, key_length));
  return keyedRead(key_number, KeyedOp::PrefixFirst, static_cast<const std::uint8_t*>(target), len,
                   record);
}

int NextInPrefixSet(int key_number, void* record) {
  if (!engine.started) return setError(kNotStarted);
  // Also keeps last_key from being used in an index whose keys may have another length.
  if (engine.prefix.key_number != key_number) return setError(kWrongPrefixKey, key_number);
  return keyedRead(key_number, KeyedOp::PrefixNext, nullptr, 0, record);
}

}  // namespace halv::store
