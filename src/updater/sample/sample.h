// Sample update sets: believable fictional employers, carriers, fee schedules and notes in
// the exact byte formats of an insurance update set, split over several numbered files, with
// the two deletion lists; and, when asked for, a managed care set (ADA codes, modifiers,
// administrators, plans, fee lines, plan codes and its three deletion lists) in the same
// folder. Deterministic for a seed; used by "halvdb sample", the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halv::updater {

inline constexpr int kSampleMaxPlans = 1000000;
inline constexpr int kSampleMaxManagedCarePlans = 10000;

struct SampleOptions {
  int plans = 500;  // 1 to kSampleMaxPlans
  std::uint64_t seed = 1;
  int managed_care_plans = 0;  // 0 (no managed care set) to kSampleMaxManagedCarePlans
};

// What a managed care sample set holds (records per file kind, list entries, files written).
struct ManagedCareSampleSummary {
  long procedure_codes = 0;
  long modifiers = 0;
  long administrators = 0;  // administrators, carriers and pre-approval addresses
  long plans = 0;
  long fee_lines = 0;
  long plan_codes = 0;
  long deleted_plans = 0;
  long deleted_plan_codes = 0;
  long deleted_administrators = 0;
  int files = 0;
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
  int files = 0;  // insurance files
  ManagedCareSampleSummary managed_care;
};

// Writes the insurance set, and the managed care set when `managed_care_plans` is not 0,
// into `folder` (created when missing). Refuses a folder that already holds update files of
// either kind, so that two sets are never mixed. Returns an empty text on success, else what
// went wrong.
std::string WriteSampleUpdateSet(const std::string& folder, const SampleOptions& options,
                                 SampleSummary* summary = nullptr);

// The plan number of plan `index` (0-based) of a sample set with that many plans: seven
// digits, rising with the index.
std::string SamplePlanNumber(const SampleOptions& options, int index);

// The managed care set alone (`managed_care_plans` plans, at least 1), with the same rules.
std::string WriteSampleManagedCareSet(const std::string& folder, const SampleOptions& options,
                                      ManagedCareSampleSummary* summary = nullptr);

// The plan id of managed care plan `index` (0-based): "M" and six digits, rising with the
// index.
std::string SampleManagedCarePlanId(const SampleOptions& options, int index);

// Whether `name` is the name of an update file of either kind (so a folder holding one
// already holds a set).
bool IsSampleUpdateFileName(std::string_view name);

// The managed care update files of `set_folder` as the service ships them: into
// `package_folder` (created; it must hold no update set, marker or package program yet) go
// the marker "mcfc01.01" and the program "MCFULL.EXE", or with `update_package` "mcmc01.01"
// and "MCUPDATE.EXE". The program is a shell script of ours carrying a tar archive of the
// files; run in a folder, it unpacks them there. Empty text on success, else what went wrong.
std::string WriteSamplePackage(const std::string& set_folder, const std::string& package_folder,
                               bool update_package);

// Spreads the insurance update files of `folder` over `disks` (1 to kSampleMaxDisks) disk
// folders "disk1", "disk2", ... inside it, in name order and about the same number of files
// on each, every disk with its marker ("DISK01OF.03" on the first of three). The files are
// moved; managed care files stay where they are. Empty text on success.
inline constexpr int kSampleMaxDisks = 99;
std::string SplitSampleOverDisks(const std::string& folder, int disks);

// The marker file name of disk `disk` of `disks`: "DISK01OF.03".
std::string SampleDiskMarker(int disk, int disks);

}  // namespace halv::updater
