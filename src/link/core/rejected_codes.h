// The procedure codes of a plan that the practice system does not know: collected during one
// import and shown to the person afterwards (not in batch mode, only after a plan was added
// or updated). At most 499 entries of at most 10 characters, in the order added; further codes
// are dropped.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halv::link {

class RejectedCodes {
 public:
  static constexpr std::size_t kSlots = 500;
  static constexpr std::size_t kMaxEntries = kSlots - 1;
  static constexpr std::size_t kMaxChars = 10;

  void ClearRejectedCodes();
  void AddRejectedCode(std::string_view code);
  // Read position to the first entry.
  void RewindRejectedCodes() { read_ = 0; }
  // The entry at the read position (at most size - 1 characters, into a cleared buffer), and
  // advances; after the last entry the buffer is left empty.
  void NextRejectedCode(char* buffer, std::size_t size);

  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Every entry, in the order added.
  std::vector<std::string> entries() const;

 private:
  std::array<std::array<char, kMaxChars + 1>, kSlots> slots_{};
  std::size_t count_ = 0;
  std::size_t read_ = 0;
};

// A code as text for a terminal or a log: bytes below 0x20, 0x7F and above it as "\xNN", a
// backslash as "\\", so a code made of request bytes can never drive the terminal it is
// printed on. Printable ASCII stays as it is.
std::string PrintableCode(std::string_view code);

}  // namespace halv::link
