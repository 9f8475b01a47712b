// An insurance update set of any bytes, applied by the insurance run to a small database.
// The input is the set's files joined by the part separator, in the order of
// kInsuranceUpdateFiles. Nothing may crash or hang, and afterwards each of the five
// insurance sets must be closed properly and sound.
#include <cstdint>

#include "fuzz_support.h"
#include "updater/insurance_update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halv;
  const fuzz::SmallDatabase& db = fuzz::SmallDatabase::get();
  db.restore();
  const std::string folder =
      fuzz::WriteUpdateFolder(fuzz::SplitInput(data, size, std::size(fuzz::kInsuranceUpdateFiles)),
                              fuzz::kInsuranceUpdateFiles);
  fuzz::ClearEngineLeftovers();
  {
    fuzz::QuietUi ui;
    updater::RunInsuranceUpdate(folder);
  }
  for (const char* set : {"halve", "halvc", "halvf", "halv1", "halv2"})
    fuzz::RequireSound(set, "an insurance update");
  return 0;
}

void halv::fuzz::WriteSeeds(const std::string& folder) {
  // Sample sets: new plans, and the plans of the small database itself (replacements).
  WriteBytes(folder + "/new-plans", SampleInput({.plans = 3, .seed = 1}, kInsuranceUpdateFiles));
  WriteBytes(folder + "/new-plans-2", SampleInput({.plans = 2, .seed = 5}, kInsuranceUpdateFiles));
  WriteBytes(folder + "/same-plans", SampleInput(SmallDatabase::kSample, kInsuranceUpdateFiles));
}
