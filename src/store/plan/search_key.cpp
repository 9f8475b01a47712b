/*
 * Converts a text into an engine key at construction and keeps the result code, so a key that
 * failed to build never reaches FindEqual.
 */
#include "store/plan/search_key.h"

#include <algorithm>
#include <cstring>

#include "store/isam.h"

namespace halv::plan {

SearchKey::SearchKey(int key_number, std::string_view value) : key_number_(key_number) {
  // An empty view may hold a null pointer, which memcpy forbids even for zero bytes.
  if (!value.empty()) std::memcpy(bytes_, value.data(), std::min(value.size(), kMaxValue));
  build_result_ = store::BuildSearchKey(key_number, bytes_);
}

int SearchKey::significant() const { return static_cast<int>(strnlen(bytes_, kSize)); }

int SearchKey::findEqual(void* record) const {
  return ok() ? store::FindEqual(key_number_, bytes_, record) : build_result_;
}

int FindEqualInto(int key_number, std::string_view value, char* record, std::size_t length,
                  char fill) {
  std::memset(record, fill, length);
  int rc = SearchKey(key_number, value).findEqual(record);
  // Any nonzero code clears the record, a failed key build included.
  if (rc != 0) std::memset(record, fill, length);
  return rc;
}

}  // namespace halv::plan
