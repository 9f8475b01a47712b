// The record layouts of the plan database: the one place that knows where each field lies.
// Every record is a fixed-length byte array of single-byte text fields, left-aligned and
// blank-padded, never terminated inside the record. A record object is exactly its record
// length, so it is handed to the engine as the record buffer as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.h"

namespace halv::plan {

// A field of a record: byte offset and width.
struct Field {
  std::uint16_t offset;
  std::uint16_t width;
};

// Field contents read as text (common/text.h): `FieldText` is the field as a C copy of it
// would read, up to its first zero byte (records zeroed before a failed read hold zeros),
// without blanks at either end.
using halv::CutAtZero;
using halv::FieldText;
using halv::TrimBlanks;
using halv::TrimLeadingBlanks;
using halv::TrimTrailingBlanks;

// The byte that marks a deleted record when it stands first; a live record never begins
// with it.
inline constexpr char kDeletedMark = static_cast<char>(0xFF);

template <std::size_t N>
struct FixedRecord {
  static constexpr std::size_t kLength = N;

  // A new record is blank, like a cleared one.
  FixedRecord() { clear(); }

  char* data() { return bytes; }
  const char* data() const { return bytes; }
  std::string_view raw() const { return {bytes, N}; }

  void fill(char c) { std::memset(bytes, c, N); }
  void clear() { fill(' '); }
  void zero() { fill('\0'); }

  // The field's bytes exactly as stored.
  std::string_view get(Field f) const { return {bytes + f.offset, f.width}; }
  // The field as text: up to a zero byte, blanks removed at both ends.
  std::string_view trimmed(Field f) const { return FieldText(get(f)); }
  // Writes `value` left-aligned, padded with blanks and cut to the width. The value ends at
  // its first zero byte, so no terminator ever lands inside the record. A value that would
  // put the deleted mark in the record's first byte is refused (false, record unchanged).
  bool set(Field f, std::string_view value) {
    value = CutAtZero(value);
    if (value.size() > f.width) value = value.substr(0, f.width);
    if (f.offset == 0 && !value.empty() && value.front() == kDeletedMark) return false;
    std::memset(bytes + f.offset, ' ', f.width);
    if (!value.empty()) std::memcpy(bytes + f.offset, value.data(), value.size());
    return true;
  }
  // Fills a field with one byte (reserved fields are zero when a record is added). The
  // deleted mark is refused for the first field, as in `set`.
  bool fillField(Field f, char c) {
    if (f.offset == 0 && f.width != 0 && c == kDeletedMark) return false;
    std::memset(bytes + f.offset, c, f.width);
    return true;
  }

