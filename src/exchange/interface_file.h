// The interface files: how the viewer and the updater hand one plan to Hvlink, and how Hvlink
// hands its answer back. Two files with fixed names in KELVORA_HOME, "insintf.kvr" (insurance)
// and "mcintf.kvr" (managed care), each in one of two forms:
//
//   request  a fixed-size binary image of the plan, written by the viewer or the updater:
//            InsuranceRequest (7264 bytes) or ManagedCareRequest (40042 bytes);
//   result   exactly two bytes, the result code as decimal text, written by Hvlink in its
//            place ("2" NUL for 2, "21" for 21).
//
// Integers inside a request are 32-bit little-endian; text fields are the plan database's
// fixed-width fields (blank-padded, not terminated). No side deletes a file; the next
// request replaces the last result. Only one exchange is in flight at a time, by protocol.
//
// Every file is written whole and atomically (a private temporary file renamed into place),
// mode 0600, and never through a symlink: a symlink or anything else that is not a regular
// file at the name is refused. Every failure reaches the user through common/ui.h with the
// message and caption of the side that met it, so the viewer, the updater, Hvlink and
// halvdb share one code path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "store/plan/records.h"

namespace halv::exchange {

enum class PlanKind { Insurance, ManagedCare };

inline constexpr char kInsuranceFileName[] = "insintf.kvr";
inline constexpr char kManagedCareFileName[] = "mcintf.kvr";

// The interface file of a kind: its name in KELVORA_HOME (created with mode 0700 when
// missing). Empty when no home folder can be found.
std::string InterfaceFilePath(PlanKind kind);

// ---------------------------------------------------------------------------------------
// Request images. Both are byte images with alignment 1: a buffer read from the file is
// the struct, and the struct's bytes are what is written.

// The insurance request: the viewer's current insurance plan image, byte for byte
// (employer 0, benefit texts 286 + 100·p, carrier 4586, fee schedule 4726, notes 5614 and
// 6334), after the writer's two changes (policy number "-XXXX", "$" of amount texts).
struct InsuranceRequest {
  static constexpr std::size_t kSize = 7264;

  plan::InsurancePlan plan;

  // Halvic plan number (offset 0, 7 characters) as stored.
  std::string_view halvicPlanNumber() const { return plan.employer.halvicPlanNumber(); }
  // The benefit code byte of position p (offset 228 + p); 0 outside 0..42.
  char benefitCode(int position) const { return plan.employer.benefitCode(position); }
  // The benefit text of position p up to its terminator (at most 99 characters).
  std::string_view benefitText(int position) const { return plan.benefitText(position); }
  // The first four characters of the benefit text of a percentage position (11, 13, 15,
  // 32: preventive, basic, major, orthodontic), as stored (zeros included).
  std::string_view percentageText(int position) const;
  // The fee schedule is read only when its first byte is not zero; a plan without one has
  // a blank there, and its blank entries are skipped one by one.
  bool feeScheduleRead() const { return plan.fee_schedule.bytes[0] != '\0'; }
};
static_assert(sizeof(InsuranceRequest) == InsuranceRequest::kSize);
static_assert(alignof(InsuranceRequest) == 1);

// One fee line of the managed-care request: the fee line record, the description of its
// procedure code and of its modifier (84 bytes).
using ManagedCareFeeLine = plan::FeeLineSlot;

// The managed-care request: four settings, then the managed-care plan image as the viewer
// holds it (plan record, 50 plan-code texts, three parties, 400 fee lines), one spare byte.
struct ManagedCareRequest {
  static constexpr std::size_t kSize = 40042;
  static constexpr int kFeeLines = plan::kFeeLineSlots;

