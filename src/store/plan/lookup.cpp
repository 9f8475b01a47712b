/*
 * Turns a value into an engine key and reads the matching record, handing back the code of
 * whichever step failed.
 */
#include "store/plan/lookup.h"

#include <algorithm>
#include <cstring>

#include "store/isam.h"

namespace halv::plan::detail {

SearchKey::SearchKey(int key_number, std::string_view value) {
  std::memcpy(bytes, value.data(), std::min(value.size(), sizeof bytes));
  build_result = store::BuildSearchKey(key_number, bytes);
}

int FindEqualInto(int key_number, std::string_view value, char* record, std::size_t length,
                  char fill) {
  std::memset(record, fill, length);
  SearchKey key(key_number, value);
  // A key that could not be built is never searched for; its build code becomes the result.
  int rc = key.build_result != 0 ? key.build_result : store::FindEqual(key_number, key.bytes, record);
  if (rc != 0) std::memset(record, fill, length);
  return rc;
}

}  // namespace halv::plan::detail
