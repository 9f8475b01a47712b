/*
 * Arm stores a plan in one process-wide state and raises the flag that Intercept tests; from then
 * on Check filters each intercepted call, counts it and picks the error it fails with. The state
 * has no lock, so one thread must do both the arming and the file calls.
 */
#include "platform/fault_injection.h"

#include <cerrno>

namespace halv::platform::faults {
namespace detail {
bool g_armed = false;
}  // namespace detail

namespace {

struct State {
  Plan plan;
  std::uint64_t counted = 0;
  bool fired = false;
  // Means something only once `fired` is true; until then Open is just the starting value.
  FileCall first = FileCall::Open;
};
State g_state;

int naturalError(FileCall call) {
  return call == FileCall::Write || call == FileCall::Truncate ? ENOSPC : EIO;
}

}  // namespace

void Arm(const Plan& plan) {
  g_state = State{};
  g_state.plan = plan;
  detail::g_armed = true;
}

void Disarm() {
  detail::g_armed = false;
  // Only the plan is cleared: the count and the first failure stay readable until the next Arm.
  g_state.plan = Plan{};
}

std::uint64_t Counted() { return g_state.counted; }
bool RealSyncs() { return !detail::g_armed || !g_state.plan.skip_real_syncs; }
bool Fired() { return g_state.fired; }
FileCall FiredCall() { return g_state.first; }

const char* CallName(FileCall call) {
  switch (call) {
    case FileCall::Open:
      return "open";
    case FileCall::Read:
      return "read";
    case FileCall::Write:
      return "write";
    case FileCall::Sync:
      return "sync";
    case FileCall::Truncate:
      return "truncate";
    case FileCall::Rename:
      return "rename";
  }
  return "call";
}

int detail::Check(FileCall call, const std::string& path) {
  State& s = g_state;
  if ((s.plan.calls & static_cast<unsigned>(call)) == 0) return 0;
  if (!s.plan.path_part.empty() && path.find(s.plan.path_part) == std::string::npos) return 0;
  // Calls filtered out above never advance the count, so `fail_at` numbers matching calls only.
  // With `fail_at` 3 the third match fails and the fourth passes, unless `persistent` is set.
  ++s.counted;
  bool fail = s.plan.fail_at != 0 &&
              (s.counted == s.plan.fail_at || (s.plan.persistent && s.counted > s.plan.fail_at));
  if (!fail) return 0;
  if (!s.fired) s.first = call;
  s.fired = true;
  return s.plan.error != 0 ? s.plan.error : naturalError(call);
}

}  // namespace halv::platform::faults
