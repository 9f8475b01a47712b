// Engine look-ups shared by the plan loaders (internal to the plan data store).
#pragma once

#include <cstddef>
#include <string_view>

namespace halv::plan::detail {

// A search key: the value in a zeroed 100-byte buffer (longer than any key of the plan
// database), converted by the index's segment modes.
struct SearchKey {
  SearchKey(int key_number, std::string_view value);
  char bytes[100] = {};
  int build_result = 0;  // BuildSearchKey's code
};

// Reads the record whose key `key_number` equals `value` into `record` (`length` bytes).
// The record is filled with `fill` first and again when the read fails, so a failed
// look-up never leaves part of a record behind. Returns the engine's code.
int FindEqualInto(int key_number, std::string_view value, char* record, std::size_t length,
                  char fill);

template <class Record>
int FindEqualInto(int key_number, std::string_view value, Record& record, char fill) {
  return FindEqualInto(key_number, value, record.data(), Record::kLength, fill);
}

}  // namespace halv::plan::detail
