/*
 * Checks the benefit code tables and the texts decoded from an employer record. The first tests
 * take the tables alone, by entry count, unique codes and single lookups. The later ones put codes
 * into a blank record through WithCodes or setBenefitCode and decode it whole, which gives one
 * text per position. Decoding goes beyond lookup at some positions: amounts gain a dollar sign,
 * and a family maximum is computed from an individual amount and a factor.
 */
#include "store/plan/benefits.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "store/plan/records.h"

namespace halv::plan {
namespace {

TEST(BenefitDictionary, EntryCountsPerPosition) {
  // One count per position, in position order; adding or removing a table entry means changing its
  // number here.
  const int counts[kBenefitPositionCount] = {
      8,  15, 42, 14, 29, 31, 30, 21, 49, 6,  33, 31, 37, 33, 42, 30, 26, 24, 34, 15, 36, 14,
      37, 21, 22, 14, 12, 21, 35, 14, 36, 15, 34, 14, 12, 21, 21, 27, 26, 31, 17, 37, 24};
  int with_star = 0;
  for (int p = 0; p < kBenefitPositionCount; ++p) {
    auto entries = BenefitDictionary(p);
    EXPECT_EQ(static_cast<int>(entries.size()), counts[p]) << "position " << p;
    std::set<char> codes;
    for (const auto& e : entries) {
      // insert reports false for a code already seen, so each code has a single text within its
      // position.
      EXPECT_TRUE(codes.insert(e.code).second) << "position " << p << " code " << e.code;
      // The longest text allowed is 72 characters, which the LISTED FEE entry at position 10
      // reaches exactly.
      EXPECT_LE(std::string(e.text).size(), 72u);
      EXPECT_FALSE(std::string(e.text).empty());
    }
    with_star += codes.count('*') ? 1 : 0;
  }
  // Two of the 43 positions have no '*' entry: 7 and 27, whose lookups below expect an empty text.
  EXPECT_EQ(with_star, 41);
  EXPECT_TRUE(BenefitDictionary(-1).empty());
  EXPECT_TRUE(BenefitDictionary(43).empty());
}

TEST(BenefitDictionary, LookupCorners) {
  struct Case {
    int position;
    char code;
    const char* text;
  };
  // Codes are case-sensitive: at position 2 'a' is 2250 while 'A' is 0. An unlisted code and a
  // position out of range both give an empty text, not an error.
  const Case cases[] = {
      // First and last entries.
      {0, 'A', "YES ATTACH THE CARRIER'S FORM"},
      {0, '*', "CONVERSION NOT AVAILABLE SEE NOTES FOR EXPLANATION"},
      {8, 'l', "MAJOR PER YEAR, PREVENTIVE AND BASIC 25 LIFETIME"},
      {42, 'W', "UNICLAIMS"},
      {42, '*', "THE FILE CONTAINS REMARKS FOR MORE THAN 1 CATEGORY"},
      {27, 'U', "NO LIMIT IF FULL TIME STUDENT NO COORD OF BENEFITS"},
      // Odd spellings and wordings kept as published.
      {1, '*', "CONVERSION NOT AVAILABLE SEE NOTES FOR EXPLANTION"},
      {4, 'G', "INCLUDES 500 MAJOR MAXIUM"},
      {8, '2', "C0MBINED WITH MEDICAL AND VISION"},
      {13, '*', "CONVERSION NOT AVAILABLE SEE NOTES AND EXPLANATION"},
      {38, '*', "CONVERSION NOT AVAILABLE SEE NOTES FOR LIMITATIONS"},
      {18, '0', "PAID AT 80%"},
      {10, '6', "LISTED FEE IF PARTICIPATING, OTHERS MAY BE LOWER, LEAST COST ALTERNATIVE"},
      {32, 'Z', "37.5"},
      {7, '0', "4.5"},
      {7, 'E', "2.0"},
      {2, 'a', "2250"},
      {2, 'A', "0"},
      // Unlisted codes, blanks, zero bytes, wrong case, positions outside the record.
      {7, 'O', ""},
      {7, '*', ""},
      {27, '*', ""},
      {5, 'U', ""},
      {0, 'a', ""},
      {3, ' ', ""},
      {3, '\0', ""},
      {-1, 'A', ""},
      {43, 'A', ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookupBenefit(c.position, c.code), c.text) << c.position << " '" << c.code << "'";
  }
}

// An employer record with the given codes at the given positions, blanks elsewhere.
EmployerRecord WithCodes(std::initializer_list<std::pair<int, char>> codes) {
  EmployerRecord e;
  for (auto [p, c] : codes) e.setBenefitCode(p, c);
  return e;
}

TEST(DecodeBenefits, BlankRecordGivesEmptyTexts) {
  // A blank code must give no text at all, not a lone dollar sign.
  for (const std::string& t : DecodeBenefits(EmployerRecord())) EXPECT_EQ(t, "");
}

TEST(DecodeBenefits, FamilyAmountsAndDollarSigns) {
  // Codes and expected texts for two pairs: positions 2 and 6 hold individual amounts, 3 and 7 the
  // factors that turn them into family amounts.
  struct Case {
    char c2, c3, c6, c7;
    const char *t2, *t3, *t6, *t7;
  };
  const char* star = "CONVERSION NOT AVAILABLE SEE NOTES FOR EXPLANATION";
  // The family text is amount times factor, rounded to whole dollars: 'a' with 'A' is 2250 x 1.5 =
  // 3375, and 'G' with 'C' is 35 x 1.5 = 52.5, shown as $53. When either side is not a number
  // there is no product, and the factor's own text is not shown unless it is the '*' notice beside
  // a valid amount.
  const Case cases[] = {
      {'L', 'C', ' ', ' ', "$1000", "$3000", "", ""},
      {'L', 'B', ' ', ' ', "$1000", "$2000", "", ""},
      {'L', '*', ' ', ' ', "$1000", star, "", ""},     // factor notice stays
      {'L', ' ', ' ', ' ', "$1000", "", "", ""},       // no factor: no family maximum
      {'a', 'A', ' ', ' ', "$2250", "$3375", "", ""},  // lower-case a to e qualify
      {'A', 'A', ' ', ' ', "$0", "$0", "", ""},
      {'9', 'K', ' ', ' ', "$1000000", "$10000000", "", ""},
      {'f', 'B', ' ', ' ', "", "", "", ""},    // code not listed: factor dropped
      {'*', 'B', ' ', ' ', star, "", "", ""},  // individual notice: no product
      {' ', 'B', ' ', ' ', "", "", "", ""},
      {'L', 'N', ' ', ' ', "$1000", "", "", ""},  // N is past M (and unlisted)
      {' ', ' ', 'J', 'I', "", "", "$50", "$150"},
      {' ', ' ', 'G', 'C', "", "", "$35", "$53"},  // 52.5: half rounds up
      {' ', ' ', 'C', 'B', "", "", "$15", "$19"},  // 18.75
      {' ', ' ', '2', 'U', "", "", "$500", "$3000"},
      {' ', ' ', '4', 'B', "", "", "", ""},  // 4 is not a deductible code
      {' ', ' ', '*', 'B', "", "", star, ""},
      {' ', ' ', 'J', '0', "", "", "$50", ""},  // "4.5" is never shown
      {' ', ' ', 'J', 'O', "", "", "$50", ""},  // unlisted factor: not a number
      {' ', ' ', 'J', 'V', "", "", "$50", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((std::string{c.c2, c.c3, c.c6, c.c7}));
    // Both pairs go into one record, so a row with one pair blank also shows that the other does
    // not leak into it.
    auto t = DecodeBenefits(WithCodes({{2, c.c2}, {3, c.c3}, {6, c.c6}, {7, c.c7}}));
    EXPECT_EQ(t[2], c.t2);
    EXPECT_EQ(t[3], c.t3);
    EXPECT_EQ(t[6], c.t6);
    EXPECT_EQ(t[7], c.t7);
  }
}

TEST(DecodeBenefits, DollarOnlyOnAmountPositions) {
  // Numeric texts at 28 and 31 are money and gain the sign; those at 11, 32 and 21 are plain
  // numbers and stay bare, though they look the same in the table.
  auto t =
      DecodeBenefits(WithCodes({{28, 'R'}, {31, 'L'}, {11, 'Q'}, {32, 'Q'}, {21, 'J'}, {4, '0'}}));
  EXPECT_EQ(t[28], "$1000");
  EXPECT_EQ(t[11], "100");
  EXPECT_EQ(t[32], "100");
  EXPECT_EQ(t[21], "10");
  EXPECT_EQ(t[4], "1ST YEAR, 1000/YR THEREAFTER");
  EXPECT_EQ(t[31], "NO SEPARATE DEDUCTIBLE");  // a text, not an amount
  // The sign depends on the entry as well as the position: 'I' at 31 is an amount, while 'L' there
  // is wording.
  EXPECT_EQ(DecodeBenefits(WithCodes({{31, 'I'}}))[31], "$100");
  EXPECT_EQ(DecodeBenefits(WithCodes({{28, '*'}}))[28],
            "CONVERSION NOT AVAILABLE SEE NOTES FOR EXPLANATION");
}

TEST(DecodeBenefits, EveryPositionReadsItsOwnByte) {
  EmployerRecord e;
  for (int p = 0; p < kBenefitPositionCount; ++p) {
    // back() needs a non-empty table, which the count test above establishes for every position.
    e.setBenefitCode(p, BenefitDictionary(p).back().code);
  }
  auto t = DecodeBenefits(e);
  for (int p = 0; p < kBenefitPositionCount; ++p) {
    // Decoding may add a dollar sign or compute a product at these six, so their text can differ
    // from the table entry; the tests above cover them.
    if (p == 2 || p == 3 || p == 6 || p == 7 || p == 28 || p == 31) continue;
    EXPECT_EQ(t[p], BenefitDictionary(p).back().text) << p;
  }
}

}  // namespace
}  // namespace halv::plan
