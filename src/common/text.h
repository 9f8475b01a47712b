// Text of fixed-width fields: a field ends at its first zero byte, and only blanks (' ') are
// trimmed, never tabs or other white space, so a field reads the same in every program.
#pragma once

#include <string>
#include <string_view>

namespace halv {

// The text up to its first zero byte (all of it when there is none).
std::string_view CutAtZero(std::string_view text);
// Without the blanks at its start, at its end, or both.
std::string_view TrimLeadingBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
std::string_view TrimBlanks(std::string_view text);
// A field as text: cut at its first zero, then trimmed at both ends.
inline std::string_view FieldText(std::string_view raw) { return TrimBlanks(CutAtZero(raw)); }
inline std::string FieldString(std::string_view raw) { return std::string(FieldText(raw)); }

}  // namespace halv