  char bytes[N];
};

// Declares a field with its constant and accessors: name() raw, nameTrimmed() as text,
// setName(value).
#define HALV_FIELD(name, Name, offset, width)                               \
  static constexpr Field k##Name{offset, width};                            \
  std::string_view name() const { return this->get(k##Name); }              \
  std::string_view name##Trimmed() const { return this->trimmed(k##Name); } \
  bool set##Name(std::string_view value) { return this->set(k##Name, value); }

// Insurance employer: the plan's main record (file "halve").
struct EmployerRecord : FixedRecord<286> {
  static constexpr int kBenefitPositions = 43;

  HALV_FIELD(halvicPlanNumber, HalvicPlanNumber, 0, 7)
  HALV_FIELD(employerName, EmployerName, 7, 30)
  HALV_FIELD(address1, Address1, 37, 30)
  HALV_FIELD(address2, Address2, 67, 30)
  HALV_FIELD(city, City, 97, 15)
  HALV_FIELD(state, State, 112, 2)
  HALV_FIELD(zip, Zip, 114, 5)
  HALV_FIELD(phoneAreaCode, PhoneAreaCode, 119, 3)
  HALV_FIELD(phoneNumber, PhoneNumber, 122, 8)
  HALV_FIELD(carrierCode, CarrierCode, 130, 6)  // refers to CarrierRecord::kCarrierCode
  HALV_FIELD(mailToName, MailToName, 136, 30)
  HALV_FIELD(mailToAddress, MailToAddress, 166, 30)
  HALV_FIELD(mailToCity, MailToCity, 196, 15)
  HALV_FIELD(mailToState, MailToState, 211, 2)
  HALV_FIELD(mailToZip, MailToZip, 213, 5)
  HALV_FIELD(policyNumber, PolicyNumber, 218, 10)
  HALV_FIELD(benefitCodes, BenefitCodes, 228, 43)  // position p at byte 228 + p
  HALV_FIELD(eligibilityAreaCode, EligibilityAreaCode, 271, 3)
  HALV_FIELD(eligibilityPhone, EligibilityPhone, 274, 8)
  HALV_FIELD(reserved, Reserved, 282, 4)

  // The benefit code of position 0..42; 0 outside that range.
  char benefitCode(int position) const {
    return position >= 0 && position < kBenefitPositions ? bytes[kBenefitCodes.offset + position]
                                                         : '\0';
  }
  void setBenefitCode(int position, char code) {
    if (position >= 0 && position < kBenefitPositions)
      bytes[kBenefitCodes.offset + position] = code;
  }
};

// Insurance carrier (file "halvc").
struct CarrierRecord : FixedRecord<140> {
  HALV_FIELD(payerId, PayerId, 0, 7)  // electronic claims; blank when none
  HALV_FIELD(carrierCode, CarrierCode, 7, 6)
  HALV_FIELD(carrierName, CarrierName, 13, 30)
  HALV_FIELD(address1, Address1, 43, 30)
  HALV_FIELD(address2, Address2, 73, 30)
  HALV_FIELD(city, City, 103, 15)
  HALV_FIELD(state, State, 118, 2)
  HALV_FIELD(zip, Zip, 120, 5)
  HALV_FIELD(phoneAreaCode, PhoneAreaCode, 125, 3)
  HALV_FIELD(phoneNumber, PhoneNumber, 128, 8)
  HALV_FIELD(reserved, Reserved, 136, 4)
};

// The three fee columns of an insurance fee schedule.
enum class FeeColumn { Preventive, Basic, Major };

// Insurance fee schedule (file "halvf"): three columns of 12-byte entries, each a procedure
// code (5, blank when unused) and an amount (7: cents as right-aligned digits with leading
// zeros, or a short text such as "NOT COV").
struct FeeScheduleRecord : FixedRecord<888> {
  static constexpr std::uint16_t kEntryWidth = 12;
  static constexpr std::uint16_t kCodeWidth = 5;
  static constexpr std::uint16_t kAmountWidth = 7;

  HALV_FIELD(halvicPlanNumber, HalvicPlanNumber, 0, 7)
  HALV_FIELD(preventiveEntries, PreventiveEntries, 7, 17 * 12)
  HALV_FIELD(basicEntries, BasicEntries, 211, 30 * 12)
  HALV_FIELD(majorEntries, MajorEntries, 571, 26 * 12)
  HALV_FIELD(reserved, Reserved, 883, 5)

  static constexpr Field column(FeeColumn c) {
    return c == FeeColumn::Preventive ? kPreventiveEntries
           : c == FeeColumn::Basic    ? kBasicEntries
                                      : kMajorEntries;
  }
  static constexpr int entryCount(FeeColumn c) { return column(c).width / kEntryWidth; }
  // The code and amount fields of entry i of a column; {0, 0} (an empty field) outside it.
  static constexpr Field codeField(FeeColumn c, int i) {
    return i >= 0 && i < entryCount(c)
               ? Field{static_cast<std::uint16_t>(column(c).offset + i * kEntryWidth), kCodeWidth}
               : Field{0, 0};
  }
  static constexpr Field amountField(FeeColumn c, int i) {
    return i >= 0 && i < entryCount(c)
               ? Field{static_cast<std::uint16_t>(column(c).offset + i * kEntryWidth + kCodeWidth),
                       kAmountWidth}
               : Field{0, 0};
  }

  std::string_view code(FeeColumn c, int i) const { return get(codeField(c, i)); }
  std::string_view amount(FeeColumn c, int i) const { return get(amountField(c, i)); }
  bool setCode(FeeColumn c, int i, std::string_view v) {
    return codeField(c, i).width != 0 && set(codeField(c, i), v);
  }
  bool setAmount(FeeColumn c, int i, std::string_view v) {
    return amountField(c, i).width != 0 && set(amountField(c, i), v);
  }
};

// Insurance notes (files "halv1" and "halv2"): plan number, note number (orders the notes
// of a plan), note text, reserved.
template <std::size_t N, std::uint16_t TextWidth>
struct NotesRecordLayout : FixedRecord<N> {
  HALV_FIELD(halvicPlanNumber, HalvicPlanNumber, 0, 7)
  HALV_FIELD(noteNumber, NoteNumber, 7, 2)
  HALV_FIELD(noteText, NoteText, 9, TextWidth)
  HALV_FIELD(reserved, Reserved, 9 + TextWidth, N - 9 - TextWidth)
};
struct NotesRecord1 : NotesRecordLayout<48, 35> {};
struct NotesRecord2 : NotesRecordLayout<62, 48> {};

// Managed-care plan (file "mcplan").
struct ManagedCarePlanRecord : FixedRecord<422> {
  static constexpr int kPlanCodeCount = 50;
  static constexpr std::uint16_t kPlanCodeWidth = 6;

  HALV_FIELD(halvicPlanNumber, HalvicPlanNumber, 0, 7)
  HALV_FIELD(planName, PlanName, 7, 30)
  HALV_FIELD(carrierPlanNumber, CarrierPlanNumber, 37, 10)
  HALV_FIELD(administratorId, AdministratorId, 47, 7)
  HALV_FIELD(carrierId, CarrierId, 54, 7)
  HALV_FIELD(preApprovalId, PreApprovalId, 61, 7)
  // "2": lab fee and paid-by, "3": supplemental payment, "4": both, other: neither.
  HALV_FIELD(feeLineLayout, FeeLineLayout, 68, 1)
  HALV_FIELD(eligibilityPhone, EligibilityPhone, 69, 13)
  HALV_FIELD(planCodes, PlanCodes, 82, 50 * 6)  // code i at 82 + 6i
  HALV_FIELD(administratorName, AdministratorName, 382, 35)
  HALV_FIELD(reserved, Reserved, 417, 1)
  // A 32-bit little-endian integer, kept only locally; not text.
  static constexpr Field kListedFeeSchedule{418, 4};

  static constexpr Field planCodeField(int i) {
    return i >= 0 && i < kPlanCodeCount
               ? Field{static_cast<std::uint16_t>(kPlanCodes.offset + i * kPlanCodeWidth),
                       kPlanCodeWidth}
               : Field{0, 0};
  }
  std::string_view planCode(int i) const { return get(planCodeField(i)); }
  bool setPlanCode(int i, std::string_view v) {
    return planCodeField(i).width != 0 && set(planCodeField(i), v);
  }

  std::int32_t listedFeeSchedule() const {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes + kListedFeeSchedule.offset);
    return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                     std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
  }
  void setListedFeeSchedule(std::int32_t number) {
    auto u = static_cast<std::uint32_t>(number);
    for (int i = 0; i < 4; ++i)
      bytes[kListedFeeSchedule.offset + i] = static_cast<char>(u >> (8 * i));
  }
};

// Managed-care plan code and its benefit text (file "mcpcode").
struct PlanCodeRecord : FixedRecord<116> {
  HALV_FIELD(planCode, PlanCode, 0, 6)
  HALV_FIELD(text, Text, 6, 110)
};

// Procedure code and its description (file "mcada").
struct ProcedureCodeRecord : FixedRecord<37> {
  HALV_FIELD(procedureCode, ProcedureCode, 0, 4)
  HALV_FIELD(standardFlag, StandardFlag, 4, 1)  // "N" = not a standard ADA code
  HALV_FIELD(description, Description, 5, 32)
};

// Procedure code modifier (file "mcmod").
struct ModifierRecord : FixedRecord<14> {
  HALV_FIELD(modifier, Modifier, 0, 2)
  HALV_FIELD(description, Description, 2, 12)
};

// Administrator, carrier or pre-approval address (file "mcadmin").
struct AdministratorRecord : FixedRecord<167> {
  HALV_FIELD(id, Id, 0, 7)
  HALV_FIELD(name, Name, 7, 35)
  HALV_FIELD(address1, Address1, 42, 30)
  HALV_FIELD(address2, Address2, 72, 30)
  HALV_FIELD(city, City, 102, 22)
  HALV_FIELD(state, State, 124, 2)
  HALV_FIELD(zip, Zip, 126, 10)
  HALV_FIELD(phone, Phone, 136, 13)
  HALV_FIELD(unused, Unused, 149, 18)  // carried as delivered; the viewer does not read it
};

// Managed-care fee line (file "mcfee"). Money fields are texts shown as stored after trimming.
struct FeeLineRecord : FixedRecord<33> {
  HALV_FIELD(halvicPlanNumber, HalvicPlanNumber, 0, 7)
  HALV_FIELD(procedureCode, ProcedureCode, 7, 4)
  HALV_FIELD(modifier, Modifier, 11, 2)  // blank or starting with a zero byte = none
  HALV_FIELD(coPay, CoPay, 13, 7)
  HALV_FIELD(labFee, LabFee, 20, 6)
  HALV_FIELD(labPaidBy, LabPaidBy, 26, 1)  // "P" patient, "A" administrator, "B" both
  HALV_FIELD(supplementalPayment, SupplementalPayment, 27, 6)

  // Whether the fee line names a modifier.
  bool hasModifier() const { return !modifierTrimmed().empty(); }
};

#undef HALV_FIELD

static_assert(sizeof(EmployerRecord) == 286);
static_assert(sizeof(CarrierRecord) == 140);
static_assert(sizeof(FeeScheduleRecord) == 888);
static_assert(sizeof(NotesRecord1) == 48);
static_assert(sizeof(NotesRecord2) == 62);
static_assert(sizeof(ManagedCarePlanRecord) == 422);
static_assert(sizeof(PlanCodeRecord) == 116);
static_assert(sizeof(ProcedureCodeRecord) == 37);
static_assert(sizeof(ModifierRecord) == 14);
static_assert(sizeof(AdministratorRecord) == 167);
static_assert(sizeof(FeeLineRecord) == 33);

}  // namespace halv::plan
