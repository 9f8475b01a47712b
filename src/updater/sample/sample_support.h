// What the sample update sets of both kinds share: our own random generator (a seed gives
// the same set on every machine), fictional places, streets and telephone numbers, and the
// writer of a numbered family of update files. Internal to the sample generators.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/sample/sample.h"
#include "updater/update_files.h"

namespace halv::updater::sample_support {

inline std::uint64_t Mix(std::uint64_t x) {  // splitmix64 finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(Mix(seed)) {}
  std::uint64_t next() { return Mix(state_++); }
  // 0 <= result < n (n > 0).
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int per_thousand) { return below(1000) < per_thousand; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }

 private:
  std::uint64_t state_;
};

// Fictional name stems; places and street words are generic.
constexpr std::string_view kNameStems[] = {
    "BLUEWATER",    "HARROW CREEK", "PINECREST",     "SILVER LAKE",  "NORTHFIELD",  "CEDAR RIDGE",
    "MAPLE GROVE",  "GRANITE PEAK", "RIVERBEND",     "OAK HOLLOW",   "STONEBRIDGE", "WILLOW BAY",
    "RED MESA",     "LAKESHORE",    "SUMMIT VALE",   "IRONWOOD",     "COPPERFIELD", "BRIARWOOD",
    "EASTGATE",     "FOX RUN",      "GOLDEN PLAINS", "HIGHPOINT",    "JUNIPER",     "KETTLE RIVER",
    "LARKSPUR",     "MEADOWBROOK",  "NORTHSTAR",     "PRAIRIE WIND", "QUARRY HILL", "SANDSTONE",
    "TALLGRASS",    "UPLAND",       "VALLEY FORGE",  "WESTBROOK",    "AMBERLEY",    "BIRCHWOOD",
    "CLEARSPRING",  "DEERFIELD",    "ELM STREET",    "FAIRHAVEN",    "GREENBRIAR",  "HAWTHORN",
    "INDIAN CREEK", "JASPER",       "KINGSLEY",      "LONE PINE",    "MILLBROOK",   "NEWHALL",
    "ORCHARD PARK", "PEBBLE BEACH", "ROCKPORT",      "SHADY OAKS",   "TIMBERLINE",  "WINDMILL",
};
constexpr std::string_view kStreets[] = {
    "HARMON",  "MAIN",     "LINCOLN", "WASHINGTON", "PARK",   "LAKE",     "HILLCREST", "MARKET",
    "CHURCH",  "BROADWAY", "CENTER",  "MILL",       "RIVER",  "SPRING",   "UNION",     "WALNUT",
    "JACKSON", "FRANKLIN", "RIDGE",   "VIEW",       "SUNSET", "HIGHLAND", "FOREST",    "COLLEGE",
};
constexpr std::string_view kStreetKinds[] = {"ST", "AVE", "RD", "BLVD", "DR", "LN", "PKWY", "WAY"};
constexpr std::string_view kDirections[] = {"", "", "", "N ", "S ", "E ", "W "};
constexpr std::string_view kSecondLines[] = {"SUITE 100", "SUITE 210",  "BLDG 4",        "FLOOR 3",
                                             "UNIT B",    "PO BOX 118", "ATTN: BENEFITS"};

struct Place {
  std::string_view city, state, zip3, area;
};
constexpr Place kPlaces[] = {
    {"SPRINGFIELD", "IL", "627", "217"},  {"COLUMBUS", "OH", "432", "614"},
    {"MADISON", "WI", "537", "608"},      {"ALBANY", "NY", "122", "518"},
    {"BOISE", "ID", "837", "208"},        {"DAYTON", "OH", "454", "937"},
    {"FRESNO", "CA", "937", "559"},       {"SAVANNAH", "GA", "314", "912"},
    {"TOPEKA", "KS", "666", "785"},       {"SALEM", "OR", "973", "503"},
    {"LANSING", "MI", "489", "517"},      {"PEORIA", "IL", "616", "309"},
    {"RENO", "NV", "895", "775"},         {"AUGUSTA", "ME", "043", "207"},
    {"BILLINGS", "MT", "591", "406"},     {"FARGO", "ND", "581", "701"},
    {"LAREDO", "TX", "780", "956"},       {"ROANOKE", "VA", "240", "540"},
    {"TACOMA", "WA", "984", "253"},       {"OMAHA", "NE", "681", "402"},
    {"DULUTH", "MN", "558", "218"},       {"MACON", "GA", "312", "478"},
    {"PUEBLO", "CO", "810", "719"},       {"TULSA", "OK", "741", "918"},
    {"KNOXVILLE", "TN", "379", "865"},    {"ERIE", "PA", "165", "814"},
    {"CEDAR RAPIDS", "IA", "524", "319"}, {"SIOUX FALLS", "SD", "571", "605"},
};
constexpr std::string_view kTollFree[] = {"800", "888", "877", "866"};

inline std::string Digits(Random& rng, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + rng.below(10)));
  return s;
}

