// A managed-care request of any bytes, read from the interface file and imported into a small
// practice database, as Hvlink does on command 101 ("MC", or "MCAS" for every other input
// length). Nothing may crash or hang; a file that is not exactly a request's size must be
// refused (result 1) with the practice database as it was; the input fitted to that size
// (cut, or padded with zero bytes) must give one of the import's codes with no more rejected
// codes than the list holds; and a plan that was added or updated must be found again by a
// batch import of the same request, on the same fee schedule (never added twice, never a
// second schedule).
#include <cstdint>
#include <memory>

#include "exchange/interface_file.h"
#include "fuzz_support.h"
#include "link/core/fee_schedules.h"
#include "link/core/managed_care_import.h"
#include "link/core/practice_db.h"
#include "practice/database.h"
#include "practice/kvrdb.h"
#include "practice/sample.h"
#include "store/plan/managed_care_plan.h"

namespace {

using namespace halv;

// The practice database, made once and put back before every input.
struct PracticeImage {
  std::string folder = fuzz::Workspace() + "/home/kvdata";
  fuzz::FolderImage image;
  PracticeImage() {
    fuzz::Require(practice::CreatePracticeDatabase(folder).empty(), "practice database");
    fuzz::Require(practice::FillPracticeSample(folder, true).empty(), "practice sample");
    image.capture(folder);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PracticeImage* practice_db = new PracticeImage;
  practice_db->image.restore(practice_db->folder);
  fuzz::ClearEngineLeftovers();
  link::ResetFeeScheduleNames();  // the names on file are the image's again
  const std::string path = exchange::InterfaceFilePath(exchange::PlanKind::ManagedCare);
  std::string bytes(reinterpret_cast<const char*>(data), size);

  fuzz::QuietUi ui;
  fuzz::Require(link::DbStartSession() == 0, "practice session");
  link::DbOpenFile(link::kSlotAccessMode);
  const link::ManagedCareImportOptions options{
      .batch = false, .supplemental = size % 2 == 1, .d_codes = size % 4 < 2};
  link::RejectedCodes rejected;
  if (size != exchange::ManagedCareRequest::kSize) {
    fuzz::WriteBytes(path, bytes);
    const int refused = link::RunManagedCareImport(options, rejected).code;
    fuzz::Require(refused == 1, "a request of " + std::to_string(size) +
                                    " bytes was not refused: " + std::to_string(refused));
    fuzz::Require(practice_db->image.matches(practice_db->folder),
                  "a refused request changed the practice database");
    bytes.resize(exchange::ManagedCareRequest::kSize, '\0');
  }
  fuzz::WriteBytes(path, bytes);
  const link::ManagedCareImportResult result = link::RunManagedCareImport(options, rejected);
  fuzz::Require(result.code >= 1 && result.code <= 4,
                "import result " + std::to_string(result.code));
  fuzz::Require(rejected.count() <= link::RejectedCodes::kMaxEntries, "rejected codes");
  if (result.code == 2 || result.code == 4) {
    fuzz::WriteBytes(path, bytes);
    const link::ManagedCareImportResult again = link::RunManagedCareImport(
        {.batch = true, .supplemental = options.supplemental, .d_codes = options.d_codes},
        rejected);
    fuzz::Require(again.code == 4,
                  "the imported plan was not found again: " + std::to_string(again.code));
    fuzz::Require(again.schedule == result.schedule, "the plan moved from schedule " +
                                                         std::to_string(result.schedule) + " to " +
                                                         std::to_string(again.schedule));
  }
  link::DbEndSession();
  return 0;
}

void halv::fuzz::WriteSeeds(const std::string& folder) {
  // Requests of the small database's plans as the viewer writes them (missing-codes schedule
  // 1 or none, the settings' defaults or the lab and re-associate options on), a result left
  // in the file, and a request one byte short.
  SmallDatabase::get();
  auto plan = std::make_unique<plan::ManagedCarePlan>();
  auto request = std::make_unique<exchange::ManagedCareRequest>();
  for (int i : {0, 1, 2}) {
    Require(plan::LoadManagedCarePlan(
                *plan, updater::SampleManagedCarePlanId(SmallDatabase::kSample, i)) == 0,
            "sample plan");
    const exchange::ManagedCareSettings settings{
        .ucr_fee_schedule = 2, .patient_lab_fee = i % 2, .reassociate = i / 2};
    exchange::BuildManagedCareRequest(*plan, settings, i == 1 ? 0 : 1, *request);
    const std::string_view image(reinterpret_cast<const char*>(request.get()), sizeof *request);
    WriteBytes(folder + "/plan-" + std::to_string(i), image);
    if (i == 0) WriteBytes(folder + "/one-byte-short", image.substr(0, image.size() - 1));
  }
  WriteBytes(folder + "/result", std::string_view("2\0", 2));
}
