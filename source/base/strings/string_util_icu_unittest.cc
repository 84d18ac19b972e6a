/*
 * Checks the UTF-8 and UTF-16 conversions, the unit-wise ASCII copies, and case mapping and
 * comparison. The conversion tests run tables of well-formed and ill-formed text through both the
 * status-returning and the value-returning functions. The locale test changes ICU's process-wide
 * default locale, so it uses a fixture that restores the old one.
 */
#include "base/strings/string_util_icu.h"

#include <unicode/uloc.h>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StringUtilIcuTest, Utf8ToUtf16) {
  struct Case {
    // Views allow a row with an embedded zero. That row states its length, since a view made from
    // the bare literal would stop at the zero.
    std::string_view input;
    bool result;
    std::u16string_view output;
  };
  const Case cases[] = {
      {"", true, u""},
      {"h\xC3\xA9", true, u"h\u00E9"},
      {"\xF0\x9F\x98\x80", true, u"\U0001F600"},
      {std::string_view("a\0b", 3), true, std::u16string_view(u"a\0b", 3)},
      {"\xC3", false, u""},              // truncated
      {"ab\xE2\x82", false, u""},        // truncated at the end
      {"\xC0\x80", false, u""},          // overlong
      {"\xED\xA0\x80", false, u""},      // surrogate code point
      {"\xF4\x90\x80\x80", false, u""},  // above U+10FFFF
      {"\x80", false, u""},              // stray continuation byte
      {"valid\xFF", false, u""},
  };
  for (const Case& c : cases) {
    // The old content shows that a failed conversion clears the output instead of leaving it
    // alone.
    std::u16string output = u"stale";
    EXPECT_EQ(c.result, utf8ToUtf16(c.input, &output))
        << testing::PrintToString(std::string(c.input));
    EXPECT_EQ(c.output, output) << testing::PrintToString(std::string(c.input));
    // These forms have no status, so the failing rows expect their empty output here too.
    EXPECT_EQ(c.output, utf16FromUtf8(c.input));
    EXPECT_EQ(c.output, utf16FromLocal8Bit(c.input));
  }
}

TEST(StringUtilIcuTest, Utf16ToUtf8) {
  struct Case {
    // Owning strings, because some rows are built from temporaries that a view would outlive.
    std::u16string input;
    bool result;
    std::string_view output;
  };
  const Case cases[] = {
      {u"", true, ""},
      {u"h\u00E9", true, "h\xC3\xA9"},
      {u"\U0001F600", true, "\xF0\x9F\x98\x80"},
      {std::u16string(1, static_cast<char16_t>(0xD800)), false, ""},          // lone high
      {std::u16string(1, static_cast<char16_t>(0xDC00)), false, ""},          // lone low
      {u"ab" + std::u16string(1, static_cast<char16_t>(0xD83D)), false, ""},  // high at the end
      {std::u16string{static_cast<char16_t>(0xDE00), static_cast<char16_t>(0xD83D)}, false, ""},
  };
  for (const Case& c : cases) {
    std::string output = "stale";
    EXPECT_EQ(c.result, utf16ToUtf8(c.input, &output));
    EXPECT_EQ(c.output, output);
    EXPECT_EQ(c.output, utf8FromUtf16(c.input));
    std::string local = "stale";
    EXPECT_EQ(c.result, utf16ToLocal8Bit(c.input, &local));
    EXPECT_EQ(c.output, local);
    EXPECT_EQ(c.output, local8BitFromUtf16(c.input));
  }
  std::u16string output16;
  EXPECT_TRUE(local8BitToUtf16("x", &output16));
  EXPECT_EQ(u"x", output16);
}

