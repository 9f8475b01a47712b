/*
 * Builds fixed-length employer records in memory from fixed seeds, so that a given count yields
 * the same bytes in each run of a program. EmployerDataset picks the plan numbers, shuffles them
 * and has fillRecord write one record per number; fillRecord in turn calls FillKeyedFields, which
 * can also be used alone to give an existing record new key values. The record fields other than
 * the plan number come from one Rng passed by reference, so each draw shifts those after it.
 * Finished sets stay in a static map for later calls.
 */
#include "employer_records.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace halv::bench {

// Each step can be undone (an addition, xors with a right shift, products with odd constants
// modulo 2^64), so different inputs give different results. Rng relies on this when it feeds in a
// plain counter.
std::uint64_t Mix(std::uint64_t x) {
  // Without this addition an input of 0 would come out as 0.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

namespace {

// First words of employer names; each heads hundreds of names in a 100,000-record set, so a
// name search by one of them lists at least a walk's worth.
const char* const kFirstWords[] = {
    "Abbott",   "Acme",           "Adams",      "Allied",        "Alpine",       "American",
    "Anderson", "Apex",           "Atlas",      "Bailey",        "Baker",        "Barnes",
    "Bay Area", "Bennett",        "Blue Ridge", "Brooks",        "Butler",       "Campbell",
    "Capital",  "Carter",         "Cascade",    "Central",       "Chapman",      "City of",
    "Clark",    "Coastal",        "Collins",    "Columbia",      "County of",    "Crawford",
    "Cummings", "Davis",          "Delta",      "Dixon",         "Eagle",        "Eastside",
    "Edwards",  "Elliott",        "Evans",      "Evergreen",     "Fisher",       "Foster",
    "Franklin", "Garcia",         "Gateway",    "Gibson",        "Golden State", "Graham",
    "Grant",    "Great Lakes",    "Hamilton",   "Harbor",        "Harris",       "Hayes",
    "Heritage", "Highland",       "Holmes",     "Hughes",        "Jackson",      "Jefferson",
    "Jenkins",  "Johnson",        "Keystone",   "Kelly",         "Lakeside",     "Lewis",
    "Liberty",  "Lincoln",        "Marshall",   "Martin",        "Meridian",     "Midwest",
    "Miller",   "Mitchell",       "Morgan",     "Mountain View", "Murphy",       "National",
    "Nelson",   "Northern",       "Northwest",  "Oakwood",       "Olympic",      "Pacific",
    "Palmer",   "Parker",         "Patterson",  "Peterson",      "Pioneer",      "Premier",
    "Quality",  "Reed",           "Reynolds",   "Richardson",    "Riverside",    "Roberts",
    "Robinson", "Rocky Mountain", "Russell",    "Sanders",       "Schmidt",      "Sierra",
    "Southern", "Spencer",        "Sterling",   "Stevens",       "Sullivan",     "Summit",
    "Sunrise",  "Taylor",         "Thompson",   "Tri-County",    "Turner",       "United",
    "Valley",   "Walker",         "Warren",     "Washington",    "Watson",       "Wells",
    "Western",  "Williams",       "Wilson",     "Wright",        "Young",
};
// pick reduces a draw modulo the table's length, so adding or removing an entry in a table changes
// the generated records, not just those that would use the entry.
const char* const kTrades[] = {
    "Dental Group",   "Manufacturing", "School District", "Construction",   "Auto Body",
    "Bakery",         "Trucking",      "Credit Union",    "Electric",       "Plumbing",
    "Hardware",       "Foods",         "Medical Center",  "Insurance",      "Machine Works",
    "Printing",       "Landscaping",   "Realty",          "Engineering",    "Lumber",
    "Dairy",          "Transit",       "Fire District",   "Water District", "Steel",
    "Packaging",      "Logistics",     "Furniture",       "Roofing",        "Paving",
    "Motors",         "Optical",       "Pharmacy",        "Nursery",        "Laboratories",
    "Public Library",
};
// Three blanks in eight: that share of the names gets no suffix.
const char* const kSuffixes[] = {"Inc", "LLC", "Co", "Corp", "Ltd", "", "", ""};
const char* const kStreets[] = {"Main St",   "Oak Ave",  "Elm St",  "Industrial Way", "Commerce Dr",
                                "Park Blvd", "River Rd", "1st Ave", "Market St",      "Airport Rd"};
const char* const kCities[] = {"Portland",   "Salem",  "Eugene", "Tacoma",  "Spokane", "Boise",
                               "Sacramento", "Fresno", "Reno",   "Medford", "Yakima",  "Bend"};
const char* const kStates[] = {"OR", "WA", "ID", "CA", "NV"};
const char* const kGivenNames[] = {"Mary",  "John",  "Linda", "James", "Susan", "Robert",
                                   "Karen", "David", "Nancy", "Paul",  "Carol", "Mark"};
// Three letters each, as the carrier code must fill its six bytes exactly.
const char* const kCarrierHeads[] = {"ASH", "BRK", "CDR", "DOV", "MRV", "GLN", "UPL", "HRB",
                                     "ALD", "PNW", "SKY", "CRS", "PRL", "WLW", "AMB", "OAK"};
const char* const kPlanKinds[] = {"Standard PPO",   "High Option",    "Low Option",   "DHMO",
                                  "Indemnity 1500", "Indemnity 1000", "Retiree Plan", "Basic"};

// Cuts text that is too long and writes no terminator. Shorter text leaves the rest of the field
// as it was, so the caller blanks the field first.
void put(std::uint8_t* record, std::size_t offset, std::size_t width, std::string_view text) {
  std::memcpy(record + offset, text.data(), std::min(width, text.size()));
}

}  // namespace

// Name, carrier code and policy number: the fields the indexes are built on.
void FillKeyedFields(std::uint8_t* r, Rng& rng) {
  std::string name = std::string(rng.pick(kFirstWords)) + " " + rng.pick(kTrades);
  if (const char* suffix = rng.pick(kSuffixes); *suffix) name += std::string(" ") + suffix;
  if (rng.below(4) == 0)  // some offices key names in capitals
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The record may hold an older, longer name whose tail would otherwise remain. Names over 30
  // bytes are cut: "Rocky Mountain Medical Center Corp" has 34 and loses its suffix.
  std::memset(r + kName.offset, ' ', kName.length);
  put(r, kName.offset, kName.length, name);
  char buf[32];
  // Three letters and 000 to 039 make six bytes, so no blanking is needed.
  std::snprintf(buf, sizeof buf, "%s%03zu", rng.pick(kCarrierHeads), rng.below(40));
  put(r, kCarrier.offset, kCarrier.length, buf);
  std::memset(r + kPolicy.offset, ' ', kPolicy.length);
  // One policy number in three is seven digits followed by three blanks; the "GRP" form, such as
  // "GRP00042-7", fills all ten bytes.
  if (rng.below(3) == 0)
    std::snprintf(buf, sizeof buf, "%07zu", rng.below(10'000'000));
  else
    std::snprintf(buf, sizeof buf, "GRP%05zu-%zu", rng.below(100'000), rng.below(10));
  put(r, kPolicy.offset, kPolicy.length, buf);
}

namespace {

void fillRecord(std::uint8_t* r, std::uint32_t plan, Rng& rng) {
  // Blanks pad the short fields below, and byte 217 and those from 236 on are not written again.
  std::memset(r, ' ', kRecordLength);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%07u", plan);
  put(r, kPlan.offset, kPlan.length, buf);
  FillKeyedFields(r, rng);
  std::snprintf(buf, sizeof buf, "%zu %s", 100 + rng.below(9900), rng.pick(kStreets));
  put(r, 37, 30, buf);
  put(r, 67, 20, rng.pick(kCities));
  put(r, 87, 2, rng.pick(kStates));
  std::snprintf(buf, sizeof buf, "%05zu", 80000 + rng.below(19999));
  put(r, 89, 10, buf);
  std::snprintf(buf, sizeof buf, "%03zu555%04zu", 200 + rng.below(800), rng.below(10000));
  put(r, 99, 10, buf);
  // The longest pair, "Robert Rocky Mountain", is exactly 21 bytes.
  std::snprintf(buf, sizeof buf, "%s %s", rng.pick(kGivenNames), rng.pick(kFirstWords));
  put(r, 109, 21, buf);
  put(r, 136, 30, rng.pick(kPlanKinds));
  std::snprintf(buf, sizeof buf, "%04zu%02zu01", 1988 + rng.below(12), 1 + rng.below(12));
  put(r, 166, 8, buf);
  for (std::size_t i = 174; i < 217; ++i)  // benefit codes
    r[i] = static_cast<std::uint8_t>('A' + rng.below(6));
  // Days stop at 28, so the date exists in every month.
  std::snprintf(buf, sizeof buf, "%04zu%02zu%02zu", 1996 + rng.below(3), 1 + rng.below(12),
                1 + rng.below(28));
  put(r, 228, 8, buf);  // last update
}

}  // namespace

// Sparse, unique plan numbers, inserted in random order.
const Dataset& EmployerDataset(std::size_t count) {
  // Map entries don't move when others are added, so references returned earlier stay valid.
  static std::map<std::size_t, Dataset> made;
  Dataset& d = made[count];
  // A new entry has count 0 and gets filled below; a request for 0 records returns the empty set
  // here.
  if (d.count == count) return d;
  std::vector<std::uint32_t> plans(count);
  // Seven digits from 1,000,000: one number in nine up to a million records, closer above.
  const std::size_t step = count <= 1'000'000 ? 9 : std::max<std::size_t>(1, 8'999'999 / count);
  // Each number lies in its own slot of `step` values, which makes them unique. With a million
  // records the last slot is 9,999,991 to 9,999,999, still seven digits; above nine million
  // records the numbers would outgrow the field.
  for (std::size_t i = 0; i < count; ++i)
    plans[i] = static_cast<std::uint32_t>(1'000'000 + i * step + Mix(i) % step);
  Rng order(17);
  // Fisher-Yates shuffle from the end; its separate generator keeps the order from affecting the
  // field contents.
  for (std::size_t i = count; i > 1; --i) std::swap(plans[i - 1], plans[order.below(i)]);
  d.bytes.resize(count * kRecordLength);
  Rng rng(1);
  for (std::size_t i = 0; i < count; ++i)
    fillRecord(d.bytes.data() + i * kRecordLength, plans[i], rng);
  // Set last, so a set whose building threw is built again on the next call.
  d.count = count;
  return d;
}

std::vector<std::string> NameFirstWords() {
  std::vector<std::string> words;
  for (const char* w : kFirstWords) {
    // The blank ends the word, so a prefix can't match a longer word. About three names in four
    // are in mixed case, so a search must ignore case to find them.
    std::string p = std::string(w) + " ";
    for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(p);
  }
  return words;
}

}  // namespace halv::bench
