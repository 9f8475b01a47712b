// The managed care sample set: procedure codes with plain descriptions of our own, a few
// modifiers, administrators, carriers and pre-approval addresses, plans with their 50 plan
// codes, fee lines, the plan code texts and the three deletion lists.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "store/plan/records.h"
#include "updater/managed_care_update.h"
#include "updater/sample/sample.h"
#include "updater/sample/sample_support.h"

namespace halv::updater {

using namespace halv::plan;
using namespace sample_support;

namespace {

// ---- procedure codes and modifiers ------------------------------------------------------

struct ProcedureSample {
  std::string_view code, description;
  bool standard;  // false: not a standard ADA code (flag "N")
};
// Descriptions in our own plain words. Codes with a laboratory part have `lab` below.
constexpr ProcedureSample kProcedures[] = {
    {"0120", "RECALL EXAM", true},
    {"0140", "EXAM, ONE PROBLEM", true},
    {"0150", "EXAM, NEW PATIENT", true},
    {"0160", "EXAM, DETAILED PROBLEM", true},
    {"0180", "GUM EXAM, FULL", true},
    {"0210", "XRAYS, FULL MOUTH SET", true},
    {"0220", "XRAY, FIRST SINGLE FILM", true},
    {"0230", "XRAY, EACH ADDED FILM", true},
    {"0270", "BITEWING, ONE FILM", true},
    {"0272", "BITEWINGS, TWO FILMS", true},
    {"0274", "BITEWINGS, FOUR FILMS", true},
    {"0330", "PANORAMIC XRAY", true},
    {"0460", "PULP TEST", true},
    {"0470", "STUDY MODELS", true},
    {"1110", "CLEANING, ADULT", true},
    {"1120", "CLEANING, CHILD", true},
    {"1203", "FLUORIDE, CHILD", true},
    {"1204", "FLUORIDE, ADULT", true},
    {"1206", "FLUORIDE VARNISH", true},
    {"1310", "DIET COUNSELING", true},
    {"1330", "HOME CARE INSTRUCTION", true},
    {"1351", "SEALANT, EACH TOOTH", true},
    {"1510", "SPACE KEEPER, ONE SIDE", true},
    {"1515", "SPACE KEEPER, BOTH SIDES", true},
    {"2140", "SILVER FILLING, ONE SURFACE", true},
    {"2150", "SILVER FILLING, TWO SURFACES", true},
    {"2160", "SILVER FILLING, THREE SURFACES", true},
    {"2161", "SILVER FILLING, FOUR OR MORE", true},
    {"2330", "WHITE FILLING FRONT, ONE SURF", true},
    {"2331", "WHITE FILLING FRONT, TWO SURF", true},
    {"2332", "WHITE FILLING FRONT, THREE SURF", true},
    {"2335", "WHITE FILLING FRONT, EDGE", true},
    {"2391", "WHITE FILLING BACK, ONE SURF", true},
    {"2392", "WHITE FILLING BACK, TWO SURF", true},
    {"2393", "WHITE FILLING BACK, THREE SURF", true},
    {"2394", "WHITE FILLING BACK, FOUR SURF", true},
    {"2510", "METAL INLAY, ONE SURFACE", true},
    {"2740", "CROWN, ALL PORCELAIN", true},
    {"2750", "CROWN, PORCELAIN ON GOLD", true},
    {"2752", "CROWN, PORCELAIN ON METAL", true},
    {"2790", "CROWN, GOLD", true},
    {"2920", "CROWN RECEMENTED", true},
    {"2930", "CROWN, STEEL, BABY TOOTH", true},
    {"2940", "TEMPORARY FILLING", true},
    {"2950", "CORE BUILDUP", true},
    {"2954", "POST AND CORE, MADE IN OFFICE", true},
    {"3110", "PULP CAP, DIRECT", true},
    {"3220", "PULP REMOVAL, BABY TOOTH", true},
    {"3310", "ROOT CANAL, FRONT TOOTH", true},
    {"3320", "ROOT CANAL, PREMOLAR", true},
    {"3330", "ROOT CANAL, MOLAR", true},
    {"3346", "ROOT CANAL REDONE, FRONT TOOTH", true},
    {"3410", "ROOT TIP SURGERY, FRONT", true},
    {"4210", "GUM SURGERY, QUADRANT", true},
    {"4341", "DEEP CLEANING, QUADRANT", true},
    {"4342", "DEEP CLEANING, ONE TO 3 TEETH", true},
    {"4355", "FULL MOUTH DEBRIDEMENT", true},
    {"4910", "GUM MAINTENANCE CLEANING", true},
    {"5110", "FULL DENTURE, UPPER", true},
    {"5120", "FULL DENTURE, LOWER", true},
    {"5211", "PARTIAL DENTURE, UPPER, RESIN", true},
    {"5212", "PARTIAL DENTURE, LOWER, RESIN", true},
    {"5213", "PARTIAL DENTURE, UPPER, METAL", true},
    {"5214", "PARTIAL DENTURE, LOWER, METAL", true},
    {"5410", "DENTURE ADJUSTMENT, UPPER", true},
    {"5650", "TOOTH ADDED TO PARTIAL", true},
    {"5750", "DENTURE RELINE, UPPER, LAB", true},
    {"5751", "DENTURE RELINE, LOWER, LAB", true},
    {"6240", "BRIDGE TOOTH, PORCELAIN/METAL", true},
    {"6750", "BRIDGE CROWN, PORCELAIN/METAL", true},
    {"6930", "BRIDGE RECEMENTED", true},
    {"7111", "EXTRACTION, BABY TOOTH REMNANT", true},
    {"7140", "EXTRACTION, ERUPTED TOOTH", true},
    {"7210", "EXTRACTION, SURGICAL", true},
    {"7220", "EXTRACTION, IMPACTED, SOFT", true},
    {"7230", "EXTRACTION, IMPACTED, PART BONE", true},
    {"7240", "EXTRACTION, IMPACTED, FULL BONE", true},
    {"7510", "ABSCESS DRAINED, IN MOUTH", true},
    {"8070", "BRACES, CHILD", true},
    {"8080", "BRACES, TEEN, FULL", true},
    {"8090", "BRACES, ADULT, FULL", true},
    {"8670", "BRACES VISIT, MONTHLY", true},
    {"8680", "RETAINERS AFTER BRACES", true},
    {"9110", "EMERGENCY PAIN RELIEF", true},
    {"9220", "GENERAL ANESTHESIA, FIRST 30 MIN", true},
    {"9230", "LAUGHING GAS", true},
    {"9310", "SECOND OPINION VISIT", true},
    {"9440", "AFTER HOURS VISIT", true},
    {"9940", "NIGHT GUARD", true},
    {"9951", "BITE ADJUSTMENT, LIMITED", true},
    {"9986", "MISSED APPOINTMENT", false},
    {"9987", "CANCELLED APPOINTMENT", false},
    {"9999", "OFFICE VISIT CO-PAY", false},
};
constexpr int kProcedureCount = static_cast<int>(std::size(kProcedures));

// Crowns, inlays, dentures and bridges have a laboratory part.
bool HasLabPart(std::string_view code) {
  // Decides by the leading digits: "2510" and "2750" count, "2950" does not, and the whole 5000
  // and 6000 ranges do, with adjustments such as "5410" among them. The code must not be empty,
  // since its first character is read.
  return code.substr(0, 2) == "25" || code.substr(0, 2) == "27" || code[0] == '5' || code[0] == '6';
}

struct ModifierSample {
  std::string_view modifier, description;
};
constexpr ModifierSample kModifiers[] = {
    {"AN", "FRONT TOOTH"},  {"PM", "PREMOLAR"},   {"MO", "MOLAR"},      {"PR", "BABY TOOTH"},
    {"UA", "UPPER ARCH"},   {"LA", "LOWER ARCH"}, {"01", "EACH ADDED"}, {"02", "2ND VISIT"},
    {"UN", "UNDER AGE 13"}, {"OV", "AGE 13 +"},
};
constexpr int kModifierCount = static_cast<int>(std::size(kModifiers));

// The lists are written into fixed-width fields: nothing may be cut.
constexpr bool ListsFitTheirFields() {
  // A code or modifier has to fill its field exactly, while a description may be shorter than its
  // field.
  for (const ProcedureSample& p : kProcedures) {
    if (p.code.size() != ProcedureCodeRecord::kProcedureCode.width ||
        p.description.size() > ProcedureCodeRecord::kDescription.width)
      return false;
  }
  for (const ModifierSample& m : kModifiers) {
    if (m.modifier.size() != ModifierRecord::kModifier.width ||
        m.description.size() > ModifierRecord::kDescription.width)
      return false;
  }
  return true;
}
// An entry that does not fit stops the build here instead of reaching the sample files.
static_assert(ListsFitTheirFields());

// ---- plan code texts ------------------------------------------------------------------

// The texts a plan code position may carry; "NC" (not covered) stands first where a plan
// may leave the benefit out, and is what the viewer shows alone for fluoride and sealants.
struct PositionTexts {
  // The ranges in the table below cover 0 to 39 without a gap or overlap, and TextsOf relies on
  // that.
  int first, last;            // positions 0..39 that use these texts
  // Texts fill the array from the front, because count() stops at the first empty one.
  std::string_view texts[4];  // the unused ones empty

