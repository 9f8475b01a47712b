// Field text: cut at the first zero, only blanks trimmed.
#include "common/text.h"

#include <gtest/gtest.h>

namespace halv {
namespace {

// Every row goes through the three trimming functions and both field functions, and FieldText and
// FieldString must agree. A zero is plain text to the trimmers, so TrimBlanks keeps "x \0 y" where
// FieldText gives "x".
TEST(FieldTextTest, CutsAtTheFirstZeroAndTrimsOnlyBlanks) {
  using namespace std::string_view_literals;
  struct Case {
    // The sv suffix keeps what follows an embedded zero; a plain literal turned into a view would
    // end there.
    std::string_view text, leading, trailing, both, field;
  } cases[] = {
      {"  a b  ", "a b  ", "  a b", "a b", "a b"},
      {"   ", "", "", "", ""},
      {"", "", "", "", ""},
      {"\ta ", "\ta ", "\ta", "\ta", "\ta"},  // tabs are text
      {"ab\0cd"sv, "ab\0cd"sv, "ab\0cd"sv, "ab\0cd"sv, "ab"},
      {" x \0 y "sv, "x \0 y "sv, " x \0 y"sv, "x \0 y"sv, "x"},  // cut first, then trimmed
      {"\0 x"sv, "\0 x"sv, "\0 x"sv, "\0 x"sv, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(TrimLeadingBlanks(c.text), c.leading);
    EXPECT_EQ(TrimTrailingBlanks(c.text), c.trailing);
    EXPECT_EQ(TrimBlanks(c.text), c.both);
    EXPECT_EQ(FieldText(c.text), c.field);
    EXPECT_EQ(FieldString(c.text), c.field);
  }
  EXPECT_EQ(CutAtZero("ab\0cd"sv), "ab");
  EXPECT_EQ(CutAtZero("abc"), "abc");
}

}  // namespace
}  // namespace halv
