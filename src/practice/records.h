// The record layouts of the practice database: the one place that knows where each field
// of a practice record lies. A record object is exactly its record length, so it is handed
// to the record API (kvrdb.h) as the record buffer as it is.
//
// Field forms, as the practice system keeps them:
//   text     single-byte characters, zero-terminated when shorter than the field; a new
//            record is all zero. `setX` writes at most `max_chars` characters (never more
//            than the field holds) and zero-fills the rest of the field, so no tail of an
//            older, longer text survives. The default `max_chars` leaves room for the zero.
//   integer  little-endian, signed (32-bit unless said otherwise).
//   date     the practice system's integer date (kvr.h: year * 10000 + month * 100 + day).
//   money    cents.
// Bytes no field names are ours to leave zero (docs/practice.md lists them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace halv::practice {

// Little-endian 32-bit integers as practice records hold them.
inline std::int32_t GetInt32(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<std::int32_t>(v);
}
inline void PutInt32(unsigned char* p, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A text field: byte offset and the bytes it occupies.
struct TextField {
  std::uint16_t offset;
  std::uint16_t width;
};

template <std::size_t N>
struct PracticeRecord {
  static constexpr std::size_t kLength = N;

  PracticeRecord() { clear(); }
  void clear() { std::memset(bytes, 0, N); }

  unsigned char* data() { return bytes; }
  const unsigned char* data() const { return bytes; }
  std::string_view raw() const { return {reinterpret_cast<const char*>(bytes), N}; }

  // The text up to its first zero byte (at most the field's width).
  std::string_view text(TextField f) const {
    const char* p = reinterpret_cast<const char*>(bytes + f.offset);
    std::size_t n = 0;
    while (n < f.width && p[n] != '\0') ++n;
    return {p, n};
  }
  void setText(TextField f, std::string_view value, std::size_t max_chars) {
    std::size_t n = value.size();
    if (std::size_t zero = value.find('\0'); zero != std::string_view::npos) n = zero;
    n = n < max_chars ? n : max_chars;
    n = n < f.width ? n : f.width;
    std::memset(bytes + f.offset, 0, f.width);
    std::memcpy(bytes + f.offset, value.data(), n);
  }

  std::int32_t int32(std::uint16_t offset) const { return GetInt32(bytes + offset); }
  void setInt32(std::uint16_t offset, std::int32_t value) { PutInt32(bytes + offset, value); }
  std::int16_t int16(std::uint16_t offset) const {
    return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  }
  void setInt16(std::uint16_t offset, std::int16_t value) {
    auto v = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<unsigned char>(v);
    bytes[offset + 1] = static_cast<unsigned char>(v >> 8);
  }

  unsigned char bytes[N];
};

// Declares a text field: kName, name() and setName(value[, max_chars]).
#define KV_TEXT(name, Name, offset, width)                                    \
  static constexpr TextField k##Name{offset, width};                          \
  std::string_view name() const { return this->text(k##Name); }               \
  void set##Name(std::string_view value, std::size_t max_chars = (width)-1) { \
    this->setText(k##Name, value, max_chars);                                 \
  }
// Declares an integer field of 4, 2 or 1 bytes: kName (its offset), name() and setName().
#define KV_INT32(name, Name, offset)                         \
  static constexpr std::uint16_t k##Name = offset;           \
  std::int32_t name() const { return this->int32(k##Name); } \
  void set##Name(std::int32_t value) { this->setInt32(k##Name, value); }
#define KV_INT16(name, Name, offset)                         \
  static constexpr std::uint16_t k##Name = offset;           \
  std::int16_t name() const { return this->int16(k##Name); } \
  void set##Name(std::int16_t value) { this->setInt16(k##Name, value); }
#define KV_BYTE(name, Name, offset)                          \
  static constexpr std::uint16_t k##Name = offset;           \
  std::uint8_t name() const { return this->bytes[k##Name]; } \
  void set##Name(std::uint8_t value) { this->bytes[k##Name] = value; }

// The three deductible types of a plan and of a coverage category.
enum DeductibleType : int {
  kStandardDeductible = 0,
  kPreventiveDeductible = 1,
  kOtherDeductible = 2
};
inline constexpr int kDeductibleTypes = 3;

// Insurance plan (file 268; key 269 = plan number, key 275 = Halvic plan number).
struct PracticePlanRecord : PracticeRecord<468> {
  KV_INT32(planNumber, PlanNumber, 2)          // unique, given by the database on add
  KV_INT32(employerNumber, EmployerNumber, 6)  // the plan's employer record
  KV_TEXT(carrierName, CarrierName, 10, 32)
  KV_TEXT(groupPlanName, GroupPlanName, 42, 32)
  KV_TEXT(streetAddress, StreetAddress, 74, 31)
  KV_TEXT(city, City, 105, 23)
  KV_TEXT(administratorPhone, AdministratorPhone, 160, 14)
  KV_TEXT(groupNumber, GroupNumber, 192, 11)
  KV_BYTE(benefitYearStartMonth, BenefitYearStartMonth, 224)  // 1 ... 12
  KV_BYTE(addedByInterface, AddedByInterface, 225)  // 1: the Halvic interface added the plan
  KV_INT32(importDate, ImportDate, 229)             // date of the last import
  KV_INT32(annualMaximum, AnnualMaximum, 233)       // cents
  KV_INT32(planNumberCopy, PlanNumberCopy, 241)     // the plan number again
  KV_BYTE(inactive, Inactive, 249)                  // 1: the office no longer uses the plan
  KV_TEXT(state, State, 253, 3)
  KV_TEXT(zip, Zip, 274, 11)
  KV_TEXT(telephone, Telephone, 289, 17)
  KV_TEXT(address2, Address2, 306, 31)
  KV_INT16(feeScheduleNumber, FeeScheduleNumber, 337)  // 0 = none, else 1 ... 999
  KV_TEXT(halvicPlanNumber, HalvicPlanNumber, 363, 8)  // key 275: 7 characters and a zero
  KV_TEXT(payerId, PayerId, 372, 6)

  // Deductibles in cents by type (DeductibleType), for one person, for life, for a family.
  static constexpr std::uint16_t kIndividualDeductibles = 379;
  static constexpr std::uint16_t kLifetimeDeductibles = 391;
  static constexpr std::uint16_t kFamilyDeductibles = 403;
  std::int32_t individualDeductible(int type) const {
    return deductible(kIndividualDeductibles, type);
  }
  std::int32_t lifetimeDeductible(int type) const { return deductible(kLifetimeDeductibles, type); }
  std::int32_t familyDeductible(int type) const { return deductible(kFamilyDeductibles, type); }
  void setIndividualDeductible(int type, std::int32_t cents) {
    setDeductible(kIndividualDeductibles, type, cents);
  }
  void setLifetimeDeductible(int type, std::int32_t cents) {
    setDeductible(kLifetimeDeductibles, type, cents);
  }
  void setFamilyDeductible(int type, std::int32_t cents) {
    setDeductible(kFamilyDeductibles, type, cents);
  }

 private:
  static bool validType(int type) { return type >= 0 && type < kDeductibleTypes; }
  std::int32_t deductible(std::uint16_t base, int type) const {
    return validType(type) ? int32(static_cast<std::uint16_t>(base + 4 * type)) : 0;
  }
  void setDeductible(std::uint16_t base, int type, std::int32_t cents) {
    if (validType(type)) setInt32(static_cast<std::uint16_t>(base + 4 * type), cents);
  }
};

// Employer of a plan (file 36; key 37 = the byte at 0 and the employer number).
struct PracticeEmployerRecord : PracticeRecord<210> {
  KV_BYTE(recordKind, RecordKind, 0)           // 0 for every employer record
  KV_INT32(employerNumber, EmployerNumber, 2)  // unique, given by the database on add
  KV_TEXT(name, Name, 6, 32)
  KV_TEXT(address1, Address1, 38, 31)
  KV_TEXT(city, City, 69, 16)
  KV_TEXT(state, State, 126, 3)
  KV_TEXT(zip, Zip, 147, 6)
  KV_TEXT(telephone, Telephone, 162, 17)
  KV_TEXT(address2, Address2, 179, 31)
};

// Coverage of a plan for one range of procedure codes (file 34; key 35 = plan number).
struct PracticeCoverageRecord : PracticeRecord<50> {
  KV_INT32(planNumber, PlanNumber, 2)
  KV_TEXT(firstCode, FirstCode, 6, 10)
  KV_TEXT(lastCode, LastCode, 16, 10)
  KV_BYTE(percent, Percent, 30)
  KV_TEXT(name, Name, 32, 16)
  KV_BYTE(deductibleType, DeductibleType, 49)  // DeductibleType, or 255 for none
};

// One payment of a plan's payment table (file 68; key 69 = plan number and code).
struct PracticePaymentRecord : PracticeRecord<26> {
  KV_INT32(planNumber, PlanNumber, 2)
  KV_TEXT(code, Code, 6, 10)
  KV_INT32(amount, Amount, 16)         // cents
  KV_BYTE(officeFlag, OfficeFlag, 20)  // the office's own mark; an import keeps it
  KV_INT32(date, Date, 22)             // date of the import that wrote the amount
};

// The practice system's procedure code (file 1; key 4 = code text).
struct PracticeProcedureRecord : PracticeRecord<469> {
  KV_TEXT(code, Code, 0, 10)  // "D0120" or "00120"
  KV_TEXT(description, Description, 10, 40)
  KV_INT32(procedureNumber, ProcedureNumber, 50)  // > 0; fee records refer to it
  KV_INT16(kind, Kind, 54)                        // kNotTreatment: a charge, not a treatment
  KV_BYTE(retired, Retired, 275)                  // 1: a code the office no longer uses

  static constexpr std::int16_t kNotTreatment = 999;
};

// A fee, or the name of a fee schedule (file 106; key 107 = procedure number and schedule).
// A record with procedure number 0 is the name record of its schedule.
struct PracticeFeeRecord : PracticeRecord<16> {
  KV_INT32(procedureNumber, ProcedureNumber, 2)  // 0 for a name record
  KV_INT16(scheduleNumber, ScheduleNumber, 6)    // 1 ... 999
  KV_INT32(amount, Amount, 8)                    // fee record: cents
  KV_TEXT(scheduleName, ScheduleName, 8, 8)      // name record: 7 characters, empty = free

  static constexpr int kSchedules = 999;
};

static_assert(sizeof(PracticePlanRecord) == 468);
static_assert(sizeof(PracticeEmployerRecord) == 210);
static_assert(sizeof(PracticeCoverageRecord) == 50);
static_assert(sizeof(PracticePaymentRecord) == 26);
static_assert(sizeof(PracticeProcedureRecord) == 469);
static_assert(sizeof(PracticeFeeRecord) == 16);

#undef KV_TEXT
#undef KV_INT32
#undef KV_INT16
#undef KV_BYTE

}  // namespace halv::practice