TEST(StringUtilIcuTest, RoundTripOfEveryPlane) {
  std::u16string all;
  // The values sit on both sides of each change in UTF-8 length (0x7F/0x80, 0x7FF/0x800,
  // 0xFFFF/0x10000), on both sides of the surrogate range, and at the upper limit.
  for (char32_t c : {U'\u0001', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                     U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      // Splits the value into a surrogate pair: U+10FFFF less 0x10000 is 0xFFFFF, whose upper and
      // lower ten bits are both 0x3FF, giving 0xDBFF and 0xDFFF.
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(all, utf16FromUtf8(utf8FromUtf16(all)));
}

TEST(StringUtilIcuTest, AsciiConversionsWorkByUnit) {
  EXPECT_EQ("ab", asciiFromUtf16(u"ab"));
  EXPECT_EQ("\xE9", asciiFromUtf16(u"\u00E9"));
  // Only the low byte of 0x1234 is kept, which is 0x34.
  EXPECT_EQ("\x34", asciiFromUtf16(u"\u1234"));
  EXPECT_EQ(u"ab", utf16FromAscii("ab"));
  const std::u16string high = utf16FromAscii("\x80\xFF");
  ASSERT_EQ(2u, high.size());
  EXPECT_EQ(0xFF80, high[0]);
  EXPECT_EQ(0xFFFF, high[1]);
}

TEST(StringUtilIcuTest, CaseMapping) {
  // The sharp s becomes two letters, so 6 units grow to 7 and a buffer of the input's size would
  // be too small.
  EXPECT_EQ(u"STRASSE", toUpper(u"stra\u00DFe"));
  EXPECT_EQ(u"\u00E0b", toLower(u"\u00C0B"));
  EXPECT_EQ(u"", toUpper(u""));
  EXPECT_EQ(u"", toLower(u""));
  // An unpaired surrogate passes through unchanged.
  const std::u16string lone(1, static_cast<char16_t>(0xD800));
  EXPECT_EQ(lone, toLower(lone));
}

// ICU's default locale follows the user's settings; put it back after the test.
class StringUtilIcuLocaleTest : public testing::Test {
 protected:
  // Stored as a std::string, so the name is a copy that does not depend on ICU's own storage.
  void SetUp() override { saved_ = uloc_getDefault(); }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(saved_.c_str(), &status);
  }

  // ASSERT_TRUE returns from the enclosing function without a value, so this helper has to return
  // void.
  static void setDefault(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
    ASSERT_TRUE(U_SUCCESS(status));
  }

  std::string saved_;
};

TEST_F(StringUtilIcuLocaleTest, ToLowerFollowsTheDefaultLocaleUnlessOneIsGiven) {
  setDefault("tr_TR");
  EXPECT_EQ(u"\u0131", toLower(u"I"));  // dotless i
  EXPECT_EQ(u"i", toLower(u"I", kRootLocale));
  // The 'I' in the name would become a dotless i under the Turkish default that is still set here.
  EXPECT_EQ(u"channel_id", toLower(u"CHANNEL_ID", kRootLocale));
  // toUpper always uses the root locale.
  EXPECT_EQ(u"I", toUpper(u"i"));
  setDefault("en_US");
  // The same call as under tr_TR now gives a dotted i, so the default is looked up on each call.
  EXPECT_EQ(u"i", toLower(u"I"));
}

TEST(StringUtilIcuTest, CompareCaseInsensitive) {
  // Case folding turns the sharp s into "ss", so texts of different length can be equal.
  EXPECT_EQ(0, compareCaseInsensitive(u"Stra\u00DFe", u"STRASSE"));
  EXPECT_EQ(0, compareCaseInsensitive(u"", u""));
  // Without folding 'B' (66) would sort before 'a' (97), so this shows that case is ignored for
  // the order too.
  EXPECT_LT(compareCaseInsensitive(u"a", u"B"), 0);
  EXPECT_GT(compareCaseInsensitive(u"b", u"A"), 0);
  EXPECT_LT(compareCaseInsensitive(u"ab", u"ABC"), 0);
}

}  // namespace
}  // namespace base
