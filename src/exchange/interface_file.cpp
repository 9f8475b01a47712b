#include "exchange/interface_file.h"

#include <cstring>
#include <memory>

#include "common/settings.h"
#include "common/ui.h"
#include "platform/atomic_file.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "store/plan/benefits.h"

namespace halv::exchange {
namespace {

// The amount positions whose display text starts with "$": annual maximum, family maximum,
// deductible, family deductible and the two orthodontic amounts.
constexpr int kAmountPositions[] = {2, 3, 6, 7, 28, 31};

constexpr std::string_view kPolicyMask = "-XXXX";
constexpr std::string_view kPolicyZeros = "-0000";

std::string PathOr(const std::string& path, PlanKind kind) {
  return path.empty() ? InterfaceFilePath(kind) : path;
}

void Warn(std::string_view caption, std::string_view text) {
  userInterface().message(caption, text, Icon::Warning, Buttons::Ok);
}

// Replaces the file with `bytes`; on failure tells the user, under `caption`, that the file
// could not be made (`not_created`) or that the bytes did not go down. 1 on success.
int WriteWhole(const std::string& path, std::string_view bytes, std::string_view caption,
               std::string_view not_created) {
  platform::WriteOutcome out;
  // Not flushed to the disk: the file only carries a plan, or its answer, from one running
  // program to another (a request of the refresh costs a fraction of a millisecond then,
  // instead of two disk flushes).
  if (!path.empty()) out = platform::replacePrivateFile(path, bytes, platform::Flush::No);
  if (out.open != platform::FileStatus::Ok) {
    Warn(caption, not_created);
    return 0;
  }
  if (!out.written) {
    Warn(caption, kNotWrittenMessage);
    return 0;
  }
  return 1;
}

// A request image with the viewer's (and the updater's) messages.
int WriteImage(const std::string& path, std::string_view bytes) {
  return WriteWhole(path, bytes, kViewerCaption, kNotCreatedMessage);
}

// Reads up to `size` bytes of the file into `out`; false when it cannot be opened (a
// missing file, a symlink, or anything else that is not a regular file).
bool ReadPrefix(const std::string& path, void* out, std::size_t size, std::size_t* got) {
  *got = 0;
  platform::InputFile file;
  if (path.empty() || !file.open(path, platform::InputFile::Follow::NoSymlink)) return false;
  *got = file.read(out, size);
  return true;
}

// Hvlink's request read into the zeroed `out`: the file must hold exactly `size` bytes, or
// `out` is zeroed again and the reader's message shown. 1 on success. Our choice for both
// kinds: a file of any other length is no request (a result left from the last exchange, a
// request cut short or something else put there), and reading it as a plan would write a
// junk plan or blank a real one.
int ReadRequest(const std::string& path, void* out, std::size_t size) {
  platform::InputFile file;
  if (path.empty() || !file.open(path, platform::InputFile::Follow::NoSymlink)) {
    Warn(kHvlinkCaption, kNotOpenedMessage);
    return 0;
  }
  std::size_t got = file.read(out, size);
  char beyond;
  if (got == size && file.read(&beyond, 1) != 0) got = 0;  // longer than a request
  if (got != size || file.failed()) {
    std::memset(out, 0, size);
    Warn(kHvlinkCaption, kNotReadMessage);
    return 0;
  }
  return 1;
}

// The INI file behind the registry for the request's settings: "KELVORA", the file of exactly
// that name, where the updater's Setup keeps the UCR fee schedule number. (The updater reads
// the same settings with the practice argument, "KELVORA.ini"; the registry, tried first by
// both, holds one value of each key whatever the argument.)
constexpr char kRequestSettingsIni[] = "KELVORA";

std::int32_t SettingNumber(const char* key, const char* default_value) {
  char buffer[64] = {};
  ReadSetting("GENERAL", key, default_value, buffer, sizeof buffer, kRequestSettingsIni);
  return DecimalValue(buffer, sizeof buffer);
}

}  // namespace

std::string InterfaceFilePath(PlanKind kind) {
  std::string home = platform::kelvoraHome();
  if (home.empty()) return {};
  return platform::joinPath(
      home, kind == PlanKind::Insurance ? kInsuranceFileName : kManagedCareFileName);
}

std::string_view InsuranceRequest::percentageText(int position) const {
  if (position < 0 || position >= plan::kBenefitPositionCount) return {};
  return {plan.benefit_texts[position], 4};
}

bool ManagedCareRequest::feeLineBelongs(int i) const {
  if (i < 0 || i >= kFeeLines) return false;
  return std::memcmp(fee_lines[i].fee.bytes, plan.bytes,
                     plan::ManagedCarePlanRecord::kHalvicPlanNumber.width) == 0;
}

void BuildInsuranceRequest(const plan::InsurancePlan& plan, InsuranceRequest& out) {
  std::memcpy(static_cast<void*>(&out), &plan, sizeof out);

  char* policy = out.plan.employer.bytes + plan::EmployerRecord::kPolicyNumber.offset;
  const int width = plan::EmployerRecord::kPolicyNumber.width;
  for (int start = width - static_cast<int>(kPolicyMask.size()); start >= 0; --start) {
    if (std::memcmp(policy + start, kPolicyMask.data(), kPolicyMask.size()) == 0) {
      std::memcpy(policy + start, kPolicyZeros.data(), kPolicyZeros.size());
      break;
    }
  }

  for (int position : kAmountPositions) {
    char* text = out.plan.benefit_texts[position];
    if (text[0] != '$') continue;
    char rest[plan::kBenefitTextSize] = {};
    // The text after the "$" up to its terminator; the last byte of the slot stays zero.
    std::size_t n = ::strnlen(text + 1, plan::kBenefitTextSize - 1);
    std::memcpy(rest, text + 1, n);
    std::memcpy(text, rest, plan::kBenefitTextSize);
  }
}

ManagedCareSettings ReadManagedCareSettings() {
  ManagedCareSettings s;
  s.ucr_fee_schedule = SettingNumber("MCSETUP1", "1");
  s.patient_lab_fee = SettingNumber("MCSETUP2", "0");
  s.reassociate = SettingNumber("MCSETUP3", "0");
  return s;
}

void BuildManagedCareRequest(const plan::ManagedCarePlan& plan, const ManagedCareSettings& settings,
                             std::int32_t missing_codes_schedule, ManagedCareRequest& out) {
  // The plan image runs from the plan record to the last fee line; the plan's spare fee
  // record (read by the loader past the last line) is not part of it.
  static_assert(offsetof(plan::ManagedCarePlan, spare_fee_line) ==
                ManagedCareRequest::kSize - offsetof(ManagedCareRequest, plan) - 1);
  std::memset(static_cast<void*>(&out), ' ', sizeof out);
  std::memcpy(static_cast<void*>(&out.plan), &plan,
              offsetof(plan::ManagedCarePlan, spare_fee_line));
  ManagedCareRequest::SetInt32(out.ucr_fee_schedule, settings.ucr_fee_schedule);
  ManagedCareRequest::SetInt32(out.patient_lab_fee, settings.patient_lab_fee);
  ManagedCareRequest::SetInt32(out.reassociate, settings.reassociate);
  ManagedCareRequest::SetInt32(out.missing_codes_schedule, missing_codes_schedule);
}

int DecimalValue(const char* text, std::size_t size) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < size ? text[k] : '\0'; };
  while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r')) ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
  long long value = 0;
  // Capped well inside int: the texts converted here are a few characters long.
  while (at(i) >= '0' && at(i) <= '9' && value < 1000000000LL) value = value * 10 + (at(i++) - '0');
  if (value >= 1000000000LL) value = 1000000000LL;
  return static_cast<int>(negative ? -value : value);
}

