/*
 * Checks parsing and printing at the edges of each type's range. The parsing tests look at the
 * stored value as well as the result, because callers may use what was stored after a failure. A
 * table covers the grammar through int, and the later tests cover the bounds of the other types,
 * the sign rule for unsigned types and the printed forms.
 */
#include "base/strings/string_number_conversions.h"

#include <limits>

#include <gtest/gtest.h>

namespace base {
namespace {

// The expected output counts in failing cases too: the bound on overflow, otherwise the digits
// read before the stray character.
struct IntCase {
  std::string_view input;
  int output;
  bool result;
};

// The bounds stand next to the values just past them, so an overflow test off by one fails here.
// "0x10" stores 0 because parsing stops at the x: there is no hexadecimal form.
const IntCase kIntCases[] = {
    {"42", 42, true},
    {"+7", 7, true},
    {"-0", 0, true},
    {"-2147483648", std::numeric_limits<int>::min(), true},
    {"2147483647", std::numeric_limits<int>::max(), true},
    {"2147483648", std::numeric_limits<int>::max(), false},
    {"-2147483649", std::numeric_limits<int>::min(), false},
    {"99999999999999999999", std::numeric_limits<int>::max(), false},
    {" 42", 42, false},
    {"\t\n42", 42, false},
    {"42 ", 42, false},
    {"4x2", 4, false},
    {"4.5", 4, false},
    {"0x10", 0, false},
    {"--1", 0, false},
    {"+-1", 0, false},
    {"-", 0, false},
    {"+", 0, false},
    {"", 0, false},
    {"x", 0, false},
};

TEST(StringNumberConversionsTest, StringToIntTable) {
  for (const IntCase& c : kIntCases) {
    // No case expects -99, so an output left unwritten shows up.
    int output = -99;
    EXPECT_EQ(c.result, stringToInt(c.input, &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;

    // The inputs are ASCII, so copying char by char gives the same text in UTF-16 and both
    // overloads must agree.
    const std::u16string input16(c.input.begin(), c.input.end());
    output = -99;
    EXPECT_EQ(c.result, stringToInt(input16, &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;
  }
}

TEST(StringNumberConversionsTest, RangesOfTheSmallerAndWiderTypes) {
  short s = 0;
  EXPECT_TRUE(stringToShort("-32768", &s));
  EXPECT_EQ(-32768, s);
  // At -3276 the digit 9 makes the bound (-32768 + 9) / 10 = -3275, so the value is stopped at the
  // minimum.
  EXPECT_FALSE(stringToShort("-32769", &s));
  EXPECT_EQ(-32768, s);
  EXPECT_FALSE(stringToShort("32768", &s));
  EXPECT_EQ(32767, s);

  unsigned char uc = 0;
  // At 25 the digit 6 makes the bound (255 - 6) / 10 = 24, so 255 is stored instead of a wrapped
  // 0.
  EXPECT_FALSE(stringToUChar("256", &uc));
  EXPECT_EQ(255, uc);
  EXPECT_TRUE(stringToUChar("255", &uc));
  EXPECT_EQ(255, uc);

  signed char sc = 0;
  EXPECT_TRUE(stringToChar("-128", &sc));
  EXPECT_EQ(-128, sc);
  // One more than the maximum, although its negative is in range: the two signs have separate
  // bounds.
  EXPECT_FALSE(stringToChar("128", &sc));
  EXPECT_EQ(127, sc);

  unsigned short us = 0;
  EXPECT_FALSE(stringToUShort(u"65536", &us));
  EXPECT_EQ(65535, us);

  unsigned int ui = 0;
  EXPECT_TRUE(stringToUint("4294967295", &ui));
  EXPECT_EQ(4294967295u, ui);
  EXPECT_FALSE(stringToUint("4294967296", &ui));
  EXPECT_EQ(4294967295u, ui);

  long long ll = 0;
  // The minimum has no positive counterpart in the type, so this fails if the digits are gathered
  // first and negated afterwards.
  EXPECT_TRUE(stringToInt64("-9223372036854775808", &ll));
  EXPECT_EQ(std::numeric_limits<long long>::min(), ll);
  EXPECT_FALSE(stringToInt64("9223372036854775808", &ll));
  EXPECT_EQ(std::numeric_limits<long long>::max(), ll);

  unsigned long ul = 0;
  // Expects unsigned long to have 64 bits.
  EXPECT_TRUE(stringToULong("18446744073709551615", &ul));
  EXPECT_EQ(std::numeric_limits<unsigned long>::max(), ul);
  EXPECT_FALSE(stringToUint64("18446744073709551616", &ul));
  EXPECT_EQ(std::numeric_limits<unsigned long>::max(), ul);

  unsigned long long ull = 0;
  EXPECT_TRUE(stringToULong64(u"18446744073709551615", &ull));
  EXPECT_EQ(std::numeric_limits<unsigned long long>::max(), ull);
}

TEST(StringNumberConversionsTest, UnsignedTypesRejectAMinusSign) {
  // Starts at 5 to show that a refused minus sign still overwrites the output with 0.
  unsigned int ui = 5;
  EXPECT_FALSE(stringToUint("-1", &ui));
  EXPECT_EQ(0u, ui);
  unsigned long long ull = 5;
  // The sign alone decides, though the value zero would fit.
  EXPECT_FALSE(stringToULong64(u"-0", &ull));
  EXPECT_EQ(0u, ull);
  unsigned int with_plus = 0;
  EXPECT_TRUE(stringToUint("+3", &with_plus));
  EXPECT_EQ(3u, with_plus);
}

TEST(StringNumberConversionsTest, NumberToString) {
  EXPECT_EQ("-2147483648", numberToString(std::numeric_limits<int>::min()));
  EXPECT_EQ("4294967295", numberToString(std::numeric_limits<unsigned int>::max()));
  // Expects long to have 64 bits, like long long below.
  EXPECT_EQ("-9223372036854775808", numberToString(std::numeric_limits<long>::min()));
  EXPECT_EQ("-9223372036854775808", numberToString(std::numeric_limits<long long>::min()));
  EXPECT_EQ("18446744073709551615", numberToString(std::numeric_limits<unsigned long>::max()));
  EXPECT_EQ("18446744073709551615", numberToString(std::numeric_limits<unsigned long long>::max()));
  // The one-byte types must print as numbers and not as a single character.
  EXPECT_EQ("-128", numberToString(static_cast<signed char>(-128)));
  EXPECT_EQ("255", numberToString(static_cast<unsigned char>(255)));
  EXPECT_EQ("-32768", numberToString(static_cast<short>(-32768)));
  EXPECT_EQ("65535", numberToString(static_cast<unsigned short>(65535)));
  EXPECT_EQ("0", numberToString(0));
  // The suffix selects the unsigned overload; the line above uses the int one.
  EXPECT_EQ(u"0", numberToString16(0u));
  EXPECT_EQ(u"-2147483648", numberToString16(std::numeric_limits<int>::min()));
  EXPECT_EQ(u"18446744073709551615",
            numberToString16(std::numeric_limits<unsigned long long>::max()));
  // Takes a one-byte negative value through both the narrow printing and the widening.
  EXPECT_EQ(u"-7", numberToString16(static_cast<signed char>(-7)));
}

}  // namespace
}  // namespace base
