// One prefix walk over an index: SelectPrefixSet, FirstInPrefixSet and NextInPrefixSet in
// the order every caller needs them, for the plan store, the update runs, the viewer's
// searches and any other database on this engine.
#pragma once

#include <type_traits>

#include "store/isam.h"

namespace halv::store {

// Reads, in key order, every record whose key `key_number` begins with the first
// `significant` bytes of `target` (already converted by BuildSearchKey; 0 bytes: the whole
// index) into `record`, and after each read calls `each()`. `each` returns false to stop
// the walk (true, or nothing, to go on); it may delete the current record, read through
// other keys and run walks of its own in other prefix sets, because the walk selects its
// set `set` again before every step.
//
// Returns 0 when `each` stopped the walk, else the code of the read that ended it: 101 when
// no further key begins with the prefix, or the error of a failed read (160 after the
// engine's retries, for instance), which LastISAMError also reports.
template <class Each>
int WalkPrefix(int key_number, const void* target, int significant, void* record, Each&& each,
               int set = 0) {
  int rc = SelectPrefixSet(set);
  if (rc == kOk) rc = FirstInPrefixSet(key_number, target, record, significant);
  while (rc == kOk) {
    if constexpr (std::is_void_v<std::invoke_result_t<Each&>>) {
      each();
    } else if (!each()) {
      return kOk;
    }
    rc = SelectPrefixSet(set);
    if (rc == kOk) rc = NextInPrefixSet(key_number, record);
  }
  return rc;
}

}  // namespace halv::store
