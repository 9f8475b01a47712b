// Runs a command once per call it makes on its files, with that call failing (EIO or
// ENOSPC through the platform's fault seam), and checks what the files hold after each.
//
// HALV_FAULT_STRIDE=k fails every k-th call only (the tests' own default keeps the test
// command to seconds); HALV_FAULT_PERSISTENT=1 also fails, for each call, that call and
// every one after it (a disk that stays full). scripts/fault-sweep.sh sets both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fault_injection.h"

namespace halv::test {

// `run` puts its files in place and runs the command; `verify(call)` looks at the files
// after a run whose call of kind `call` failed (flushes skip the disk meanwhile, as they do
// in the runs). Returns the number of calls the command makes (its fault points); prints it
// with the number of runs.
template <class Run, class Verify>
std::uint64_t SweepFaults(const std::string& what, std::uint64_t default_stride, Run run,
                          Verify verify) {
  namespace faults = platform::faults;
  std::uint64_t points = 0;
  {
    faults::ScopedPlan count({faults::kAllCalls, 0, 0, false, "", true});
    run();
    points = faults::Counted();
  }
  const char* stride_text = std::getenv("HALV_FAULT_STRIDE");
  const long asked = stride_text ? std::atol(stride_text) : 0;
  const std::uint64_t stride = asked > 0 ? static_cast<std::uint64_t>(asked) : default_stride;
  const char* persistent_text = std::getenv("HALV_FAULT_PERSISTENT");
  const bool with_persistent = persistent_text && std::string(persistent_text) == "1";
  std::uint64_t runs = 0;
  for (bool persistent : {false, true}) {
    if (persistent && !with_persistent) break;
    for (std::uint64_t n = 1; n <= points; n += stride) {
      SCOPED_TRACE(what + ": call " + std::to_string(n) + " of " + std::to_string(points) +
                   (persistent ? " and every one after it" : "") + " fails");
      faults::FileCall failed;
      {
        faults::ScopedPlan plan({faults::kAllCalls, n, 0, persistent, "", true});
        run();
        EXPECT_TRUE(faults::Fired());
        failed = faults::FiredCall();
      }
      ++runs;
      faults::ScopedPlan no_flushes({faults::kAllCalls, 0, 0, false, "", true});
      verify(failed);
      if (::testing::Test::HasFatalFailure()) return points;
    }
  }
  std::printf("%s: %llu fault points, %llu runs with a failing call\n", what.c_str(),
              static_cast<unsigned long long>(points), static_cast<unsigned long long>(runs));
  ::testing::Test::RecordProperty(what + " fault points", std::to_string(points));
  ::testing::Test::RecordProperty(what + " runs", std::to_string(runs));
  return points;
}

}  // namespace halv::test
