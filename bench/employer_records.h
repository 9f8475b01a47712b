// The employer records the record-store benchmark works on: the 286-byte layout of the plan
// database's employer set, its keyed fields, and a deterministic generator of believable
// records (sparse, unique plan numbers in random order). Every engine of the benchmark gets
// the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halv::bench {

inline constexpr std::size_t kRecordLength = 286;

struct Field {
  std::size_t offset, length;
};
inline constexpr Field kPlan{0, 7}, kName{7, 30}, kCarrier{130, 6}, kPolicy{218, 10};
// Everything else, in record order: what the SQLite table keeps in its blob.
inline constexpr Field kRest[] = {{37, 93}, {136, 82}, {228, 58}};
inline constexpr std::size_t kRestLength = 93 + 82 + 58;

inline std::string_view field(const std::uint8_t* record, Field f) {
  return {reinterpret_cast<const char*>(record) + f.offset, f.length};
}
inline std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::uint64_t Mix(std::uint64_t x);  // splitmix64 finaliser

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return Mix(state_++); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <std::size_t N>
  const char* pick(const char* const (&list)[N]) {
    return list[below(N)];
  }

 private:
  std::uint64_t state_;
};

struct Dataset {
  std::size_t count = 0;
  std::vector<std::uint8_t> bytes;  // count records, in insertion order
  const std::uint8_t* record(std::size_t i) const { return bytes.data() + i * kRecordLength; }
};

// `count` records with sparse, unique plan numbers in random order; made once per count.
const Dataset& EmployerDataset(std::size_t count);

// New name, carrier code and policy number (the fields the indexes are built on).
void FillKeyedFields(std::uint8_t* record, Rng& rng);

// The first words employer names begin with, upper-cased, each with the blank after it: the
// name prefixes of the searches.
std::vector<std::string> NameFirstWords();

}  // namespace halv::bench
