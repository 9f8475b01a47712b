/*
 * Each function narrows a view and copies nothing, so a result points into the caller's bytes and
 * is valid only as long as they are.
 */
#include "common/text.h"

namespace halv {

std::string_view CutAtZero(std::string_view text) {
  const std::size_t end = text.find('\0');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

std::string_view TrimLeadingBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? text.substr(text.size()) : text.substr(first);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  // "ab" and two blanks give last = 1, so 2 bytes stay.
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimTrailingBlanks(TrimLeadingBlanks(text));
}

}  // namespace halv
