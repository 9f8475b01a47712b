/*
 * Keeps the codes in a fixed array of zero-filled slots, with one counter for the filled part and
 * a separate read position, so reading can start over without touching the entries.
 */
#include "link/core/rejected_codes.h"

#include <cstring>

namespace halv::link {

void RejectedCodes::ClearRejectedCodes() {
  for (auto& slot : slots_) slot.fill('\0');
  count_ = 0;
  read_ = 0;
}

void RejectedCodes::AddRejectedCode(std::string_view code) {
  if (count_ >= kMaxEntries) return;
  if (const std::size_t zero = code.find('\0'); zero != std::string_view::npos)
    code = code.substr(0, zero);
  auto& slot = slots_[count_];
  // Cleared first and filled with at most 10 of its 11 bytes, the slot keeps a terminating zero
  // that both readers rely on.
  slot.fill('\0');
  std::memcpy(slot.data(), code.data(), std::min(code.size(), kMaxChars));
  ++count_;
}

void RejectedCodes::NextRejectedCode(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::memset(buffer, 0, size);
  if (read_ >= count_) return;
  const char* entry = slots_[read_].data();
  std::memcpy(buffer, entry, std::min(std::strlen(entry), size - 1));
  ++read_;
}

std::vector<std::string> RejectedCodes::entries() const {
  std::vector<std::string> out;
  out.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) out.emplace_back(slots_[i].data());
  return out;
}

std::string PrintableCode(std::string_view code) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : code) {
    // Unsigned, because where char is signed a byte such as 0xE9 would give a negative index into
    // kHex; here it becomes \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace halv::link
