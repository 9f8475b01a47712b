/*
 * Writes a made-up insurance update set into a folder and counts what it wrote. Carriers are made
 * first and kept, because an employer record copies its carrier's code and address; then one pass
 * over the plans streams employers, fee schedules and two kinds of notes, and the two deletion
 * lists follow. One random stream, seeded from the options, supplies the record contents, so an
 * added, dropped or moved draw changes what comes after it. Plan numbers come from the options
 * alone. The writers share one error text, and the managed care set is added only while it is
 * empty.
 */
#include "updater/sample/sample.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "store/plan/benefits.h"
#include "store/plan/records.h"
#include "updater/insurance_update.h"
#include "updater/managed_care_update.h"
#include "updater/sample/sample_support.h"
#include "updater/update_files.h"
#include "updater/update_source.h"

namespace halv::updater {

using namespace halv::plan;

namespace {

using namespace sample_support;

// ---- word lists (fictional names) ------------------------------------------------------

constexpr std::string_view kTrades[] = {
    "TOOL & DIE",     "PUBLIC SCHOOLS", "LOGISTICS",        "MEDICAL GROUP",   "CREDIT UNION",
    "MANUFACTURING",  "FOODS",          "COUNTY EMPLOYEES", "BUILDERS",        "PRINTING",
    "AUTO PARTS",     "DAIRY COOP",     "ANIMAL HOSPITAL",  "PLUMBING SUPPLY", "ENGINEERING",
    "TRANSIT AUTH",   "HARDWARE",       "ELECTRIC COOP",    "COMMUNITY COLL",  "BAKERY",
    "FREIGHT LINES",  "LUMBER",         "GRAIN ELEVATOR",   "HOME HEALTH",     "FIRE DISTRICT",
    "WATER DISTRICT", "NURSERY",        "MACHINE WORKS",    "PACKAGING",       "LAW OFFICES",
};
constexpr std::string_view kCompanySuffixes[] = {"", "", " INC", " LLC", " CO", " CORP"};
constexpr std::string_view kCarrierStems[] = {
    "NORTHGATE", "KEYSTONE",    "TRILLIUM",    "BLUE HERON", "MERIDIAN", "CARDINAL", "LAMPLIGHTER",
    "SEQUOIA",   "ATLAS",       "GRANITE OAK", "HARBORVIEW", "PIONEER",  "SENTINEL", "CASCADE",
    "BEACON",    "CORNERSTONE", "EVERGREEN",   "FRONTIER",   "HERITAGE", "LANDMARK",
};
constexpr std::string_view kCarrierKinds[] = {
    "DENTAL ASSURANCE", "MUTUAL DENTAL", "BENEFIT TRUST", "HEALTH PLANS", "DENTAL SERVICE",
    "LIFE & CASUALTY",  "DENTAL PLAN",   "BENEFIT ADMIN", "INSURANCE CO", "DENTAL NETWORK",
};

// Procedure codes by fee column.
constexpr std::string_view kPreventiveCodes[] = {
    "D0120", "D0140", "D0150", "D0210", "D0220", "D0230", "D0272", "D0274", "D0330",
    "D1110", "D1120", "D1206", "D1208", "D1351", "D1510", "D1516", "D0180", "D0170"};
constexpr std::string_view kBasicCodes[] = {
    "D2140", "D2150", "D2160", "D2161", "D2330", "D2331", "D2332", "D2391",
    "D2392", "D2393", "D2394", "D3110", "D3220", "D3310", "D3320", "D3330",
    "D4210", "D4341", "D4342", "D4355", "D4910", "D7111", "D7140", "D7210",
    "D7220", "D7230", "D7240", "D7310", "D9110", "D9230", "D2940", "D3120"};
constexpr std::string_view kMajorCodes[] = {
    "D2740", "D2750", "D2751", "D2752", "D2790", "D2792", "D2950", "D2954", "D5110",
    "D5120", "D5211", "D5212", "D5213", "D5214", "D5750", "D5751", "D6010", "D6058",
    "D6240", "D6242", "D6750", "D6752", "D6790", "D8070", "D8080", "D8090", "D6065"};
constexpr std::string_view kAmountWords[] = {"NOT AVL", "BY RPT", "NOT COV", "UCR"};

constexpr std::string_view kNotes1Texts[] = {
    "EXAMS 2 PER CALENDAR YEAR",
    "BW XRAYS 1 SET PER 12 MONTHS",
    "FMX 1 IN 5 YEARS",
    "SEALANTS TO AGE 14 PERM MOLARS",
    "FLUORIDE TO AGE 19",
    "CROWNS 1 PER TOOTH PER 5 YEARS",
    "MISSING TOOTH CLAUSE APPLIES",
    "WAITING PERIOD 6 MOS BASIC",
    "WAITING PERIOD 12 MOS MAJOR",
    "PERIO MAINT 4 PER YR W/ PROPHY",
    "COMPOSITES ANTERIOR ONLY",
    "NIGHTGUARDS NOT COVERED",
    "IMPLANTS COVERED AT 50%",
    "ORTHO LIFETIME MAX $1500",
    "PREDETERMINATION OVER $300",
    "DEPENDENTS TO AGE 26",
    "COB: STANDARD",
    "NONDUPLICATION OF BENEFITS",
    "CLEANINGS 1 PER 6 MONTHS",
    "PANO 1 IN 3 YEARS",
    "SPACE MAINTAINERS TO AGE 14",
    "SRP 1 PER QUAD PER 24 MOS",
};
constexpr std::string_view kNotes2Texts[] = {
    "SEND NARRATIVE WITH CROWN BUILDUP CLAIMS",
    "ALTERNATE BENEFIT: AMALGAM FOR POSTERIOR RESINS",
    "XRAYS REQUIRED WITH ALL PERIO AND MAJOR CLAIMS",
    "ORTHO PAID MONTHLY AFTER INITIAL PAYMENT OF 25%",
    "GENERAL ANESTHESIA ONLY WITH 3 OR MORE EXTRACTIONS",
    "BENEFITS END LAST DAY OF MONTH OF TERMINATION",
    "CLAIMS MUST BE FILED WITHIN 12 MONTHS OF SERVICE",
    "PRIOR EXTRACTIONS NOT COVERED FOR REPLACEMENT",
    "ELIGIBILITY BY PHONE ONLY; NO FAX VERIFICATION",
    "POST AND CORE PAID ONLY WITH A COVERED CROWN",
    "TMJ TREATMENT EXCLUDED UNDER THIS CONTRACT",
    "BONDING AND VENEERS CONSIDERED COSMETIC",
    "SEE CARRIER WEB PORTAL FOR FREQUENCY HISTORY",
    "EMERGENCY EXAM COUNTS TOWARD EXAM FREQUENCY",
};

// A right-aligned cent amount with leading zeros: 7 characters.
std::string Cents(long cents) {
  // No decimal point is written: 150 dollars come in as 15000 and leave as "0015000". The largest
  // amount asked for, 180099, still fits the seven digits.
  char s[16];
  std::snprintf(s, sizeof s, "%07ld", cents);
  return s;
}

// The claims office name is not set in the carrier record; it is kept beside it for the mail-to
// name of the employers.
struct Carrier {
  CarrierRecord record;
  std::string claims_office;
};

// The index counts through the stems first and the kinds second: 20 stems and 10 kinds give 200
// distinct names. Index 25 takes stem 5 and kind 1, "CARDINAL MUTUAL DENTAL"; index 200 starts
// over as "NORTHGATE DENTAL ASSURANCE 2".
Carrier MakeCarrier(Random& rng, int index) {
  Carrier c;
  CarrierRecord& r = c.record;
  std::string_view stem = kCarrierStems[index % std::size(kCarrierStems)];
  std::string_view kind =
      kCarrierKinds[(index / std::size(kCarrierStems)) % std::size(kCarrierKinds)];
  std::string name = std::string(stem) + " " + std::string(kind);
  const int combinations = static_cast<int>(std::size(kCarrierStems) * std::size(kCarrierKinds));
  if (index >= combinations) {
    name += ' ';
    name += std::to_string(index / combinations + 1);  // a second office of the same name
  }
  char code[16];
  // The number alone keeps the codes apart, since with at most 5000 carriers the remainder never
  // wraps. Index 25 becomes "CM0026".
  std::snprintf(code, sizeof code, "%.1s%.1s%04d", stem.data(), kind.data(), (index + 1) % 10000);
  const Place& place = rng.pick(kPlaces);
  r.setPayerId(rng.chance(750) ? Digits(rng, 5) : std::string());
  r.setCarrierCode(code);
  r.setCarrierName(name);
  r.setAddress1("PO BOX " + std::to_string(rng.between(1000, 99999)));
  r.setAddress2(rng.chance(300) ? std::string("CLAIMS DEPARTMENT") : std::string());
  r.setCity(place.city);
  r.setState(place.state);
  r.setZip(Zip(rng, place));
  r.setPhoneAreaCode(rng.pick(kTollFree));
  r.setPhoneNumber(Phone(rng));
  c.claims_office = std::string(stem) + " CLAIMS";
  return c;
}

// One roll of a thousand sorts the outcome: 40 parts blank, 15 parts '*', 10 parts a code outside
// the dictionary, and the other 935 a listed code. A position without a dictionary is left blank
// whatever the roll.
char BenefitCode(Random& rng, int position) {
  std::span<const BenefitEntry> dictionary = BenefitDictionary(position);
  int roll = rng.below(1000);
  if (dictionary.empty() || roll < 40) return ' ';
  if (roll < 55) return '*';
  if (roll < 65) {
    // A code the position's dictionary does not list.
    for (char c : std::string_view("#@?!%&+=~^")) {
      // An empty lookup means the position does not list the character. When all ten are listed
      // the result falls back to a blank.
      if (LookupBenefit(position, c).empty()) return c;
    }
    return ' ';
  }
  return dictionary[static_cast<std::size_t>(rng.below(static_cast<int>(dictionary.size())))].code;
}

// Ties the employer to its carrier by carrier code, and copies the carrier's address into the
// mail-to fields under the claims office name. The carrier must therefore be complete before this
// is called.
EmployerRecord MakeEmployer(Random& rng, const std::string& plan_number, const Carrier& carrier) {
  EmployerRecord r;
  const Place& place = rng.pick(kPlaces);
  r.setHalvicPlanNumber(plan_number);
  r.setEmployerName(std::string(rng.pick(kNameStems)) + " " + std::string(rng.pick(kTrades)) +
                    std::string(rng.pick(kCompanySuffixes)));
  r.setAddress1(Street(rng));
  r.setAddress2(rng.chance(250) ? std::string(rng.pick(kSecondLines)) : std::string());
  r.setCity(place.city);
  r.setState(place.state);
  r.setZip(Zip(rng, place));
  r.setPhoneAreaCode(place.area);
  r.setPhoneNumber(Phone(rng));
  r.setCarrierCode(carrier.record.carrierCode());
  r.setMailToName(carrier.claims_office);
  r.setMailToAddress(carrier.record.address1Trimmed());
  r.setMailToCity(carrier.record.cityTrimmed());
  r.setMailToState(carrier.record.stateTrimmed());
  r.setMailToZip(carrier.record.zipTrimmed());
  switch (rng.below(3)) {
    case 0:
      r.setPolicyNumber(Digits(rng, 6));
      break;
    case 1:
      r.setPolicyNumber("GRP" + Digits(rng, 5));
      break;
    default:
      r.setPolicyNumber(Digits(rng, 4) + "-" + Digits(rng, 3));
      break;
  }
  for (int p = 0; p < EmployerRecord::kBenefitPositions; ++p)
    r.setBenefitCode(p, BenefitCode(rng, p));
  if (rng.chance(850)) {
    r.setEligibilityAreaCode(rng.pick(kTollFree));
    r.setEligibilityPhone(Phone(rng));
  }
  return r;
}

template <std::size_t N>
void FillColumn(Random& rng, FeeScheduleRecord& r, FeeColumn column,
                const std::string_view (&codes)[N], long low_cents, long high_cents) {
  int slots = FeeScheduleRecord::entryCount(column);
  int used = rng.between(slots / 2, slots);
  // A run of distinct codes in list order, starting at a random place.
  int first = rng.below(static_cast<int>(N));
  // Stopping at N as well keeps a code from appearing twice when a column has more slots than the
  // list has codes. The index wraps: with 18 codes and a start at 16 the entries take codes 16,
  // 17, 0, 1 and so on.
  for (int i = 0; i < used && i < static_cast<int>(N); ++i) {
    r.setCode(column, i, codes[(first + i) % N]);
    if (rng.chance(100)) {
      r.setAmount(column, i, rng.pick(kAmountWords));
    } else {
      // The limits are cents but the draw is in whole dollars; half of the amounts then get a
      // random cent part, so 20 dollars and 37 cents become 2037 and "0002037".
      long dollars =
          rng.between(static_cast<int>(low_cents / 100), static_cast<int>(high_cents / 100));
      r.setAmount(column, i, Cents(dollars * 100 + (rng.chance(500) ? 0 : rng.below(100))));
    }
  }
}

FeeScheduleRecord MakeFeeSchedule(Random& rng, const std::string& plan_number) {
  FeeScheduleRecord r;
  r.setHalvicPlanNumber(plan_number);
  FillColumn(rng, r, FeeColumn::Preventive, kPreventiveCodes, 2000, 15000);
  FillColumn(rng, r, FeeColumn::Basic, kBasicCodes, 6000, 60000);
  FillColumn(rng, r, FeeColumn::Major, kMajorCodes, 40000, 180000);
  return r;
}

// 0 to 20 notes; about five on average.
int NotesCount(Random& rng) { return rng.chance(60) ? rng.between(11, 20) : rng.between(0, 10); }

// Serves both note records, which have the same setters; the caller names the record type and
// passes the matching text list.
template <class Record, std::size_t N>
Record MakeNote(Random& rng, const std::string& plan_number, int number,
                const std::string_view (&texts)[N]) {
  Record r;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", number);
  r.setHalvicPlanNumber(plan_number);
  r.setNoteNumber(digits);
  r.setNoteText(rng.pick(texts));
  return r;
}

}  // namespace

// Plan numbers from 1000000 up (see RisingNumbers).
constexpr RisingNumbers PlanNumbers(const SampleOptions& options) {
  return {1000000, 8999999, std::clamp(options.plans, 1, kSampleMaxPlans), options.seed};
}

std::string SamplePlanNumber(const SampleOptions& options, int index) {
  return std::to_string(PlanNumbers(options).number(index));
}

namespace {

std::string GapPlanNumber(const SampleOptions& options, int index) {
  return std::to_string(PlanNumbers(options).gap(index));
}

}  // namespace

std::string WriteSampleUpdateSet(const std::string& folder_text, const SampleOptions& options,
                                 SampleSummary* summary_out) {
  // Both counts are checked before the folder is touched, so refused options leave nothing on
  // disk.
  if (options.plans < 1 || options.plans > kSampleMaxPlans) {
    return "the number of plans must be from 1 to " + std::to_string(kSampleMaxPlans);
  }
  if (options.managed_care_plans < 0 || options.managed_care_plans > kSampleMaxManagedCarePlans) {
    return "the number of managed care plans must be from 0 to " +
           std::to_string(kSampleMaxManagedCarePlans);
  }
  // Never mix two sets: a left-over "emplr.004" of a larger set would be applied too.
  if (std::string refused = PrepareSampleFolder(folder_text); !refused.empty()) return refused;
  // The list names are appended to this text without a separator, so it has to be the result of
  // UpdateFolder and not the caller's text.
  const std::string folder = UpdateFolder(folder_text);

  SampleSummary summary;
  std::string error;
  Random rng(options.seed);
  const int plans = options.plans;

  // Carriers first: roughly one for every 40 plans.
  const int carrier_count = std::clamp(plans / 40, std::min(plans, 3), 5000);
  // The count above gives 12 carriers for 500 plans, 2 for 2 plans and 5000 for a million. They
  // stay in memory because the employers refer back to them at random.
  std::vector<Carrier> carriers;
  carriers.reserve(static_cast<std::size_t>(carrier_count));
  for (int i = 0; i < carrier_count; ++i) carriers.push_back(MakeCarrier(rng, i));
  {
    FamilyWriter writer(folder, kCarrierFamily, summary.files, error);
    const FileSplit split(carrier_count);
    for (int i = 0; i < carrier_count; ++i) {
      // A number other than 0 means that record i opens the file of that number; with 0 the
      // current file goes on.
      if (int number = split.fileStartedBy(i)) writer.startFile(number);
      // Records are cut at their reserved field, which is not part of the update file.
      writer.write(carriers[static_cast<std::size_t>(i)].record.raw(),
                   CarrierRecord::kReserved.offset, summary.carriers);
    }
  }

  FamilyWriter employers(folder, kEmployerFamily, summary.files, error);
  FamilyWriter fee_schedules(folder, kFeeScheduleFamily, summary.files, error);
  FamilyWriter notes1(folder, kNotes1Family, summary.files, error);
  FamilyWriter notes2(folder, kNotes2Family, summary.files, error);
  // One split by plan count serves the four families, so files with the same number cover the same
  // plans, even where a plan has no fee schedule or notes.
  const FileSplit split(plans);
  for (int i = 0; i < plans && error.empty(); ++i) {
    if (int number = split.fileStartedBy(i)) {
      for (FamilyWriter* w : {&employers, &fee_schedules, &notes1, &notes2}) w->startFile(number);
    }
    // The carrier is the smaller of two draws, which favours low indexes: with 12 carriers the
    // first gets 23 plans of 144 on average and the last gets 1.
    const std::string plan_number = SamplePlanNumber(options, i);
    // Popular carriers carry more plans.
    const Carrier& carrier = carriers[static_cast<std::size_t>(
        std::min(rng.below(carrier_count), rng.below(carrier_count)))];
    employers.write(MakeEmployer(rng, plan_number, carrier).raw(), EmployerRecord::kReserved.offset,
                    summary.employers);

    if (rng.chance(850)) {
      FeeScheduleRecord fee = MakeFeeSchedule(rng, plan_number);
      fee_schedules.write(fee.raw(), FeeScheduleRecord::kReserved.offset, summary.fee_schedules);
      // Update sets now and then carry a record twice in a row.
      if (rng.chance(5)) {
        // The same bytes again, counted again: the total can be higher than the number of plans
        // with a schedule.
        fee_schedules.write(fee.raw(), FeeScheduleRecord::kReserved.offset, summary.fee_schedules);
      }
    }
    const int notes = NotesCount(rng);
    // About three fifths go to the first kind, rounded to the nearest: 7 notes split into 4 and 3,
    // and a single note goes to the first kind. With the limit of 20 the split is 12 and 8, within
    // the two digits of MakeNote.
    const int first_kind = (notes * 3 + 2) / 5;
    for (int n = 1; n <= notes; ++n) {
      bool first = n <= first_kind;
      int number = first ? n : n - first_kind;
      if (first) {
        auto note = MakeNote<NotesRecord1>(rng, plan_number, number, kNotes1Texts);
        notes1.write(note.raw(), NotesRecord1::kReserved.offset, summary.notes1);
        if (rng.chance(3)) notes1.write(note.raw(), NotesRecord1::kReserved.offset, summary.notes1);
      } else {
        auto note = MakeNote<NotesRecord2>(rng, plan_number, number, kNotes2Texts);
        notes2.write(note.raw(), NotesRecord2::kReserved.offset, summary.notes2);
      }
    }
  }
  for (FamilyWriter* w : {&employers, &fee_schedules, &notes1, &notes2}) w->finish();

  // Deletion lists: plans an earlier update already removed (not found, passed over), a few
  // plans of this set (withdrawn and brought again), and some numbers on both lists.
  std::vector<std::string> pur, old;
  // At least two entries, whatever the plan count: the list must not be empty when its first entry
  // is copied below.
  const int withdrawn = std::max(2, plans / 100);
  for (int k = 0; k < withdrawn; ++k) {
    int index = rng.below(plans);
    if (rng.chance(250))
      pur.push_back(SamplePlanNumber(options, index));
    else
      pur.push_back(GapPlanNumber(options, index));
  }
  const int stale = std::max(2, plans / 200);
  for (int k = 0; k < stale; ++k) old.push_back(GapPlanNumber(options, rng.below(plans)));
  old.push_back(pur.front());  // on both lists
  WriteList(folder + std::string(kDeletePurList), pur, 7, error, summary.files, summary.delete_pur);
  WriteList(folder + std::string(kDeleteOldList), old, 7, error, summary.files, summary.delete_old);

  // Calls the inner writer, which does not check the folder: the insurance files just written
  // would make PrepareSampleFolder refuse it.
  if (error.empty() && options.managed_care_plans > 0) {
    error = WriteManagedCareSetInto(folder, options, &summary.managed_care);
  }
  // The counts are handed over after a failed write too and then show how far the run came.
  // Refused options or folders leave the caller's summary as it was.
  if (summary_out) *summary_out = summary;
  return error;
}

bool IsSampleUpdateFileName(std::string_view name) {
  return IsInsuranceUpdateFileName(name) || IsManagedCareUpdateFileName(name);
}

}  // namespace halv::updater