// A fictional telephone number: the 555-01xx range is reserved for fiction.
inline std::string Phone(Random& rng) {
  char s[16];
  std::snprintf(s, sizeof s, "555-01%02d", rng.below(100));
  return s;
}

inline std::string Street(Random& rng) {
  std::string s = std::to_string(rng.between(10, 19999));
  s += ' ';
  s += rng.pick(kDirections);
  s += rng.pick(kStreets);
  s += ' ';
  s += rng.pick(kStreetKinds);
  return s;
}

inline std::string Zip(Random& rng, const Place& place) {
  return std::string(place.zip3) + Digits(rng, 2);
}

constexpr std::string_view kTail = "\r\n";  // the 2 bytes behind each update record

// The files of one family, one numbered file after the other.
class FamilyWriter {
 public:
  // `files` counts the files created, `error` keeps the first failure.
  FamilyWriter(std::string folder, std::string_view base, int& files, std::string& error)
      : folder_(std::move(folder)), base_(base), files_(files), error_(error) {}
  ~FamilyWriter() { finish(); }

  // Moves on to file `number` (created even if no record follows, so that the family has
  // no gap).
  void startFile(int number) {
    finish();
    std::string path = FamilyFileName(folder_, base_, number);
    file_ = std::fopen(path.c_str(), "wbxe");
    if (!file_)
      fail("cannot create " + path);
    else
      ++files_;
  }
  void write(std::string_view record_bytes, std::size_t copied, long& count) {
    if (!file_) return;
    if (std::fwrite(record_bytes.data(), 1, copied, file_) != copied ||
        std::fwrite(kTail.data(), 1, kTail.size(), file_) != kTail.size()) {
      fail("cannot write " + std::string(base_));
    }
    ++count;
  }
  void finish() {
    if (file_ && std::fclose(file_) != 0) fail("cannot write " + std::string(base_));
    file_ = nullptr;
  }

 private:
  void fail(const std::string& what) {
    if (error_.empty()) error_ = what;
  }
  std::string folder_;
  std::string_view base_;
  int& files_;
  std::string& error_;
  std::FILE* file_ = nullptr;
};

inline int FilesFor(int records) {
  // Several files for every set but the tiniest; at most 5000 records a file for large
  // sets, and never more files than a family can number.
  int files = (records + 4999) / 5000;
  return std::clamp(files, std::min(records, 3), kLastFamilyNumber);
}

// Records 0 .. count - 1 spread evenly over FilesFor(count) numbered files.
class FileSplit {
 public:
  explicit FileSplit(int count) : per_file_((count + FilesFor(count) - 1) / FilesFor(count)) {}
  // The number of the file that record i begins, or 0 when it does not begin one.
  int fileStartedBy(int i) const { return i % per_file_ == 0 ? i / per_file_ + 1 : 0; }

 private:
  int per_file_;
};

// Rising numbers from `base` for `count` items, with a step of `span` / `count` (at least 8,
// at most 40) and a jitter below step - 1, so that base + i * step + step - 1 is never a
// number of the set: the deletion lists use those for records an earlier update already
// removed.
struct RisingNumbers {
  std::uint64_t base, span;
  int count;
  std::uint64_t seed;

  constexpr std::uint64_t step() const {
    return std::clamp<std::uint64_t>(span / static_cast<std::uint64_t>(count), 8, 40);
  }
  std::uint64_t number(int index) const {
    std::uint64_t jitter =
        Mix(seed * 0x100000001B3ull + static_cast<std::uint64_t>(index)) % (step() - 1);
    return base + static_cast<std::uint64_t>(index) * step() + jitter;
  }
  constexpr std::uint64_t gap(int index) const {
    return base + static_cast<std::uint64_t>(index) * step() + step() - 1;
  }
};

// A deletion list: each key cut or blank-padded to `key_width`, then the 2 tail bytes.
inline void WriteList(const std::string& path, const std::vector<std::string>& keys,
                      std::size_t key_width, std::string& error, int& files, long& count) {
  std::FILE* f = std::fopen(path.c_str(), "wbxe");
  if (!f) {
    if (error.empty()) error = "cannot create " + path;
    return;
  }
  ++files;
  bool ok = true;
  for (std::string key : keys) {
    key.resize(key_width, ' ');
    ok = ok && std::fwrite(key.data(), 1, key_width, f) == key_width &&
         std::fwrite(kTail.data(), 1, kTail.size(), f) == kTail.size();
    ++count;
  }
  if (std::fclose(f) != 0 || !ok) {
    if (error.empty()) error = "cannot write " + path;
  }
}

// Creates the folder of a new sample set; refuses a folder that already holds update files
// of either kind. An empty text when the folder is ready, else what is wrong.
std::string PrepareSampleFolder(const std::string& folder_text);

// Writes the managed care set into a prepared folder (final "/" given).
std::string WriteManagedCareSetInto(const std::string& folder, const SampleOptions& options,
                                    ManagedCareSampleSummary* summary);

}  // namespace halv::updater::sample_support