  char lead[2];                             // two blanks
  unsigned char ucr_fee_schedule[4];        // "MCSETUP1": UCR fee schedule of the practice
  unsigned char patient_lab_fee[4];         // "MCSETUP2": 1 = patient's lab fee into the co-pay
  unsigned char reassociate[4];             // "MCSETUP3": 1 = re-associate on update
  unsigned char missing_codes_schedule[4];  // 1..999 from the viewer; 0 when never chosen
  plan::ManagedCarePlanRecord plan;         // offset 18; listed fee schedule at 436
  char plan_code_texts[plan::ManagedCarePlanRecord::kPlanCodeCount][plan::kPlanCodeTextSize];
  plan::AdministratorRecord administrator;  // 5940
  plan::AdministratorRecord carrier;        // 6107
  plan::AdministratorRecord pre_approval;   // 6274
  ManagedCareFeeLine fee_lines[kFeeLines];  // 6441 + 84·i
  char spare;                               // 40041, not read

  std::int32_t ucrFeeSchedule() const { return Int32At(ucr_fee_schedule); }
  std::int32_t patientLabFee() const { return Int32At(patient_lab_fee); }
  std::int32_t reassociateFlag() const { return Int32At(reassociate); }
  std::int32_t missingCodesFeeSchedule() const { return Int32At(missing_codes_schedule); }
  std::int32_t listedFeeSchedule() const { return plan.listedFeeSchedule(); }
  // Whether fee line i belongs to the plan: its first 7 bytes equal the request's plan id
  // (unused lines are blank and never match a plan id that is not blank itself).
  bool feeLineBelongs(int i) const;

