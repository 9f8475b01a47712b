// Sample insurance update sets: believable fictional employers, carriers, fee schedules and
// notes in the exact byte formats of an update set, split over several numbered files, with
// the two deletion lists. Deterministic for a seed; used by "halvdb sample", the tests and
// the benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace halv::updater {

inline constexpr int kSampleMaxPlans = 1000000;

struct SampleOptions {
  int plans = 500;  // 1 to kSampleMaxPlans
  std::uint64_t seed = 1;
};

// What a sample set holds (records per family, deletion list entries, files written).
struct SampleSummary {
  long employers = 0;
  long carriers = 0;
  long fee_schedules = 0;  // records written, repeated consecutive records included
  long notes1 = 0;
  long notes2 = 0;
  long delete_pur = 0;
  long delete_old = 0;
  int files = 0;
};

// Writes the set into `folder` (created when missing). Refuses a folder that already holds
// update files, so that two sets are never mixed. Returns an empty text on success, else
// what went wrong.
std::string WriteSampleUpdateSet(const std::string& folder, const SampleOptions& options,
                                 SampleSummary* summary = nullptr);

// The plan number of plan `index` (0-based) of a sample set with that many plans: seven
// digits, rising with the index.
std::string SamplePlanNumber(const SampleOptions& options, int index);

}  // namespace halv::updater
