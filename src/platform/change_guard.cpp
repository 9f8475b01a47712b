// The change guard of file.h: one for the process, the same on every platform.
#include "platform/file.h"

namespace halv::platform {
namespace {
ChangeGuard* g_guard = nullptr;
}  // namespace

ChangeGuard* setChangeGuard(ChangeGuard* guard) {
  ChangeGuard* before = g_guard;
  g_guard = guard;
  return before;
}

ChangeGuard* changeGuard() { return g_guard; }

}  // namespace halv::platform
