// Search keys of the plan database: the one way every layer (loaders, update runs, the
// viewer's searches and steps) turns a text into an engine search target.
#pragma once

#include <cstddef>
#include <string_view>

#include "store/prefix_walk.h"

namespace halv::plan {

// A value in a zeroed 100-byte buffer, converted in place by the key's segment modes
// (BuildSearchKey). At most 99 bytes of the value are taken, so the buffer always ends in a
// zero byte; every key of the plan database is far shorter (the longest, administrator name
// and plan id, is 42 bytes), so the limit only ever cuts a typed search text.
class SearchKey {
 public:
  static constexpr std::size_t kSize = 100;
  static constexpr std::size_t kMaxValue = kSize - 1;

  SearchKey(int key_number, std::string_view value);

  int keyNumber() const { return key_number_; }
  // BuildSearchKey's code: 0, or 80 when the key is not an index of an open file set.
  int buildResult() const { return build_result_; }
  bool ok() const { return build_result_ == 0; }
  const char* bytes() const { return bytes_; }
  // The converted text up to its first zero byte: the prefix length of a search that
  // matches what was typed.
  int significant() const;

  // The engine's FindEqual on this key; BuildSearchKey's code when the key could not be
  // built.
  int findEqual(void* record) const;

  // Walks the records whose key begins with the first `significant` bytes of this key in
  // prefix set `set` (store::WalkPrefix); BuildSearchKey's code when the key could not be
  // built.
  template <class Each>
  int walkPrefix(int significant, void* record, Each&& each, int set = 0) const {
    if (!ok()) return build_result_;
    return store::WalkPrefix(key_number_, bytes_, significant, record, each, set);
  }

 private:
  int key_number_;
  int build_result_ = 0;
  char bytes_[kSize] = {};
};

// Reads the record whose key `key_number` equals `value` into `record` (`length` bytes).
// The record is filled with `fill` first and again when the read fails, so a failed
// look-up never leaves part of a record behind: blanks (' ') read as a cleared record,
// zeros ('\0') as empty fields. Returns the engine's code.
int FindEqualInto(int key_number, std::string_view value, char* record, std::size_t length,
                  char fill);

template <class Record>
int FindEqualInto(int key_number, std::string_view value, Record& record, char fill) {
  return FindEqualInto(key_number, value, record.data(), Record::kLength, fill);
}

}  // namespace halv::plan
