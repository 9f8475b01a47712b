// Search keys of the viewer's look-ups and walks (internal to the viewer core).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "store/isam.h"

namespace halv::viewer::detail {

// A value in a zeroed 100-byte buffer (longer than any key of the plan database), at most
// 99 characters of it, converted by the key's segment modes. `significant` is the length of
// the converted text up to its first zero byte: the prefix length of a walk.
struct KeyBuffer {
  KeyBuffer(int key_number, std::string_view value) {
    std::memcpy(bytes, value.data(), value.size() < sizeof bytes - 1 ? value.size() : sizeof bytes - 1);
    result = store::BuildSearchKey(key_number, bytes);
    significant = static_cast<int>(strnlen(bytes, sizeof bytes));
  }
  char bytes[100] = {};
  int result = 0;  // BuildSearchKey's code
  int significant = 0;
};

// Reads the record whose key equals `value` into `record`, zeroed first and again when the
// read fails, so a missing record shows as empty fields. Returns the engine's code.
template <class Record>
int FindEqualZeroed(int key_number, std::string_view value, Record& record) {
  record.zero();
  KeyBuffer key(key_number, value);
  int rc = key.result != 0 ? key.result : store::FindEqual(key_number, key.bytes, record.data());
  if (rc != 0) record.zero();
  return rc;
}

}  // namespace halv::viewer::detail
