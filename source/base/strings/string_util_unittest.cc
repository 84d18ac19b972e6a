/*
 * Pins down the string helpers with literal inputs and expected outputs, mostly as tables of cases
 * walked by a loop. Several helpers have an 8-bit and a 16-bit form, and the cases show where the
 * two part: the 8-bit forms know only ASCII whitespace and compare bytes as signed, while the
 * 16-bit forms use the Unicode whitespace set and compare units as unsigned. The tests share no
 * state, so they can run alone or in any order.
 */
#include "base/strings/string_util.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StringUtilTest, WhitespaceSetsHoldTheUnicodeSpaceCharacters) {
  const std::u16string_view utf16(kWhitespaceUtf16);
  const std::wstring_view wide(kWhitespaceWide);
  // A fixed count catches a character added to or dropped from both tables alike, which comparing
  // the tables with each other would miss.
  EXPECT_EQ(25u, utf16.size());
  // Stops the test on a mismatch, because the loop below indexes the wide table by the size of the
  // other.
  ASSERT_EQ(utf16.size(), wide.size());
  for (size_t i = 0; i < utf16.size(); ++i)
    EXPECT_EQ(static_cast<wchar_t>(utf16[i]), wide[i]);
  for (char16_t c : {u'\t', u'\r', u' ', u'\u0085', u'\u00A0', u'\u2000', u'\u200A', u'\u3000'})
    EXPECT_NE(std::u16string_view::npos, utf16.find(c)) << static_cast<int>(c);
  // U+001F lies just below the space, so a shortcut such as "everything up to U+0020" would fail
  // here.
  for (char16_t c : {u'a', u'\u200B', u'\uFEFF', u'\u001F'})
    EXPECT_EQ(std::u16string_view::npos, utf16.find(c)) << static_cast<int>(c);
  EXPECT_EQ("\t\n\v\f\r ", std::string_view(kWhitespaceASCII));
  EXPECT_EQ("\xEF\xBB\xBF", std::string_view(kUtf8ByteOrderMark));
}