  int count() const {
    int n = 0;
    while (n < 4 && !texts[n].empty()) ++n;
    return n;
  }
};
// The place of a text in its list becomes the last three digits of its plan code, so moving a text
// changes the code it is filed under, in the plans and in the text file alike. "NC" gets its
// special chance only as the first text; "NOT COVERED" is drawn like the others.
constexpr PositionTexts kPositionTexts[] = {
    {0,
     0,
     {"CAPITATION PLUS CO-PAYMENTS", "CO-PAYMENTS ONLY, NO CAPITATION",
      "CAPITATION PAID MONTHLY PER MEMBER", "LISTED FEES, NO CAPITATION"}},
    {1,
     1,
     {"STANDARD PLAN LIMITATIONS APPLY", "COSMETIC SERVICES NOT COVERED",
      "NO BENEFIT FOR TREATMENT BEGUN BEFORE ELIGIBILITY"}},
    {2,
     2,
     {"$2.15 PER MEMBER PER MONTH", "$3.40 PER MEMBER PER MONTH", "$1.75 PER MEMBER PER MONTH",
      "NONE"}},
    {3, 3, {"$5.00 PER VISIT", "NONE", "$10.00 PER VISIT, PAID BY PATIENT"}},
    {4, 4, {"PAID BY ADMINISTRATOR PER SCHEDULE", "NONE", "PAID QUARTERLY WITH CAPITATION"}},
    {5,
     5,
     {"LAB BILLED TO PATIENT AT COST", "ADMINISTRATOR PAYS LAB UP TO $90.00",
      "LAB SHARED HALF AND HALF BY PATIENT AND ADMINISTRATOR"}},
    {6, 6, {"$15.00 CHARGED TO PATIENT", "$25.00 CHARGED TO PATIENT", "NO CHARGE ALLOWED"}},
    {7, 7, {"NON-DUPLICATION", "STANDARD COORDINATION", "NONE, PLAN IS PRIMARY ONLY"}},
    {8, 8, {"REFERRAL FORM REQUIRED", "NETWORK SPECIALISTS ONLY", "NO REFERRAL NEEDED"}},
    {9, 9, {"REQUIRED OVER $250.00", "REQUIRED FOR ALL CROWNS AND BRIDGES", "NOT REQUIRED"}},
    {10, 10, {"WITH ALL GUM SURGERY REQUESTS", "WITH CROWN AND BRIDGE REQUESTS", "NOT REQUIRED"}},
    {11, 11, {"REQUIRED WITH GUM TREATMENT REQUESTS", "NOT REQUIRED"}},
    {12, 12, {"TO AGE 19, STUDENTS TO 23", "TO AGE 26", "TO AGE 21"}},
    {13, 13, {"1 EVERY 3 YEARS", "1 EVERY 5 YEARS", "1 EVERY 36 MONTHS"}},
    {14, 14, {"2 PER YEAR", "1 EVERY 6 MONTHS", "3 PER YEAR WITH GUM DISEASE HISTORY"}},
    {15, 15, {"NC", "TO AGE 16", "TO AGE 19", "ALL AGES"}},
    {16, 16, {"2 PER YEAR", "1 PER YEAR"}},
    {17, 17, {"$0.00 CO-PAY", "$5.00 CO-PAY", "$10.00 CO-PAY"}},
    {18, 18, {"NC", "PERMANENT MOLARS", "MOLARS AND PREMOLARS"}},
    {19, 19, {"TO AGE 14", "TO AGE 16", "TO AGE 18"}},
    {20, 20, {"1 PER TOOTH PER LIFETIME", "1 PER TOOTH EVERY 3 YEARS"}},
    {21, 21, {"$10.00 PER TOOTH", "$15.00 PER TOOTH", "$0.00 CO-PAY"}},
    {22,
     22,
     {"DEEP CLEANING 1 PER QUADRANT PER 24 MONTHS", "MAINTENANCE 2 PER YEAR AFTER GUM TREATMENT"}},
    {23, 23, {"NOT COVERED FOR REPLACEMENT", "COVERED AFTER 12 MONTHS OF ELIGIBILITY"}},
    {24, 24, {"1 EVERY 5 YEARS", "1 EVERY 7 YEARS"}},
    {25, 25, {"1 EVERY 36 MONTHS", "1 EVERY 24 MONTHS"}},
    {26, 26, {"NOT COVERED", "COVERED WITH 3 OR MORE EXTRACTIONS", "IMPACTED TEETH ONLY"}},
    {27, 27, {"NOT COVERED", "EVALUATION ONLY"}},
    {28, 28, {"NC", "COVERED", "CHILDREN TO AGE 19"}},
    {29, 29, {"$1,950.00 CO-PAY CHILD", "$2,400.00 CO-PAY CHILD", "25% OFF USUAL FEE"}},
    {30, 30, {"$2,450.00 CO-PAY ADULT", "$2,900.00 CO-PAY ADULT", "ADULTS NOT COVERED"}},
    {31, 31, {"24 MONTHS OF TREATMENT", "30 MONTHS OF TREATMENT"}},
    {32, 32, {"RECORDS $250.00", "RECORDS $350.00"}},
    {33, 33, {"RETENTION $300.00", "RETENTION INCLUDED"}},
    {34, 34, {"START-UP FEE INCLUDED", "BANDING FEE $150.00"}},
    {35,
     39,
     {"ROSTER MAILED MONTHLY", "ROSTER ON THE ADMINISTRATOR WEB SITE",
      "CAPITATION BY DIRECT DEPOSIT", "CAPITATION BY CHECK"}},
};

// Notes and limitations (positions 40-49): every plan has ten of these.
constexpr std::string_view kNoteTexts[] = {
    "MEMBER MUST BE ASSIGNED TO THE OFFICE BEFORE TREATMENT",
    "VERIFY ELIGIBILITY ON THE DAY OF SERVICE",
    "SERVICES NOT LISTED ARE CHARGED AT THE OFFICE USUAL FEE LESS 25%",
    "EMERGENCY CARE OUT OF THE AREA PAID UP TO $50.00 PER YEAR",
    "SPECIALIST CARE ONLY WITH AN APPROVED REFERRAL",
    "ENCOUNTER FORMS ARE DUE BY THE 10TH OF EACH MONTH",
    "MEMBER PAYS THE UPGRADE CHARGE FOR PORCELAIN ON MOLARS",
    "NIGHT GUARDS AT THE LISTED FEE",
    "WHITENING AT HALF THE USUAL FEE",
    "IMPLANTS ARE NOT COVERED",
    "TREATMENT IN PROGRESS AT TERMINATION IS FINISHED AT THE CO-PAY",
    "NO CO-PAY FOR CHILDREN UNDER AGE 5 FOR EXAMS AND CLEANINGS",
    "LAB FEES ARE DUE FROM THE PATIENT AT THE SEAT APPOINTMENT",
    "SEDATION ONLY IN THE OFFICE OF AN APPROVED SPECIALIST",
    "MEMBERS MAY CHANGE OFFICES ONCE A MONTH",
    "SECOND OPINIONS PAID BY THE ADMINISTRATOR",
};
// The notes list needs at least this many texts, as a plan takes ten different ones out of the 16.
constexpr int kNotePositions = 10;
constexpr int kFirstNotePosition = 40;

// A plan code: "C", the position (2 digits), the text's place in its list (3 digits); notes
// "N" and five digits.
std::string PositionCode(int position, int variant) {
  // Position 15 with variant 2 gives "C15002". The same function names the code in the plan record
  // and in the text file, which is what ties the two together.
  char code[16];
  std::snprintf(code, sizeof code, "C%02d%03d", position, variant);
  return code;
}
std::string NoteCode(int note) {
  // Notes are numbered from 1, unlike the variants: the first is "N00001" and the sixteenth
  // "N00016".
  char code[16];
  std::snprintf(code, sizeof code, "N%05d", note + 1);
  return code;
}

const PositionTexts& TextsOf(int position) {
  for (const PositionTexts& p : kPositionTexts) {
    if (position >= p.first && position <= p.last) return p;
  }
  // Not reached for positions 0 to 39; it gives the function something valid to refer to for a
  // position outside the table.
  return kPositionTexts[0];
}

// ---- parties ---------------------------------------------------------------------------

constexpr std::string_view kAdministratorKinds[] = {"DENTAL ADMINISTRATORS", "DENTAL HMO",
                                                    "CAPITATION SERVICES", "DENTAL NETWORK",
                                                    "PREPAID DENTAL"};
constexpr std::string_view kCarrierKinds[] = {"HEALTH PLAN", "DENTAL INSURANCE CO", "LIFE & HEALTH",
                                              "MUTUAL BENEFIT"};
constexpr std::string_view kPlanKinds[] = {"DHMO 100",   "DHMO 200", "SELECT CARE", "PREPAID PLAN",
                                           "VALUE PLAN", "PLUS",     "FAMILY CARE"};

// "(217)555-0142": 13 characters.
std::string PartyPhone(Random& rng, std::string_view area) {
  return "(" + std::string(area) + ")" + Phone(rng);
}

// Party ids: a two-letter kind and five digits, rising in steps of 10 with room between.
std::string PartyId(std::string_view kind, int index) {
  char id[16];
  // Index 0 gives "AD00010" and index 499, the highest an administrator can have, "AD05000". The
  // deletion list uses index 9000, "AD90010", far above the ids handed out.
  std::snprintf(id, sizeof id, "%.2s%05d", kind.data(), (index + 1) * 10);
  return id;
}

// Makes all three kinds of party; `pre_approval` changes only the two address lines, which then
// name the pre-approval desk and in half of the cases a PO box.
AdministratorRecord MakeParty(Random& rng, const std::string& id, const std::string& name,
                              bool pre_approval) {
  AdministratorRecord r;
  const Place& place = rng.pick(kPlaces);
  r.setId(id);
  r.setName(name);
  // The chance is drawn for pre-approval parties only, because && stops at the first false
  // operand. Reordering the test would shift the random stream for the other parties.
  r.setAddress1(pre_approval && rng.chance(500) ? "PO BOX " + std::to_string(rng.between(100, 9999))
                                                : Street(rng));
  r.setAddress2(pre_approval      ? std::string("ATTN: PRE-APPROVALS")
                : rng.chance(300) ? std::string(rng.pick(kSecondLines))
                                  : std::string());
  r.setCity(place.city);
  r.setState(place.state);
  r.setZip(Zip(rng, place) + (rng.chance(400) ? "-" + Digits(rng, 4) : std::string()));
  r.setPhone(PartyPhone(rng, rng.chance(500) ? rng.pick(kTollFree) : place.area));
  return r;
}

// ---- plans and fee lines ---------------------------------------------------------------

// The plan number as the service delivers it: now and then with blanks in front, which the
// updater takes away.
std::string PlanNumber(Random& rng) {
  std::string number;
  switch (rng.below(3)) {
    case 0:
      number = "DH" + Digits(rng, 4);
      break;
    case 1:
      number = "P-" + Digits(rng, 5);
      break;
    default:
      number = Digits(rng, 4) + static_cast<char>('A' + rng.below(6));
      break;
  }
  // One number in ten gets one or two blanks in front; the plan record must keep them, or the
  // trimming of the updater would have nothing to work on.
  if (rng.chance(100)) number.insert(0, static_cast<std::size_t>(rng.between(1, 2)), ' ');
  return number;
}

// Picks `k` of `n` items in order (selection sampling): true for the chosen ones.
std::vector<bool> ChooseInOrder(Random& rng, int n, int k) {
  // Item i is taken with the chance "still wanted / still left", which gives exactly k items as
  // long as k is not above n. With n = 3 and k = 2 the first is taken in 2 of 3 cases; if it is
  // skipped, both others are certain. The marks follow list order, so callers need no sorting.
  std::vector<bool> chosen(static_cast<std::size_t>(n), false);
  for (int i = 0; i < n && k > 0; ++i) {
    if (rng.below(n - i) < k) {
      chosen[static_cast<std::size_t>(i)] = true;
      --k;
    }
  }
  return chosen;
}

// Money as the fee lines carry it: dollars and cents ("25.00", "125.50").
std::string Dollars(int cents) {
  char text[16];
  // 12550 gives "125.50" and 500 gives "5.00". The amount must not be negative, as the remainder
  // would bring a second minus sign into the text.
  std::snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
  return text;
}

// A co-pay: an amount, or a percentage of the usual and customary fee ("%UC") or of the
// listed fee ("%LF").
std::string CoPay(Random& rng, const ProcedureSample& p) {
  // One roll of a thousand: 80 parts give 20 to 90 percent of the usual fee, 50 parts give 50 to
  // 90 percent of the listed fee, and the rest an amount.
  int roll = rng.below(1000);
  if (roll < 80) return std::to_string(rng.between(2, 9) * 10) + "%UC";
  if (roll < 130) return std::to_string(rng.between(5, 9) * 10) + "%LF";
  // Has to come before the groups: these codes begin with 9 and would otherwise draw from 0 to 120
  // dollars instead of 5 to 25 in steps of five.
  if (!p.standard) return Dollars(rng.between(1, 5) * 500);
  const char group = p.code[0];
  int low = 0, high = 0;  // whole dollars
  switch (group) {
    case '0':
    case '1':
      low = 0;
      high = 25;
      break;
    case '2':
    case '3':
    case '4':
      low = 20;
      high = 520;
      break;
    case '5':
    case '6':
      low = 150;
      high = 900;
      break;
    case '7':
      low = 15;
      high = 260;
      break;
    case '8':
      low = 900;
      high = 2900;
      break;
    default:
      low = 0;
      high = 120;
      break;
  }
  // Visits during and after braces cost far less than the braces.
  if (p.code == "8670") low = 40, high = 150;
  // Both exceptions must follow the switch, where group 8 has set 900 to 2900 for them.
  if (p.code == "8680") low = 150, high = 450;
  int dollars = rng.between(low, high);
  // Amounts above 20 are brought down to a multiple of five: 47 becomes 45 and 23 becomes 20,
  // while 17 stays.
  if (dollars > 20) dollars -= dollars % 5;
  return Dollars(dollars * 100 + (rng.chance(150) ? 50 : 0));
}

// The layout is the one stored in the plan record: '2' and '4' allow a lab fee, '3' and '4' a
// supplemental payment, '1' neither. A field the layout excludes is not set, so plan and lines
// must get the same value.
FeeLineRecord MakeFeeLine(Random& rng, const std::string& plan_id, char layout,
                          const ProcedureSample& p, const ModifierSample* modifier) {
  FeeLineRecord r;
  r.setHalvicPlanNumber(plan_id);
  r.setProcedureCode(p.code);
  r.setModifier(modifier ? modifier->modifier : std::string_view(""));
  r.setCoPay(CoPay(rng, p));
  if ((layout == '2' || layout == '4') && HasLabPart(p.code)) {
    r.setLabFee(Dollars(rng.between(35, 240) * 100));
    // Set together with the lab fee only, so a payer letter does not stand without an amount. The
    // index 0 to 2 stays clear of the literal's end.
    r.setLabPaidBy(std::string(1, "PAB"[rng.below(3)]));
  }
  if ((layout == '3' || layout == '4') && rng.chance(350)) {
    r.setSupplementalPayment(rng.chance(200) ? std::to_string(rng.between(1, 5) * 10) + "%UC"
                                             : Dollars(rng.between(5, 80) * 250));
  }
  return r;
}

// 20 to 450 fee lines; most plans list sixty to a hundred and thirty.
int FeeLineCount(Random& rng) {
  int roll = rng.below(100);
  if (roll < 15) return rng.between(20, 60);
  if (roll < 92) return rng.between(60, 130);
  return rng.between(130, 450);
}

// Writes the fee lines of one plan: codes in list order, each with its modifier lines after
// the line without one. Mostly lines without a modifier; larger lists add more modifiers.
void WriteFeeLines(Random& rng, FamilyWriter& out, const std::string& plan_id, char layout,
                   long& count) {
  const int lines = FeeLineCount(rng);
  // A tenth of the lines is set aside for modifiers, and what exceeds the 93 codes is added to
  // them: 100 lines split into 90 and 10, 130 into 93 and 37. The longest list, 450, needs 357 of
  // the 930 pairs of code and modifier, so the choice below can meet it.
  const int plain = std::min(kProcedureCount, lines - lines / 10);
  const std::vector<bool> plain_chosen = ChooseInOrder(rng, kProcedureCount, plain);
  // Drawn apart from the plain lines, so a code may get a modifier line though its plain line was
  // not chosen.
  const std::vector<bool> modified_chosen =
      ChooseInOrder(rng, kProcedureCount * kModifierCount, lines - plain);
  for (int i = 0; i < kProcedureCount; ++i) {
    const ProcedureSample& p = kProcedures[i];
    if (plain_chosen[static_cast<std::size_t>(i)]) {
      out.write(MakeFeeLine(rng, plan_id, layout, p, nullptr).raw(), FeeLineRecord::kLength, count);
    }
    for (int m = 0; m < kModifierCount; ++m) {
      // Pairs lie in one flat list, code by code: code 3 with modifier 4 is entry 34.
      if (!modified_chosen[static_cast<std::size_t>(i) * static_cast<std::size_t>(kModifierCount) +
                           static_cast<std::size_t>(m)])
        continue;
      out.write(MakeFeeLine(rng, plan_id, layout, p, &kModifiers[m]).raw(), FeeLineRecord::kLength,
                count);
    }
  }
}

constexpr RisingNumbers PlanIds(const SampleOptions& options) {
  // The clamp turns the count 0, which stands for no managed care set, into 1. The changed seed
  // sets this series apart from the insurance plan numbers of the same options.
  return {100000, 899999, std::clamp(options.managed_care_plans, 1, kSampleMaxManagedCarePlans),
          options.seed ^ 0x4D43ull};
}

std::string GapPlanId(const SampleOptions& options, int index) {
  return "M" + std::to_string(PlanIds(options).gap(index));
}

// The ids handed out to the parties, kept so that a plan refers only to a party that was written.
// None of the lists stays empty, because a set has at least one plan.
struct Parties {
  std::vector<std::string> administrators, carriers, pre_approvals;  // ids
};

}  // namespace

// Worked out from the options alone, without the random stream, so a caller can find the id of a
// plan without writing the set; the deletion list uses it to name plans of the set.
std::string SampleManagedCarePlanId(const SampleOptions& options, int index) {
  return "M" + std::to_string(PlanIds(options).number(index));
}

namespace sample_support {

// Runs before the first file is written and checks for both kinds of set, whichever one is about
// to be made. The folder is created first, so a new folder passes the scan as an empty one.
std::string PrepareSampleFolder(const std::string& folder_text) {
  if (folder_text.empty()) return "no folder given";
  const std::string folder = UpdateFolder(folder_text);
  if (!platform::makeFolders(folder, 0755)) return "cannot create the folder " + folder_text;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (IsSampleUpdateFileName(entry.path().filename().string())) {
      return folder_text + " already holds an update set";
    }
  }
  // A folder that cannot be opened gives an empty loop above; without this test it would pass for
  // an empty folder.
  if (ec) return "cannot list the folder " + folder_text;
  return {};
}

// Expects a folder that PrepareSampleFolder has accepted and that went through UpdateFolder, since
// list names are appended directly. At least one plan is needed: the draws for parties and the
// deletion list have nothing to choose from otherwise.
std::string WriteManagedCareSetInto(const std::string& folder, const SampleOptions& options,
                                    ManagedCareSampleSummary* summary_out) {
  ManagedCareSampleSummary s;
  std::string error;
  // A stream of its own: the insurance set of the same seed stays as it was.
  Random rng(options.seed ^ 0x6D616E6167656443ull);
  const int plans = options.managed_care_plans;

  {
    FamilyWriter ada(folder, kProcedureCodeFamily, s.files, error);
    ada.startFile(1);
    for (const ProcedureSample& p : kProcedures) {
      ProcedureCodeRecord r;
      r.setProcedureCode(p.code);
      r.setStandardFlag(p.standard ? "" : "N");
      r.setDescription(p.description);
      ada.write(r.raw(), r.kLength, s.procedure_codes);
    }
    FamilyWriter modifiers(folder, kModifierFamily, s.files, error);
    modifiers.startFile(1);
    for (const ModifierSample& m : kModifiers) {
      ModifierRecord r;
      r.setModifier(m.modifier);
      r.setDescription(m.description);
      modifiers.write(r.raw(), r.kLength, s.modifiers);
    }
  }

  // Administrators in admin.001; carriers and pre-approval addresses in admin.002.
  Parties parties;
  {
    FamilyWriter admin(folder, kAdministratorFamily, s.files, error);
    admin.startFile(1);
    // One administrator for 8 plans, with a floor and a ceiling: 400 plans get 50, 5 plans get 2,
    // a single plan gets 1 and 10000 plans get 500.
    const int administrators = std::clamp(plans / 8, std::min(plans, 2), 500);
    for (int i = 0; i < administrators; ++i) {
      parties.administrators.push_back(PartyId("AD", i));
      // The administrators take the name stems in turn, so that a stem comes back only after the
      // whole list is used; the carriers and review offices draw theirs.
      std::string name =
          std::string(kNameStems[static_cast<std::size_t>(i) % std::size(kNameStems)]) + " " +
          std::string(rng.pick(kAdministratorKinds));
      admin.write(MakeParty(rng, parties.administrators.back(), name, false).raw(),
                  AdministratorRecord::kLength, s.administrators);
    }
    // Goes on in the same writer and the same count, so `administrators` in the summary covers all
    // three kinds.
    admin.startFile(2);
    const int carriers = std::clamp(plans / 12, std::min(plans, 2), 400);
    for (int i = 0; i < carriers; ++i) {
      parties.carriers.push_back(PartyId("CR", i));
      std::string name =
          std::string(rng.pick(kNameStems)) + " " + std::string(rng.pick(kCarrierKinds));
      admin.write(MakeParty(rng, parties.carriers.back(), name, false).raw(),
                  AdministratorRecord::kLength, s.administrators);
    }
    // The floor of 1 matters for small sets, as every plan needs one of these ids: 19 plans share
    // a single address.
    const int pre_approvals = std::clamp(plans / 20, 1, 300);
    for (int i = 0; i < pre_approvals; ++i) {
      parties.pre_approvals.push_back(PartyId("PA", i));
      std::string name = std::string(rng.pick(kNameStems)) + " DENTAL REVIEW";
      admin.write(MakeParty(rng, parties.pre_approvals.back(), name, true).raw(),
                  AdministratorRecord::kLength, s.administrators);
    }
  }

  // Plans and their fee lines in files of the same number.
  {
    FamilyWriter plan_files(folder, kPlanFamily, s.files, error);
    FamilyWriter fee_files(folder, kFeeLineFamily, s.files, error);
    // Split by plans and not by fee lines, so the lines of a plan land in the file with the number
    // of its plan file.
    const FileSplit split(plans);
    for (int i = 0; i < plans && error.empty(); ++i) {
      if (int number = split.fileStartedBy(i)) {
        plan_files.startFile(number);
        fee_files.startFile(number);
      }
      const std::string id = SampleManagedCarePlanId(options, i);
      ManagedCarePlanRecord r;
      r.setHalvicPlanNumber(id);
      r.setPlanName(std::string(rng.pick(kNameStems)) + " " + std::string(rng.pick(kPlanKinds)));
      r.setCarrierPlanNumber(PlanNumber(rng));  // as delivered, leading blanks included
      // The draw needs a list with at least one id, which the floors of the three counts above
      // provide.
      auto pick_id = [&](const std::vector<std::string>& ids) {
        return ids[static_cast<std::size_t>(rng.below(static_cast<int>(ids.size())))];
      };
      r.setAdministratorId(pick_id(parties.administrators));
      r.setCarrierId(pick_id(parties.carriers));
      r.setPreApprovalId(pick_id(parties.pre_approvals));
      // Drawn once and used twice: stored in the plan and handed to WriteFeeLines, which must fill
      // the optional fields to match.
      const char layout = static_cast<char>('1' + rng.below(4));
      r.setFeeLineLayout(std::string(1, layout));
      r.setEligibilityPhone(PartyPhone(rng, rng.pick(kTollFree)));
      for (int position = 0; position < kFirstNotePosition; ++position) {
        const PositionTexts& texts = TextsOf(position);
        // About one plan in five leaves out a benefit that may be left out ("NC" first).
        const int count = texts.count();
        // Position 15 has 4 texts: variant 0, "NC", comes up in about 200 of 1000 plans and
        // variants 1 to 3 share the rest. Lists without a leading "NC" are drawn evenly.
        const int variant = texts.texts[0] != "NC" ? rng.below(count)
                            : rng.chance(200)      ? 0
                                                   : 1 + rng.below(count - 1);
        r.setPlanCode(position, PositionCode(position, variant));
      }
      const std::vector<bool> notes =
          ChooseInOrder(rng, static_cast<int>(std::size(kNoteTexts)), kNotePositions);
      // `note` runs over the 16 texts while `position` moves on only for a chosen one, so the ten
      // chosen notes fill positions 40 to 49 without a gap and in list order.
      for (int note = 0, position = kFirstNotePosition; note < static_cast<int>(notes.size());
           ++note) {
        if (notes[static_cast<std::size_t>(note)]) r.setPlanCode(position++, NoteCode(note));
      }
      // The record is cut in front of the administrator name, so from that field on nothing goes
      // to the file; the plan refers to its parties by id.
      plan_files.write(r.raw(), ManagedCarePlanRecord::kAdministratorName.offset, s.plans);
      WriteFeeLines(rng, fee_files, id, layout, s.fee_lines);
    }
  }

  // Plan code texts: every text a plan may refer to, in two files.
  {
    FamilyWriter pcode(folder, kPlanCodeFamily, s.files, error);
    pcode.startFile(1);
    for (const PositionTexts& p : kPositionTexts) {
      // Writes every variant, used by a plan or not, so that a code drawn above finds its text.
      // Positions 35 to 39 share one list but not their codes: "C35000" and "C39000" carry the
      // same text.
      for (int position = p.first; position <= p.last; ++position) {
        for (int variant = 0; variant < p.count(); ++variant) {
          PlanCodeRecord r;
          r.setPlanCode(PositionCode(position, variant));
          r.setText(p.texts[variant]);
          pcode.write(r.raw(), r.kLength, s.plan_codes);
        }
      }
    }
    pcode.startFile(2);
    for (int note = 0; note < static_cast<int>(std::size(kNoteTexts)); ++note) {
      PlanCodeRecord r;
      r.setPlanCode(NoteCode(note));
      r.setText(kNoteTexts[note]);
      pcode.write(r.raw(), r.kLength, s.plan_codes);
    }
  }

  // Deletion lists: plans of this set (withdrawn and brought again) and plans an earlier
  // update already removed; plan codes and administrators no plan refers to any more.
  std::vector<std::string> plan_ids;
  // Two entries up to 149 plans, then one for each 50 plans: 10000 plans give 200. An index may be
  // drawn twice, and then an id can be listed twice.
  for (int k = 0; k < std::max(2, plans / 50); ++k) {
    const int index = rng.below(plans);
    // One entry in four names a plan of this set, the others an id in a gap between its plans.
    plan_ids.push_back(rng.chance(250) ? SampleManagedCarePlanId(options, index)
                                       : GapPlanId(options, index));
  }
  // The lengths passed to WriteList are those of the entries: seven for "M" and six digits, seven
  // for a party id and six for a plan code.
  WriteList(folder + std::string(kPlanDeletionList), plan_ids, 7, error, s.files, s.deleted_plans);
  // Plans have no position 99 and the notes end at "N00016", so these codes cannot take away a
  // text that a plan needs.
  WriteList(folder + std::string(kPlanCodeDeletionList), {"C99001", "C99002", "N09001"}, 6, error,
            s.files, s.deleted_plan_codes);
  WriteList(folder + std::string(kAdministratorDeletionList),
            {PartyId("AD", 9000), PartyId("PA", 9000)}, 7, error, s.files,
            s.deleted_administrators);

  if (summary_out) *summary_out = s;
  return error;
}

}  // namespace sample_support

std::string WriteSampleManagedCareSet(const std::string& folder_text, const SampleOptions& options,
                                      ManagedCareSampleSummary* summary) {
  // Here 0 is refused, while WriteSampleUpdateSet takes it as no managed care set.
  if (options.managed_care_plans < 1 || options.managed_care_plans > kSampleMaxManagedCarePlans) {
    return "the number of managed care plans must be from 1 to " +
           std::to_string(kSampleMaxManagedCarePlans);
  }
  if (std::string refused = PrepareSampleFolder(folder_text); !refused.empty()) return refused;
  return WriteManagedCareSetInto(UpdateFolder(folder_text), options, summary);
}

}  // namespace halv::updater