std::string ResultBytes(int code) {
  std::string text = std::to_string(code);
  text.resize(2, '\0');  // "2" NUL; longer texts keep their first two characters
  return text;
}

int WriteInsuranceRequest(const plan::InsurancePlan& plan, const std::string& path) {
  InsuranceRequest request;
  BuildInsuranceRequest(plan, request);
  return WriteImage(PathOr(path, PlanKind::Insurance),
                    {reinterpret_cast<const char*>(&request), sizeof request});
}

int WriteManagedCareRequest(const plan::ManagedCarePlan& plan, std::int32_t missing_codes_schedule,
                            const std::string& path) {
  // 40 KB: kept off the stack of the caller's event handler.
  auto request = std::make_unique<ManagedCareRequest>();
  BuildManagedCareRequest(plan, ReadManagedCareSettings(), missing_codes_schedule, *request);
  return WriteImage(PathOr(path, PlanKind::ManagedCare),
                    {reinterpret_cast<const char*>(request.get()), sizeof *request});
}

int ReadInsuranceRequest(InsuranceRequest& out, const std::string& path) {
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  return ReadRequest(PathOr(path, PlanKind::Insurance), &out, sizeof out);
}

int ReadManagedCareRequest(ManagedCareRequest& out, const std::string& path) {
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  return ReadRequest(PathOr(path, PlanKind::ManagedCare), &out, sizeof out);
}

