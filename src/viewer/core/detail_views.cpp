/*
 * Turns a loaded plan into the labelled texts of one detail dialog, chosen by the area number.
 * Areas made of coded benefits go through Texts, which numbers the controls and fetches each text
 * by its position in the plan; party, identification and notes areas are written out field by
 * field. Where one managed-care field combines several positions, its text is built by NcJoined.
 * The result holds its own copies of the strings, so it does not depend on the plan afterwards.
 */
#include "viewer/core/detail_views.h"

#include "viewer/core/plan_display.h"

namespace halv::viewer {

namespace {

using namespace plan;

// Separates the lines within a field, and is also passed as the separator to NcJoined and
// ManagedCareNotes.
constexpr std::string_view kCrlf = "\r\n";

// Copies what CutAtZero leaves of a record field into a string of its own, so the text outlives
// the record it came from.
std::string Raw(std::string_view field) { return std::string(CutAtZero(field)); }

// The fixed wording of one field. Both pointers refer to string literals here, and Texts copies
// them into the DetailField.
struct FieldText {
  const char* label;
  const char* explanation;
};

// Fields 1001, 1002, ... of a dialog whose contents are texts of the given positions.
template <class TextOf>
DetailView Texts(int dialog, std::initializer_list<std::pair<int, FieldText>> fields,
                 TextOf text_of) {
  DetailView view{dialog, "Detail View", {}};
  // Control numbers follow the order of the list, not the benefit positions. In dialog 154
  // position 5 stands third and gets control 1003, while position 2 stands fourth and gets 1004.
  // Moving a row therefore moves its text to another control, and the field at index i always has
  // control 1001 + i.
  int control = 1001;
  for (const auto& [position, names] : fields) {
    view.fields.push_back(
        {control++, names.label, names.explanation, std::string(text_of(position))});
  }
  return view;
}

// Joins the parts with line breaks between them and none at the end. Empty parts keep their line:
// "A", "" and "C" give "A\r\n\r\nC". An empty list gives an empty text.
std::string Lines(std::initializer_list<std::string> parts) {
  std::string text;
  // A flag rather than a test for empty text: with an empty first part, such a test would drop the
  // break before the second part and move every later line up.
  bool first = true;
  for (const std::string& part : parts) {
    if (!first) text.append(kCrlf);
    text.append(part);
    first = false;
  }
  return text;
}

// Gives five lines in a fixed order, so a blank second address leaves an empty line instead of
// pulling the city line up. The caller has already formatted the city line and the phone, which is
// why they arrive as finished strings and do not pass through Raw.
std::string InsuranceParty(std::string_view name, std::string_view address1,
                           std::string_view address2, std::string city_line, std::string phone) {
  return Lines({Raw(name), Raw(address1), Raw(address2), std::move(city_line), std::move(phone)});
}

// Four lines, without a phone: area 0 shows the administrator's phone in a field of its own. It
// serves both the pre-approval and the administrator address.
std::string ManagedCareParty(const AdministratorRecord& party) {
  return Lines(
      {Raw(party.name()), Raw(party.address1()), Raw(party.address2()), PartyCityLine(party)});
}

}  // namespace

// Areas 1 to 5 together show the benefit positions 0 to 41, each exactly once. A position dropped
// from one list would not appear in any other dialog.
DetailView InsuranceDetailView(const InsurancePlan& plan, int area) {
  // Passed to Texts as the source of the field texts. It refers to the plan by reference, which is
  // sound because Texts calls it only before this function returns.
  auto text = [&](int p) { return plan.benefitText(p); };
  const EmployerRecord& e = plan.employer;
  const CarrierRecord& c = plan.carrier;
  switch (area) {
    // Reads the employer and carrier records instead of benefit positions. "Mail To:" does not use
    // InsuranceParty: it has two lines, the name and then the address with the city line after one
    // blank.
    case 0:
      return {153,
              "Detail View",
              {
                  {1001, "Employer:", "The insured's employer: name, address and phone.",
                   InsuranceParty(e.employerName(), e.address1(), e.address2(),
                                  InsuranceCityLine(e.city(), e.state(), e.zip()),
                                  PhoneText(e.phoneAreaCode(), e.phoneNumber()))},
                  {1002, "Policy #:", "Group or policy number of the employer's plan.",
                   Raw(e.policyNumber())},
                  {1003, "Carrier Code:", "Halvic code of the insurance carrier.",
                   Raw(e.carrierCode())},
                  {1004, "Carrier:", "The carrier that pays the claims: name, address and phone.",
                   InsuranceParty(c.carrierName(), c.address1(), c.address2(),
                                  InsuranceCityLine(c.city(), c.state(), c.zip()),
                                  PhoneText(c.phoneAreaCode(), c.phoneNumber()))},
                  {1005, "Mail To:", "Where claims for this plan are mailed.",
                   Raw(e.mailToName()) + std::string(kCrlf) + Raw(e.mailToAddress()) + " " +
                       InsuranceCityLine(e.mailToCity(), e.mailToState(), e.mailToZip())},
              }};
    case 1:
      return Texts(
          154,
          {
              {0, {"Uniclaim:", "Whether the carrier takes the uniform claim form."}},
              {1, {"Assignment of Benefits:", "Whether benefits may be paid to the dentist."}},
              {5, {"Plan Year:", "Period for determining maximums and deductibles."}},
              {2, {"Individual Maximum:", "Most the plan pays for one person in the period."}},
              {3, {"Family Maximum:", "Most the plan pays for a whole family in the period."}},
              {4, {"Scope of Maximum:", "What the maximums cover."}},
              {6, {"Deductible:", "Amount each person pays before the plan pays."}},
              {7, {"Family Deductible:", "Deductible for a whole family."}},
              {8, {"Deductible Applies:", "Treatment the deductible applies to."}},
              {9,
               {"Deductible Carryover:",
                "Whether late-year expenses count toward next year's deductible."}},
          },
          text);
    // Positions 10 to 17 in order, so the control is 991 plus the position: position 13 gets 1004.
    case 2:
      return Texts(
          155,
          {
              {10, {"Payment Base:", "How the carrier figures what it pays."}},
              {11, {"Preventive %:", "Share the plan pays for preventive treatment."}},
              {12, {"Preventive Modifications:", "Limits on preventive coverage."}},
              {13, {"Basic %:", "Share the plan pays for basic treatment."}},
              {14, {"Basic Modifications:", "Limits on basic coverage."}},
              {15, {"Major %:", "Share the plan pays for major treatment."}},
              {16, {"Major Waiting Period:", "Time insured before major treatment is covered."}},
              {17, {"Major Scope:", "Treatment the plan counts as major."}},
          },
          text);
    case 3:
      return Texts(
          156,
          {
              {28, {"Ortho Maximum:", "Most the plan pays for orthodontics."}},
              {29, {"Ortho Waiting Period:", "Time insured before orthodontics is covered."}},
              {30, {"Ortho Maximum Scope:", "What the ortho maximum covers."}},
              {31, {"Ortho Deductible:", "Amount paid before ortho benefits start."}},
              {32, {"Ortho %:", "Share the plan pays for orthodontics."}},
              {33, {"Ortho Age Limit:", "Oldest age covered for orthodontics."}},
              {34, {"Ortho Student Age Limit:", "Oldest age covered for full-time students."}},
              {35, {"Ortho Eligibility:", "Who may receive ortho benefits."}},
          },
          text);
    // Positions 25 to 27 stand between 18 and 19, which keeps the dependent fields together.
    // Position 19 is therefore the fifth field, with control 1005.
    case 4:
      return Texts(
          157,
          {
              {18, {"Crowns:", "How crowns are covered."}},
              {25, {"Dependent Age Limit:", "Oldest age a dependent child is covered."}},
              {26, {"Student Age Limit:", "Oldest age a dependent full-time student is covered."}},
              {27, {"Dependent Qualifications:", "Conditions a dependent must meet."}},
              {19,
               {"Prior Extractions %:", "Payment for replacing teeth lost before coverage began."}},
              {20, {"Prior Extractions Wait:", "Waiting period for such replacements."}},
              {21,
               {"Replaced Prosthetic Age:",
                "Years an appliance must be in place before replacement."}},
              {22, {"Denture Replacement:", "Rules for replacing dentures."}},
              {23, {"Crown and Bridge Replacement:", "Rules for replacing crowns and bridges."}},
          },
          text);
    // Position 24 comes first, ahead of 36 to 41, so that the x-ray fields stand next to each
    // other.
    case 5:
      return Texts(
          158,
          {
              {24, {"Full Mouth X-Rays:", "How often a full series of x-rays is covered."}},
              {36, {"X-Rays Above Amount:", "Treatment above this amount needs x-rays."}},
              {37, {"Other X-Ray Requirements:", "Treatment that needs x-rays with the claim."}},
              {38,
               {"Predetermination Amount:",
                "Treatment above this amount should be predetermined."}},
              {39, {"Predetermination Type:", "Amount or treatment that needs predetermination."}},
              {40, {"Cleanings:", "How often cleanings are covered."}},
              {41, {"Sealants:", "How sealants are covered."}},
          },
          text);
    // The notes are one text from the whole plan, so there is no position to look up.
    // NotesSeparator::Dialog selects the separator for this use.
    case 6:
      return {159,
              "Notes",
              {
                  {1001, "Notes and Limitations:", "The carrier's remarks on this plan.",
                   FormatNotes(plan, NotesSeparator::Dialog)},
              }};
    // An unknown area gives the default view: dialog 0, no title and no fields. Dialog 0 tells it
    // apart from every real view, whose numbers start at 153.
    default:
      return {};
  }
}

// Works like InsuranceDetailView, but with the managed-care code positions 0 to 34, all of which
// appear in areas 1 to 4. Some fields there join several positions, so an area can cover more
// positions than it has fields.
DetailView ManagedCareDetailView(const ManagedCarePlan& plan, int area) {
  auto text = [&](int i) { return plan.planCodeText(i); };
  const ManagedCarePlanRecord& r = plan.plan;
  switch (area) {
    // The phones here are single record fields shown through Raw, unlike the insurance side, where
    // PhoneText is given an area code and a number.
    case 0:
      return {163,
              "Detail View",
              {
                  {1001, "Halvic Plan #:", "Halvic number of this managed care plan.",
                   Raw(r.halvicPlanNumber())},
                  {1002, "Plan Name:", "Name of the plan.", Raw(r.planName())},
                  {1003, "Plan Number:", "The carrier's number for the plan.",
                   Raw(r.carrierPlanNumber())},
                  {1004, "Carrier:", "The carrier that offers the plan.", Raw(plan.carrier.name())},
                  {1005, "Eligibility Phone:", "Number to call to check a patient's eligibility.",
                   Raw(r.eligibilityPhone())},
                  {1006, "Admin Phone:", "Number of the plan's administrator.",
                   Raw(plan.administrator.phone())},
                  {1007, "Mail Pre-Approvals to:", "Where requests for pre-approval are sent.",
                   ManagedCareParty(plan.pre_approval)},
                  {1008, "Mail Encounters to Administrator:", "Where encounter forms are sent.",
                   ManagedCareParty(plan.administrator)},
              }};
    case 1:
      return Texts(164,
                   {
                       {0, {"Payment Base:", "How the administrator pays the office."}},
                       {1, {"Limitations:", "Limits on the plan's benefits."}},
                       {2, {"Cap Fee:", "Capitation paid per member."}},
                       {3, {"Visit Fee:", "Fee the patient pays per visit."}},
                       {4, {"Supplemental Payment:", "Payments beyond the capitation."}},
                       {5, {"Lab Reimbursement:", "How laboratory fees are paid."}},
                       {6, {"Broken Appointment:", "Charge for a missed appointment."}},
                       {7, {"C.O.B.:", "Coordination of benefits with other plans."}},
                   },
                   text);
    // The braces give the local view its own scope; without them the jumps to the later case
    // labels would cross its initialization, which C++ rejects.
    case 2: {
      DetailView view =
          Texts(165,
                {
                    {8, {"Specialty Referrals:", "How patients are referred to specialists."}},
                    {9, {"Pre-Approvals:", "Treatment that needs approval first."}},
                    {10, {"X-Rays Required:", "Treatment that needs x-rays."}},
                    {11, {"Perio Charts:", "When periodontal charts are required."}},
                    {18, {"Sealants:", "How sealants are covered."}},
                    {22, {"Perio Limitations:", "Limits on periodontal treatment."}},
                    {12, {"Dependent Coverage:", "Which dependents are covered."}},
                },
                text);
      // Index 4 is "Sealants:", control 1005, the fifth row above. Its text for position 18 alone
      // is replaced by the one for 18 to 21. The index counts rows, so a row added or removed
      // before Sealants must change it too.
      view.fields[4].text = NcJoined(plan, {18, 19, 20, 21}, kCrlf);
      return view;
    }
    case 3: {
      DetailView view =
          Texts(166,
                {
                    {13, {"FMX Frequency:", "How often a full series of x-rays is covered."}},
                    {14, {"Prophy Frequency:", "How often cleanings are covered."}},
                    {15, {"Fluoride:", "How fluoride treatment is covered."}},
                    {23, {"Prior Extractions:", "Replacing teeth lost before coverage began."}},
                    {24, {"Prosthetic Replacements:", "Rules for replacing appliances."}},
                    {25, {"Reline Frequency:", "How often relines are covered."}},
                    {26, {"General Anesthesia:", "When general anesthesia is covered."}},
                },
                text);
      // Index 2 is "Fluoride:", control 1003. Position 17 goes before 16, so the listed order is
      // deliberate and not numeric.
      view.fields[2].text = NcJoined(plan, {15, 17, 16}, kCrlf);
      return view;
    }
    // Two fields cover eight positions: 27 alone for the first, and 28 to 34 joined for the
    // second.
    case 4:
      return {167,
              "Detail View",
              {
                  {1001, "T.M.J.:", "Coverage of jaw joint treatment.", std::string(text(27))},
                  {1002, "Ortho:", "Coverage of orthodontics.",
                   NcJoined(plan, {28, 29, 30, 31, 32, 33, 34}, kCrlf)},
              }};
    // The dialog is 169, not 168, so the number cannot be computed as 163 plus the area.
    case 5:
      return {169,
              "Notes",
              {
                  {1001, "Notes and Limitations:", "The plan's remarks and limits.",
                   ManagedCareNotes(plan, kCrlf)},
              }};
    default:
      return {};
  }
}

}  // namespace halv::viewer
