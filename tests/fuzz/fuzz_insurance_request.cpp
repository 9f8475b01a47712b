// An insurance request of any bytes, read from the interface file and imported into a small
// practice database, as Hvlink does on command 101. Nothing may crash or hang; a file that is
// not exactly a request's size must be refused (result 1) with the practice database as it
// was; the input fitted to that size (cut, or padded with zero bytes) must give one of the
// import's codes; and a plan that was added or updated under a Halvic number must be found
// again by a batch import of the same request (never added twice).
#include <cstdint>
#include <memory>

#include "exchange/interface_file.h"
#include "fuzz_support.h"
#include "link/core/insurance_import.h"
#include "link/core/practice_db.h"
#include "practice/database.h"
#include "practice/kvrdb.h"
#include "practice/sample.h"
#include "store/plan/insurance_plan.h"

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

bool KnownResult(int code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 21:
    case 23:
    case 31:
    case 33:
      return true;
    default:
      return false;
  }
}

// The Halvic number as the import keys it: up to a zero byte, trailing blanks removed.
bool BlankNumber(std::string_view request) {
  std::string_view n = plan::CutAtZero(request.substr(0, std::min<std::size_t>(7, request.size())));
  return plan::TrimTrailingBlanks(n).empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PracticeImage* practice_db = new PracticeImage;
  practice_db->image.restore(practice_db->folder);
  fuzz::ClearEngineLeftovers();
  const std::string path = exchange::InterfaceFilePath(exchange::PlanKind::Insurance);
  std::string bytes(reinterpret_cast<const char*>(data), size);

  fuzz::QuietUi ui;
  fuzz::Require(link::DbStartSession() == 0, "practice session");
  link::DbOpenFile(link::kSlotAccessMode);
  const link::InsuranceImportOptions options{.batch = false, .d_codes = size % 2 == 0};
  link::RejectedCodes rejected;
  if (size != exchange::InsuranceRequest::kSize) {
    fuzz::WriteBytes(path, bytes);
    const int refused = link::RunInsuranceImport(options, rejected);
    fuzz::Require(refused == 1, "a request of " + std::to_string(size) +
                                    " bytes was not refused: " + std::to_string(refused));
    fuzz::Require(practice_db->image.matches(practice_db->folder),
                  "a refused request changed the practice database");
    bytes.resize(exchange::InsuranceRequest::kSize, '\0');
  }
  fuzz::WriteBytes(path, bytes);
  const int result = link::RunInsuranceImport(options, rejected);
  fuzz::Require(KnownResult(result), "import result " + std::to_string(result));
  fuzz::Require(rejected.count() <= link::RejectedCodes::kMaxEntries, "rejected codes");
  if ((result == 2 || result == 4) && !BlankNumber(bytes)) {
    const int again =
        link::RunInsuranceImport({.batch = true, .d_codes = options.d_codes}, rejected);
    fuzz::Require(again == 4, "the imported plan was not found again: " + std::to_string(again));
  }
  link::DbEndSession();
  return 0;
}

void halv::fuzz::WriteSeeds(const std::string& folder) {
  // Requests of the small database's plans, as the viewer writes them, and two short ones.
  SmallDatabase::get();
  auto plan = std::make_unique<plan::InsurancePlan>();
  auto request = std::make_unique<exchange::InsuranceRequest>();
  for (int i : {0, 5}) {
    plan::LoadInsurancePlan(*plan, updater::SamplePlanNumber(SmallDatabase::kSample, i));
    Require(plan->shown(), "sample plan");
    exchange::BuildInsuranceRequest(*plan, *request);
    WriteBytes(folder + "/plan-" + std::to_string(i),
               std::string_view(reinterpret_cast<const char*>(request.get()), sizeof *request));
  }
  WriteBytes(folder + "/number-only", "1000001");
  WriteBytes(folder + "/blank-number", std::string(300, ' '));
}
