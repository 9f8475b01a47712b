// A seam for tests that makes the platform's file calls fail on purpose, so that every way a
// disk or a network drive can refuse a call is tried in turn: "fail the 37th call with EIO",
// run the program's command, look at what it left behind.
//
// Covered: every open, read, write, sync and truncate of a record file (`File`) or of an
// input file (`InputFile`: update sets, the previous format's data files), and every rename
// (`renameFile`) and folder flush (`syncFolder`, counted as a sync). The status log, the settings
// files and the rebuild's listing are not covered: they are not the data a fault could lose.
//
// Off unless armed, and then only a flag test per call. One thread: the engine's.
#pragma once

#include <cstdint>
#include <string>

namespace halv::platform::faults {

enum class FileCall : unsigned {
  Open = 1u << 0,
  Read = 1u << 1,
  Write = 1u << 2,
  Sync = 1u << 3,
  Truncate = 1u << 4,
  Rename = 1u << 5,
};
inline constexpr unsigned kAllCalls = 0x3Fu;

inline constexpr unsigned operator|(FileCall a, FileCall b) {
  return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}

struct Plan {
  unsigned calls = kAllCalls;  // the kinds of call counted (and failed)
  // The counted call that fails, from 1; 0 counts without failing anything.
  std::uint64_t fail_at = 0;
  // The error number it fails with; 0 takes the likely one: ENOSPC for a write or a
  // truncate (a full disk), EIO for the rest (a bad sector, a dropped network drive).
  int error = 0;
  // A failed call keeps failing every counted call after it (a disk that stays full).
  bool persistent = false;
  // Only calls on files whose path contains this text count (a rename: its source); empty
  // for every file.
  std::string path_part;
  // A flush that does not fail returns at once without reaching the disk: a test run in one
  // process loses nothing a flush would keep, and a sweep of hundreds of runs stays fast.
  bool skip_real_syncs = false;
};

// Starts counting (and failing) from now; the count starts at 0.
void Arm(const Plan& plan);
// Back to normal: nothing counted, nothing fails.
void Disarm();
// Counted calls since `Arm`.
std::uint64_t Counted();
// Whether a call failed on purpose since `Arm`, and which kind failed first.
bool Fired();
FileCall FiredCall();
const char* CallName(FileCall call);

namespace detail {
extern bool g_armed;
int Check(FileCall call, const std::string& path);
}  // namespace detail

// In the platform's file code before the real call on `path`: 0 to go on, else the error
// number the call is to fail with.
inline int Intercept(FileCall call, const std::string& path) {
  return detail::g_armed ? detail::Check(call, path) : 0;
}

// Whether a flush that passed the seam is to reach the disk (see Plan::skip_real_syncs).
bool RealSyncs();

// Arms a plan for a scope (a test's run) and disarms at its end.
class ScopedPlan {
 public:
  explicit ScopedPlan(const Plan& plan) { Arm(plan); }
  ~ScopedPlan() { Disarm(); }
  ScopedPlan(const ScopedPlan&) = delete;
  ScopedPlan& operator=(const ScopedPlan&) = delete;
};

}  // namespace halv::platform::faults