// The result names the ends that lost characters, not the ends that were asked for: "ab" with
// TRIM_ALL gives TRIM_NONE. Text that is all white counts as trimmed at each requested end, while
// empty text counts as untouched.
TEST(StringUtilTest, TrimWhitespaceASCII) {
  struct Case {
    std::string_view input;
    TrimPositions positions;
    std::string_view output;
    TrimPositions result;
  };
  const Case cases[] = {
      {"  a b  ", TRIM_ALL, "a b", TRIM_ALL},
      {"  a b  ", TRIM_LEADING, "a b  ", TRIM_LEADING},
      {"  a b  ", TRIM_TRAILING, "  a b", TRIM_TRAILING},
      {"  a b  ", TRIM_NONE, "  a b  ", TRIM_NONE},
      {"\t\n\v\f\rx", TRIM_ALL, "x", TRIM_LEADING},
      {"x ", TRIM_ALL, "x", TRIM_TRAILING},
      {"ab", TRIM_ALL, "ab", TRIM_NONE},
      {"   ", TRIM_ALL, "", TRIM_ALL},
      {"   ", TRIM_LEADING, "", TRIM_LEADING},
      {"", TRIM_ALL, "", TRIM_NONE},
  };
  for (const Case& c : cases) {
    // The old content proves that the output is replaced, not appended to, even when nothing is
    // left or nothing was trimmed.
    std::string output = "stale";
    EXPECT_EQ(c.result, trimWhitespaceASCII(c.input, c.positions, &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;
    EXPECT_EQ(c.output, trimWhitespaceASCII(c.input, c.positions)) << c.input;
  }
}

TEST(StringUtilTest, TrimWhitespaceUsesTheUnicodeSet) {
  std::u16string output;
  EXPECT_EQ(TRIM_ALL, trimWhitespace(u"\u3000\u00A0x y\u2029", TRIM_ALL, &output));
  EXPECT_EQ(u"x y", output);
  EXPECT_EQ(u"x\u200B", trimWhitespace(u" x\u200B", TRIM_ALL));  // zero width space is not white
  // The output may be the input itself.
  std::u16string text = u"  same  ";
  EXPECT_EQ(TRIM_ALL, trimWhitespace(text, TRIM_ALL, &text));
  EXPECT_EQ(u"same", text);
}

// The return value tells whether anything was removed, and the output is written either way. The
// second argument is a set of characters, not a sequence: "xyx" with "xy" loses all three.
TEST(StringUtilTest, TrimStringWithASet) {
  std::string output;
  EXPECT_FALSE(trimString("ab", "x", &output));
  EXPECT_EQ("ab", output);
  EXPECT_TRUE(trimString("xxabx", "x", &output));
  EXPECT_EQ("ab", output);
  EXPECT_TRUE(trimString("xyx", "xy", &output));
  EXPECT_EQ("", output);
  // Nothing was there to remove, so this is false, although the output is as empty as in the case
  // before.
  EXPECT_FALSE(trimString("", "x", &output));
  std::u16string output16;
  EXPECT_TRUE(trimString(u"--a-b--", u"-", &output16));
  EXPECT_EQ(u"a-b", output16);
  EXPECT_EQ("ab--", trimString("--ab--", "-", TRIM_LEADING));
  EXPECT_EQ(u"--ab", trimString(u"--ab--", u"-", TRIM_TRAILING));
}

// A run of whitespace at either end vanishes and an inner run becomes one space. With the flag
// set, an inner run that holds a line break vanishes too: "a \r\n b" gives "ab" instead of "a b",
// while "b \t c" keeps its space.
TEST(StringUtilTest, CollapseWhitespace) {
  struct Case {
    std::u16string_view input;
    bool trim_line_break_runs;
    std::u16string_view output;
  };
  const Case cases[] = {
      {u"  a \r\n b  ", true, u"ab"},
      {u"  a \r\n b  ", false, u"a b"},
      {u"a\u3000\u2000b", false, u"a b"},
      {u"a\nb", true, u"ab"},
      {u"a  b \t c", true, u"a b c"},
      {u"\n\n", true, u""},
      {u"", false, u""},
      {u"abc", true, u"abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.output, collapseWhitespace(c.input, c.trim_line_break_runs));
    // The 8-bit form agrees on ASCII input.
    bool ascii = true;
    std::string input8;
    for (char16_t unit : c.input) {
      // The cast below drops the high byte, turning U+3000 into a zero byte, so the flag keeps
      // such cases out of the 8-bit comparison.
      ascii = ascii && unit < 0x80;
      input8.push_back(static_cast<char>(unit));
    }
    if (!ascii)
      continue;
    std::string output8(c.output.begin(), c.output.end());
    EXPECT_EQ(output8, collapseWhitespaceASCII(input8, c.trim_line_break_runs)) << input8;
  }
  // Only the ASCII whitespace bytes count in the 8-bit form.
  EXPECT_EQ(
      "a\xC2\xA0"
      "b",
      collapseWhitespaceASCII(" a\xC2\xA0"
                              "b ",
                              false));
}

// What counts is a lead byte followed by the right number of continuation bytes; the code point
// they encode is not judged. Lead bytes up to 0xFC are accepted, giving sequences of six bytes, so
// a strict UTF-8 decoder may still reject text that passes.
TEST(StringUtilTest, IsStringUTF8IsAStructuralCheck) {
  struct Case {
    std::string_view input;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"h\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", true},          // overlong, but well-formed in structure
      {"\xED\xA0\x80", true},      // a surrogate code point
      {"\xF7\xBF\xBF\xBF", true},  // above U+10FFFF
      {"\xFC\x80\x80\x80\x80\x80", true},
      {"\xE2\x82", false},  // ends inside a sequence
      {"\x80", false},      // continuation byte where a sequence starts
      {"a\xBF", false},
      {"\xFE", false},
      {"\xFF", false},
      {"\xC3"
       "a",
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.valid, isStringUTF8(c.input)) << testing::PrintToString(std::string(c.input));
}

// Both unit widths are tried on each side of the boundary: 0x7F is the last ASCII value and 0x80
// the first beyond it.
TEST(StringUtilTest, IsStringASCII) {
  EXPECT_TRUE(isStringASCII(std::string_view()));
  EXPECT_TRUE(isStringASCII("\x7F abc"));
  EXPECT_FALSE(isStringASCII("ab\x80"));
  EXPECT_TRUE(isStringASCII(std::u16string_view(u"abc\u007F")));
  EXPECT_FALSE(isStringASCII(std::u16string_view(u"a\u0080")));
}

TEST(StringUtilTest, StartsWithAndEndsWithAreExact) {
  EXPECT_TRUE(startsWith("abc", ""));
  EXPECT_TRUE(startsWith("abc", "ab"));
  EXPECT_FALSE(startsWith("abc", "AB"));
  EXPECT_FALSE(startsWith("ab", "abc"));
  EXPECT_TRUE(endsWith("abc", "bc"));
  EXPECT_TRUE(endsWith("abc", ""));
  EXPECT_FALSE(endsWith("bc", "abc"));
  EXPECT_TRUE(startsWith(std::u16string_view(u"--x"), u"--"));
  EXPECT_FALSE(endsWith(std::u16string_view(u"x"), u"X"));
}

// Results are exactly -1, 0 or 1, not just a sign. Letters must be folded to lower case: '['
// (0x5B) sorts before 'a' (0x61), but would sort after 'A' (0x41) if folding went to upper case.
TEST(StringUtilTest, CompareCaseInsensitiveASCII) {
  struct Case {
    std::string_view a;
    std::string_view b;
    int result;
  };
  const Case cases[] = {
      {"abc", "ABD", -1}, {"ab", "AB", 0}, {"ab", "abc", -1}, {"abc", "ab", 1},
      {"", "", 0},        {"B", "a", 1},   {"[", "a", -1},  // '[' sorts before 'a'
      {"\x80", "a", -1},  // bytes from 0x80 are negative as signed 8-bit values
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, compareCaseInsensitiveASCII(c.a, c.b)) << c.a << " " << c.b;
    const std::u16string a16(c.a.begin(), c.a.end());
    const std::u16string b16(c.b.begin(), c.b.end());
    // Widened, the byte 0x80 becomes a unit of at least 0x80, which sorts after 'a' as unsigned.
    // That is the opposite of the 8-bit result, so this case is left out.
    if (isStringASCII(c.a)) {
      EXPECT_EQ(c.result, compareCaseInsensitiveASCII(a16, b16)) << c.a << " " << c.b;
    }
  }
  // The UTF-16 form compares units as unsigned.
  EXPECT_EQ(1, compareCaseInsensitiveASCII(std::u16string_view(u"\u00E9"), u"z"));
  // Only ASCII letters are mapped.
  EXPECT_NE(0, compareCaseInsensitiveASCII(std::u16string_view(u"\u00C9"), u"\u00E9"));
}

// With "ab" as a whole pattern, one removal from "aabb" joins the outer letters into a new "ab",
// which has to go as well. An empty pattern must leave the text alone and still return.
TEST(StringUtilTest, RemoveCharsRemovesWholePatternsRepeatedly) {
  std::string text = "aabb";
  removeChars(&text, "ab");
  EXPECT_EQ("", text);
  text = "a-b--c";
  removeChars(&text, "-");
  EXPECT_EQ("abc", text);
  text = "abc";
  removeChars(&text, "");
  EXPECT_EQ("abc", text);
  std::wstring wide = L"xyzxy";
  removeChars(&wide, L"xy");
  EXPECT_EQ(L"z", wide);
}

// Hyphens are skipped wherever they stand and digits may be of either case; what matters is
// exactly 32 hex digits and no other character.
TEST(StringUtilTest, StringUuidToBytes) {
  const std::array<uint8_t, 16> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                            0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(expected, stringUuidToBytes("00112233-4455-6677-8899-aabbccddeeff"));
  EXPECT_EQ(expected, stringUuidToBytes("00112233445566778899AABBCCDDEEFF"));
  EXPECT_EQ(expected, stringUuidToBytes("-0011-2233445566778899aabbccddeeff-"));

  // Failure is reported as all zero bytes. The bad digit is tried at the very end and the very
  // start, so bytes decoded before the error must not show in the result.
  const std::array<uint8_t, 16> zero{};
  EXPECT_EQ(zero, stringUuidToBytes("00112233-4455-6677-8899-aabbccddeefg"));
  EXPECT_EQ(zero, stringUuidToBytes("g0112233-4455-6677-8899-aabbccddeeff"));
  EXPECT_EQ(zero, stringUuidToBytes("00112233-4455-6677-8899-aabbccddeef"));    // 31 digits
  EXPECT_EQ(zero, stringUuidToBytes("00112233-4455-6677-8899-aabbccddeeff0"));  // 33 digits
  EXPECT_EQ(zero, stringUuidToBytes("{00112233-4455-6677-8899-aabbccddeeff}"));
  EXPECT_EQ(zero, stringUuidToBytes(""));
}

// Full Unicode mapping would turn the UTF-8 bytes C3 A9 into C3 89 and back; here bytes and units
// beyond ASCII must pass unchanged.
TEST(StringUtilTest, AsciiCaseMappingTouchesOnlyAsciiLetters) {
  EXPECT_EQ("ABC-\xC3\xA9", toUpperASCII("aBc-\xC3\xA9"));
  EXPECT_EQ("abc-\xC3\x89", toLowerASCII("aBC-\xC3\x89"));
  EXPECT_EQ(u"ABC\u00E9", toUpperASCII(std::u16string_view(u"abc\u00E9")));
  EXPECT_EQ(u"abc\u00C9", toLowerASCII(std::u16string_view(u"ABC\u00C9")));
}

// Going to CRLF, each LF gains a CR without a look at what precedes it, so "b\r\n" becomes
// "b\r\r\n" and a second pass would change the text again. Going back, only a CR directly before
// an LF is dropped.
TEST(StringUtilTest, LineEnds) {
  EXPECT_EQ("a\r\nb\r\r\n", replaceLfByCrLf("a\nb\r\n"));
  EXPECT_EQ("a\nb\rc\n", replaceCrLfByLf("a\r\nb\rc\r\n"));
  EXPECT_EQ("\r", replaceCrLfByLf("\r"));
  EXPECT_EQ("", replaceLfByCrLf(""));
}

// Equal addresses show that each call returns a reference to one object rather than a new string.
TEST(StringUtilTest, EmptyStringsAreShared) {
  EXPECT_TRUE(emptyString().empty());
  EXPECT_EQ(&emptyString(), &emptyString());
  EXPECT_TRUE(emptyStringW().empty());
  EXPECT_EQ(&emptyStringW(), &emptyStringW());
}

}  // namespace
}  // namespace base