  static std::int32_t Int32At(const unsigned char* b) {
    return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                     std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
  }
  static void SetInt32(unsigned char* b, std::int32_t value) {
    auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  }
};
static_assert(sizeof(ManagedCareRequest) == ManagedCareRequest::kSize);
static_assert(alignof(ManagedCareRequest) == 1);
static_assert(offsetof(ManagedCareRequest, plan) == 18);
static_assert(offsetof(ManagedCareRequest, plan_code_texts) == 440);
static_assert(offsetof(ManagedCareRequest, administrator) == 5940);
static_assert(offsetof(ManagedCareRequest, carrier) == 6107);
static_assert(offsetof(ManagedCareRequest, pre_approval) == 6274);
static_assert(offsetof(ManagedCareRequest, fee_lines) == 6441);
static_assert(offsetof(ManagedCareRequest, spare) == 40041);

// ---------------------------------------------------------------------------------------
// Building the images (no file involved; the writers below use these).

// The insurance request of `plan`: a copy, the plan itself untouched. The policy/group
// number gets "-0000" over the first "-XXXX" found at start 5, 4, 3, 2, 1, 0 of the field
// (so of two, the later one); each amount text (positions 2, 3, 6, 7, 28, 31) that starts
// with "$" is written without it, zero-filled behind.
void BuildInsuranceRequest(const plan::InsurancePlan& plan, InsuranceRequest& out);

// The settings that travel in a managed-care request.
struct ManagedCareSettings {
  std::int32_t ucr_fee_schedule = 1;  // "MCSETUP1"
  std::int32_t patient_lab_fee = 0;   // "MCSETUP2"
  std::int32_t reassociate = 0;       // "MCSETUP3"
};

// Reads "MCSETUP1" (default "1"), "MCSETUP2" and "MCSETUP3" (default "0") of section
// "GENERAL" from the settings store, with the INI file "KELVORA" (exactly that name) behind
// the registry, each as a decimal number (text that is not a number gives 0).
ManagedCareSettings ReadManagedCareSettings();

// The managed-care request of `plan`: two blanks, the settings, the missing-codes fee
// schedule, the plan image; the spare byte blank.
void BuildManagedCareRequest(const plan::ManagedCarePlan& plan, const ManagedCareSettings& settings,
                             std::int32_t missing_codes_schedule, ManagedCareRequest& out);

// The integer value of a decimal text of at most `size` bytes as a C conversion reads it:
// leading white space skipped, an optional sign, then digits; a NUL or any other character
// ends it; no digits give 0.
int DecimalValue(const char* text, std::size_t size);

// The two bytes of the result form of `code` ("2" NUL, "21").
std::string ResultBytes(int code);

// ---------------------------------------------------------------------------------------
// Writers and readers. Returns follow the project's convention: 1 success, 0 failure.

// Viewer and updater. Writes the insurance request of `plan` into "insintf.kvr" (or `path`
// when given). On failure the user sees "Temp file did not create!" (nothing could be
// created) or "Buffer not written to temp file!" (caption "Kelvora Halvic Viewer", warning);
// the file is then as it was.
int WriteInsuranceRequest(const plan::InsurancePlan& plan, const std::string& path = {});

// Viewer (and halvdb). Writes the managed-care request of `plan` with the settings read now
// and the missing-codes fee schedule into "mcintf.kvr" (or `path`), with the same messages.
int WriteManagedCareRequest(const plan::ManagedCarePlan& plan, std::int32_t missing_codes_schedule,
                            const std::string& path = {});

// Hvlink. Reads the request into `out` (cleared to zeros first). Each reader takes only a
// file of exactly its request's size (7264 and 40042 bytes). "Temp file did not open!" when
// the file cannot be opened, "File not written to Buffer!" when it has another length or
// cannot be read (caption "HVLINK.EXE", warning; `out` is all zeros then); the import then
// returns 1 and writes nothing. The file is left as it is.
int ReadInsuranceRequest(InsuranceRequest& out, const std::string& path = {});
int ReadManagedCareRequest(ManagedCareRequest& out, const std::string& path = {});

// Hvlink. Replaces the interface file of `kind` with the two result bytes of `code`.
// "Temp file did not Create!" or "Buffer not written to temp file!" (caption
// "HVLINK.EXE: WriteReturnValueToFile", warning) on failure.
int WriteResult(PlanKind kind, int code, const std::string& path = {});

// Viewer. The result code in the interface file of `kind`: its first two bytes as decimal
// text. 0 with "Temp file did not create!" when the file cannot be opened, 0 with "Result
// Buffer not written to temp file!" when it is empty (caption "Kelvora Halvic Viewer",
// warning). Our choice: a file longer than two bytes still holds the request, so Hvlink
// wrote no result (it could not, or it did not run): kNoResult, never the value of the
// request's first two bytes, since nobody can tell whether the plan was imported.
inline constexpr int kNoResult = -1;
int ReadResult(PlanKind kind, const std::string& path = {});

// Updater. True when the insurance file (or `path`) holds exactly two bytes. Silent.
bool ResultReady(const std::string& path = {});

// ---------------------------------------------------------------------------------------
// The viewer's words for a result code.

struct ResultMessage {
  std::string_view text;
  bool success;  // information icon for 2 and 4, exclamation otherwise
};

// The message the viewer shows for `code`: insurance knows 1..4, 21, 23, 31, 33; managed care
// 1..4; kNoResult says that whether the plan was added or updated is not known; every other
// value is the kind's "not added to or updated" message.
ResultMessage ResultMessageFor(PlanKind kind, int code);

// Shows it (caption "Kelvora Halvic Viewer", no owner).
void ShowResultMessage(PlanKind kind, int code);

// Message texts and captions shared with the programs and the tests.
inline constexpr std::string_view kViewerCaption = "Kelvora Halvic Viewer";
inline constexpr std::string_view kHvlinkCaption = "HVLINK.EXE";
inline constexpr std::string_view kResultWriterCaption = "HVLINK.EXE: WriteReturnValueToFile";
inline constexpr std::string_view kNotCreatedMessage = "Temp file did not create!";
inline constexpr std::string_view kNotWrittenMessage = "Buffer not written to temp file!";
inline constexpr std::string_view kResultNotWrittenMessage =
    "Result Buffer not written to temp file!";
inline constexpr std::string_view kNotOpenedMessage = "Temp file did not open!";
inline constexpr std::string_view kNotReadMessage = "File not written to Buffer!";
inline constexpr std::string_view kResultNotCreatedMessage = "Temp file did not Create!";

}  // namespace halv::exchange
