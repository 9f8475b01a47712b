// A managed care update package of any bytes, applied by the managed care run to a small
// database. The first byte's lowest bit tells a full package (1) from an update package;
// the rest is the package's files joined by the part separator, in the order of
// kManagedCareUpdateFiles. Nothing may crash or hang, and afterwards each of the six
// managed care sets must be closed properly and sound.
#include <cstdint>

#include "fuzz_support.h"
#include "updater/managed_care_update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halv;
  if (size < 1) return 0;
  const fuzz::SmallDatabase& db = fuzz::SmallDatabase::get();
  db.restore();
  const std::string folder = fuzz::WriteUpdateFolder(
      fuzz::SplitInput(data + 1, size - 1, std::size(fuzz::kManagedCareUpdateFiles)),
      fuzz::kManagedCareUpdateFiles);
  fuzz::ClearEngineLeftovers();
  {
    fuzz::QuietUi ui;
    updater::RunManagedCareUpdate(folder, (data[0] & 1) ? updater::ManagedCarePackage::Full
                                                        : updater::ManagedCarePackage::Update);
  }
  for (const char* set : {"mcplan", "mcpcode", "mcada", "mcmod", "mcadmin", "mcfee"})
    fuzz::RequireSound(set, "a managed care update");
  return 0;
}

void halv::fuzz::WriteSeeds(const std::string& folder) {
  // Sample packages, full and update: new plans, and the plans of the small database itself.
  const updater::SampleOptions fresh{.plans = 1, .seed = 3, .managed_care_plans = 1};
  WriteBytes(folder + "/full-new-plan", "\x01" + SampleInput(fresh, kManagedCareUpdateFiles));
  WriteBytes(folder + "/update-new-plan",
             std::string(1, '\0') + SampleInput(fresh, kManagedCareUpdateFiles));
  WriteBytes(folder + "/update-same-plans",
             std::string(1, '\0') + SampleInput(SmallDatabase::kSample, kManagedCareUpdateFiles));
}