int WriteResult(PlanKind kind, int code, const std::string& path) {
  return WriteWhole(PathOr(path, kind), ResultBytes(code), kResultWriterCaption,
                    kResultNotCreatedMessage);
}

int ReadResult(PlanKind kind, const std::string& path) {
  char bytes[3] = {};  // a third byte: the request is still there
  std::size_t got = 0;
  if (!ReadPrefix(PathOr(path, kind), bytes, sizeof bytes, &got)) {
    Warn(kViewerCaption, kNotCreatedMessage);
    return 0;
  }
  if (got == 0) {
    Warn(kViewerCaption, kResultNotWrittenMessage);
    return 0;
  }
  if (got > 2) return kNoResult;
  return DecimalValue(bytes, got);
}

bool ResultReady(const std::string& path) {
  char bytes[3];
  std::size_t got = 0;
  return ReadPrefix(PathOr(path, PlanKind::Insurance), bytes, sizeof bytes, &got) && got == 2;
}

ResultMessage ResultMessageFor(PlanKind kind, int code) {
  if (code == kNoResult) {
    return {kind == PlanKind::Insurance
                ? "Hvlink gave no result for the Halvic insurance plan: whether it was added to "
                  "or updated in Kelvora is not known. Look the plan up in Kelvora."
                : "Hvlink gave no result for the Halvic managed care plan: whether it was added "
                  "to or updated in Kelvora is not known. Look the plan up in Kelvora.",
            false};
  }
  if (kind == PlanKind::Insurance) {
    switch (code) {
      case 1:
        return {"Halvic insurance plan was not added to Kelvora!", false};
      case 2:
        return {"Halvic insurance plan was added to Kelvora.", true};
      case 3:
        return {"Halvic insurance plan was not updated in Kelvora!", false};
      case 4:
        return {"Halvic insurance plan was updated in Kelvora.", true};
      default:
        return {"Halvic insurance plan was not added to or updated in Kelvora!", false};
    }
  }
  switch (code) {
    case 1:
      return {"Halvic managed care plan was not added to Kelvora!", false};
    case 2:
      return {"Halvic managed care plan was added to Kelvora.", true};
    case 3:
      return {"Halvic managed care plan was not updated in Kelvora!", false};
    case 4:
      return {"Halvic managed care plan was updated in Kelvora.", true};
    default:
      return {"Halvic managed care plan was not added to or updated in Kelvora!", false};
  }
}

void ShowResultMessage(PlanKind kind, int code) {
  ResultMessage m = ResultMessageFor(kind, code);
  userInterface().message(kViewerCaption, m.text, m.success ? Icon::Information : Icon::Warning,
                          Buttons::Ok);
}

}  // namespace halv::exchange
