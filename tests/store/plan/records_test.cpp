/*
 * Checks that the record types are exact images of the bytes in the data files, and that their
 * accessors keep to their fields. Layout tests add up offsets and widths and compare some of them
 * with fixed numbers; field tests write through setters and look at the raw bytes, including those
 * next to the field. The rules they pin down are shared by the records: a new record is blank,
 * setters cut or pad with blanks, an entry outside its range is refused or ignored, and the first
 * byte of a record can never be set to the deleted mark.
 */
#include "store/plan/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halv::plan {
namespace {

// Every record's fields, in record order, must cover the record exactly once.
template <class Record>
void ExpectFieldsTile(const std::vector<Field>& fields) {
  std::size_t next = 0;
  for (const Field& f : fields) {
    // A gap shows as an offset larger than the running end, an overlap as a smaller one. The
    // fields must be listed in record order for this to work.
    EXPECT_EQ(f.offset, next) << "field at " << f.offset;
    next = f.offset + f.width;
  }
  EXPECT_EQ(next, Record::kLength);
  // The object must be as large as the record on disk, with no padding, because its bytes are read
  // and written directly.
  EXPECT_EQ(sizeof(Record), Record::kLength);
}

TEST(RecordLayout, FieldsCoverEachRecordWithoutGapOrOverlap) {
  using E = EmployerRecord;
  ExpectFieldsTile<E>({E::kHalvicPlanNumber,
                       E::kEmployerName,
                       E::kAddress1,
                       E::kAddress2,
                       E::kCity,
                       E::kState,
                       E::kZip,
                       E::kPhoneAreaCode,
                       E::kPhoneNumber,
                       E::kCarrierCode,
                       E::kMailToName,
                       E::kMailToAddress,
                       E::kMailToCity,
                       E::kMailToState,
                       E::kMailToZip,
                       E::kPolicyNumber,
                       E::kBenefitCodes,
                       E::kEligibilityAreaCode,
                       E::kEligibilityPhone,
                       E::kReserved});
  using C = CarrierRecord;
  ExpectFieldsTile<C>({C::kPayerId, C::kCarrierCode, C::kCarrierName, C::kAddress1, C::kAddress2,
                       C::kCity, C::kState, C::kZip, C::kPhoneAreaCode, C::kPhoneNumber,
                       C::kReserved});
  using F = FeeScheduleRecord;
  ExpectFieldsTile<F>({F::kHalvicPlanNumber, F::kPreventiveEntries, F::kBasicEntries,
                       F::kMajorEntries, F::kReserved});
  using N1 = NotesRecord1;
  ExpectFieldsTile<N1>({N1::kHalvicPlanNumber, N1::kNoteNumber, N1::kNoteText, N1::kReserved});
  using N2 = NotesRecord2;
  ExpectFieldsTile<N2>({N2::kHalvicPlanNumber, N2::kNoteNumber, N2::kNoteText, N2::kReserved});
  using M = ManagedCarePlanRecord;
  ExpectFieldsTile<M>({M::kHalvicPlanNumber, M::kPlanName, M::kCarrierPlanNumber,
                       M::kAdministratorId, M::kCarrierId, M::kPreApprovalId, M::kFeeLineLayout,
                       M::kEligibilityPhone, M::kPlanCodes, M::kAdministratorName, M::kReserved,
                       M::kListedFeeSchedule});
  ExpectFieldsTile<PlanCodeRecord>({PlanCodeRecord::kPlanCode, PlanCodeRecord::kText});
  using P = ProcedureCodeRecord;
  ExpectFieldsTile<P>({P::kProcedureCode, P::kStandardFlag, P::kDescription});
  ExpectFieldsTile<ModifierRecord>({ModifierRecord::kModifier, ModifierRecord::kDescription});
  using A = AdministratorRecord;
  ExpectFieldsTile<A>({A::kId, A::kName, A::kAddress1, A::kAddress2, A::kCity, A::kState, A::kZip,
                       A::kPhone, A::kUnused});
  using L = FeeLineRecord;
  ExpectFieldsTile<L>({L::kHalvicPlanNumber, L::kProcedureCode, L::kModifier, L::kCoPay, L::kLabFee,
                       L::kLabPaidBy, L::kSupplementalPayment});
}

// Fields whose place other parts of the system rely on by number.
TEST(RecordLayout, FieldsSitAtTheirDocumentedOffsets) {
  struct Case {
    Field field;
    int offset, width;
  };
  // Neighbouring rows can be checked against each other: the benefit codes end at 228 + 43 = 271,
  // and a 3-byte area code brings the eligibility phone to 274; the plan codes end at 82 + 300 =
  // 382, where the administrator name starts.
  const Case cases[] = {
      {EmployerRecord::kCarrierCode, 130, 6},
      {EmployerRecord::kPolicyNumber, 218, 10},
      {EmployerRecord::kBenefitCodes, 228, 43},
      {EmployerRecord::kEligibilityPhone, 274, 8},
      {CarrierRecord::kCarrierName, 13, 30},
      {CarrierRecord::kPhoneAreaCode, 125, 3},
      {FeeScheduleRecord::kMajorEntries, 571, 312},
      {NotesRecord2::kNoteText, 9, 48},
      {ManagedCarePlanRecord::kPlanCodes, 82, 300},
      {ManagedCarePlanRecord::kAdministratorName, 382, 35},
      {AdministratorRecord::kPhone, 136, 13},
      {FeeLineRecord::kSupplementalPayment, 27, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.field.offset, c.offset);
    EXPECT_EQ(c.field.width, c.width);
  }
}

TEST(RecordFields, NewRecordIsBlank) {
  EmployerRecord e;
  EXPECT_EQ(e.raw(), std::string(EmployerRecord::kLength, ' '));
  EXPECT_EQ(e.employerNameTrimmed(), "");
}

TEST(RecordFields, SetterWritesAtItsOffsetOnly) {
  CarrierRecord c;
  ASSERT_TRUE(c.setCarrierName("DOVER"));
  // Built by hand from the offset, so the comparison covers all 140 bytes and a stray write
  // anywhere would show.
  std::string expected(140, ' ');
  expected.replace(13, 5, "DOVER");
  EXPECT_EQ(c.raw(), expected);
  EXPECT_EQ(c.carrierName(), "DOVER" + std::string(25, ' '));
  EXPECT_EQ(c.carrierNameTrimmed(), "DOVER");

  AdministratorRecord a;
  // A visible filler tells an untouched byte from one the setter padded with a blank. The zip is
  // 10 wide: five digits, five blanks.
  a.fill('#');
  ASSERT_TRUE(a.setZip("12345"));
  EXPECT_EQ(a.raw().substr(124, 2), "##");  // state before it untouched
  EXPECT_EQ(a.raw().substr(126, 10), "12345     ");
  EXPECT_EQ(a.raw().substr(136, 1), "#");  // phone after it untouched
}

TEST(RecordFields, SetterPadsCutsAndStopsAtAZeroByte) {
  FeeLineRecord f;
  f.fill('x');
  ASSERT_TRUE(f.setProcedureCode("1234567"));  // 4 wide: cut
  EXPECT_EQ(f.procedureCode(), "1234");
  ASSERT_TRUE(f.setCoPay(""));  // empty: all blanks
  EXPECT_EQ(f.coPay(), "       ");
  // The explicit length of 5 is needed: without it the view would end at the zero byte and the 99
  // behind it would never reach the setter.
  ASSERT_TRUE(
      f.setLabFee(std::string_view("12\0"
                                   "99",
                                   5)));  // no terminator in a record
  EXPECT_EQ(f.labFee(), "12    ");
  // Looks at the whole record, not just the lab fee, since a terminator written one byte past a
  // field would land in its neighbour.
  EXPECT_EQ(f.raw().find('\0'), std::string_view::npos);
}

TEST(RecordFields, DeletedMarkNeverBecomesTheFirstByte) {
  const std::string marked = std::string(1, kDeletedMark) + "123456";
  EmployerRecord e;
  ASSERT_TRUE(e.setHalvicPlanNumber("1234567"));
  // Refusal returns false and keeps the old value. A record that began with the mark would look
  // like a deleted one in the file.
  EXPECT_FALSE(e.setHalvicPlanNumber(marked));
  EXPECT_EQ(e.halvicPlanNumber(), "1234567");  // unchanged
  // The fill path has to refuse the mark too, or it would be a way round the setter.
  EXPECT_FALSE(e.fillField(EmployerRecord::kHalvicPlanNumber, kDeletedMark));
  EXPECT_EQ(e.halvicPlanNumber(), "1234567");

  // Every record's first field refuses it; later fields take any byte.
  EXPECT_FALSE(CarrierRecord().setPayerId(marked));
  EXPECT_FALSE(FeeScheduleRecord().setHalvicPlanNumber(marked));
  EXPECT_FALSE(NotesRecord1().setHalvicPlanNumber(marked));
  EXPECT_FALSE(NotesRecord2().setHalvicPlanNumber(marked));
  EXPECT_FALSE(ManagedCarePlanRecord().setHalvicPlanNumber(marked));
  EXPECT_FALSE(PlanCodeRecord().setPlanCode(marked));
  EXPECT_FALSE(ProcedureCodeRecord().setProcedureCode(marked));
  EXPECT_FALSE(ModifierRecord().setModifier(marked));
  EXPECT_FALSE(AdministratorRecord().setId(marked));
  EXPECT_FALSE(FeeLineRecord().setHalvicPlanNumber(marked));
  EXPECT_TRUE(e.setEmployerName(marked));
  EXPECT_EQ(e.employerName().front(), kDeletedMark);
  // A blank first byte with the mark behind it is fine.
  EXPECT_TRUE(e.setHalvicPlanNumber(" " + marked));
}

TEST(RecordFields, TrimmedReadsLikeACCopy) {
  NotesRecord1 n;
  // An all-zero record reads as empty text, just as a blank one does, which is what the loaders
  // leave for a part they did not find.
  n.zero();
  EXPECT_EQ(n.noteTextTrimmed(), "");
  ASSERT_TRUE(n.setNoteText("  two words  "));
  EXPECT_EQ(n.noteTextTrimmed(), "two words");
  // The text is stored with its two leading blanks, so offset 5 is the blank after "two"; what
  // follows is still in the record but no longer read.
  n.bytes[NotesRecord1::kNoteText.offset + 5] = '\0';  // text ends at a zero byte
  EXPECT_EQ(n.noteTextTrimmed(), "two");
  // The helpers themselves: tests/common/text_test.cpp.
}

TEST(RecordFields, BenefitCodesByPosition) {
  EmployerRecord e;
  e.setBenefitCode(0, 'A');
  e.setBenefitCode(42, 'W');
  // Position 43 would be byte 271, the first of the eligibility area code, so an unchecked write
  // would damage another field. The check on byte 271 below covers this.
  e.setBenefitCode(43, 'X');  // outside: ignored
  e.setBenefitCode(-1, 'X');
  EXPECT_EQ(e.raw()[228], 'A');
  EXPECT_EQ(e.raw()[270], 'W');
  EXPECT_EQ(e.raw()[271], ' ');
  EXPECT_EQ(e.benefitCode(42), 'W');
  // A position outside gives a zero byte, whereas an unset position inside gives a blank.
  EXPECT_EQ(e.benefitCode(43), '\0');
}

TEST(RecordFields, FeeScheduleEntries) {
  FeeScheduleRecord f;
  EXPECT_EQ(FeeScheduleRecord::entryCount(FeeColumn::Preventive), 17);
  EXPECT_EQ(FeeScheduleRecord::entryCount(FeeColumn::Basic), 30);
  EXPECT_EQ(FeeScheduleRecord::entryCount(FeeColumn::Major), 26);
  struct Case {
    FeeColumn column;
    int entry, offset;
  };
  // An entry is 12 bytes, a 5-byte code and a 7-byte amount, so its offset is the column's start
  // plus 12 times the entry. The last Basic entry is 211 + 12 * 29 = 559, and the next 12 bytes
  // end at 571, where Major begins.
  for (const Case& c : {Case{FeeColumn::Preventive, 0, 7}, Case{FeeColumn::Preventive, 16, 199},
                        Case{FeeColumn::Basic, 0, 211}, Case{FeeColumn::Basic, 29, 559},
                        Case{FeeColumn::Major, 0, 571}, Case{FeeColumn::Major, 25, 871}}) {
    // A new record for each case, so an entry written by an earlier case cannot satisfy a later
    // one.
    FeeScheduleRecord r;
    ASSERT_TRUE(r.setCode(c.column, c.entry, "1110"));
    ASSERT_TRUE(r.setAmount(c.column, c.entry, "0012500"));
    EXPECT_EQ(r.raw().substr(c.offset, 12), "1110 0012500") << c.offset;
    EXPECT_EQ(r.code(c.column, c.entry), "1110 ");
    EXPECT_EQ(r.amount(c.column, c.entry), "0012500");
  }
  // One past the last entry, and below the first one. Entry 17 of Preventive would otherwise fall
  // on the first entry of Basic.
  EXPECT_FALSE(f.setCode(FeeColumn::Preventive, 17, "9999"));
  EXPECT_FALSE(f.setAmount(FeeColumn::Major, -1, "1"));
  EXPECT_EQ(f.code(FeeColumn::Major, 26), "");
  EXPECT_EQ(f.raw(), std::string(888, ' '));
}

TEST(RecordFields, PlanCodesAndListedFeeSchedule) {
  ManagedCarePlanRecord m;
  ASSERT_TRUE(m.setPlanCode(0, "PB0001"));
  ASSERT_TRUE(m.setPlanCode(49, "NL9"));
  EXPECT_FALSE(m.setPlanCode(50, "X"));
  EXPECT_EQ(m.raw().substr(82, 6), "PB0001");
  // Codes are 6 bytes each, so the last one starts at 82 + 294 = 376 and ends right before the
  // administrator name.
  EXPECT_EQ(m.raw().substr(82 + 6 * 49, 6), "NL9   ");
  EXPECT_EQ(m.planCode(49), "NL9   ");
  EXPECT_EQ(m.planCode(50), "");

  m.setListedFeeSchedule(0x01020304);
  // The byte order is fixed by the file format, so it is checked on the raw bytes; reading the
  // number back alone would pass with any order.
  EXPECT_EQ(m.raw().substr(418, 4), std::string("\x04\x03\x02\x01", 4));  // little-endian
  EXPECT_EQ(m.listedFeeSchedule(), 0x01020304);
  m.setListedFeeSchedule(-2);
  EXPECT_EQ(m.listedFeeSchedule(), -2);
  // Bytes 382 to 417 are the administrator name (35) and the reserved byte, directly before the
  // number.
  EXPECT_EQ(m.raw().substr(382, 36), std::string(36, ' '));  // neighbours untouched
}

TEST(RecordFields, ModifierPresence) {
  FeeLineRecord f;
  EXPECT_FALSE(f.hasModifier());  // blank
  // The first byte decides: a zero there means no modifier, even though a character follows it.
  f.bytes[FeeLineRecord::kModifier.offset] = '\0';
  f.bytes[FeeLineRecord::kModifier.offset + 1] = '1';
  EXPECT_FALSE(f.hasModifier());  // starts with a zero byte
  ASSERT_TRUE(f.setModifier("01"));
  EXPECT_TRUE(f.hasModifier());
}

}  // namespace
}  // namespace halv::plan
