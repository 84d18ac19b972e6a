/*
 * Checks the conversions against literal bytes and by round trip, covering malformed sequences,
 * unpaired surrogates and embedded zeros.
 */
#include "appNative/modified_utf8.h"

#include <gtest/gtest.h>

namespace uibridge {
namespace {

TEST(ModifiedUtf8Test, DecodesToUtf16) {
  // Some literals are split because a \x escape takes in every hex digit that follows: unsplit,
  // the "b" of "ber" would join \x9C. The expected value with an embedded zero needs its explicit
  // length of 3, or the string would end after "a".
  const struct {
    const char* bytes;
    std::u16string units;
  } kCases[] = {
      {"plain ASCII", u"plain ASCII"},
      {"\xC3\x9C"
       "ber",
       u"\u00DCber"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"a\xC0\x80"
       "b",
       std::u16string(u"a\0b", 3)},
      // U+1F600 as JNI writes it: two encoded surrogates.
      {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
      // Standard four-byte UTF-8 of the same character.
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xFF"
       "a",
       u"\uFFFDa"},
      {"\x80", u"\uFFFD"},
      {"\xE4\xB8", u"\uFFFD"},
      {"\xE4\xB8"
       "a",
       u"\uFFFDa"},
      {"\xC1\x81", u"\uFFFD"},
      {"\xE0\x80\x80", u"\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.units, decodeModifiedUtf8(c.bytes)) << c.bytes;
}

TEST(ModifiedUtf8Test, SurrogatePairMatchesTheUtf16Route) {
  // Both routes end in the same library string.
  EXPECT_EQ(utf16ToUtf8(u"x\U0001F600y"),
            utf16ToUtf8(decodeModifiedUtf8("x\xED\xA0\xBD\xED\xB8\x80y")));
  // Pins the bytes themselves, as the comparison above would also hold if both routes went wrong
  // in the same way.
  EXPECT_EQ("x\xF0\x9F\x98\x80y", utf16ToUtf8(u"x\U0001F600y"));
}

TEST(ModifiedUtf8Test, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(
      "\xEF\xBF\xBD"
      "a",
      utf16ToUtf8(u"\xD83D"
                  "a"));
  EXPECT_EQ("a\xEF\xBF\xBD", utf16ToUtf8(u"a\xDE00"));
  // decodeModifiedUtf8 would accept these bytes as D83D. Here the whole sequence is consumed
  // before it is rejected, so one U+FFFD results, not three.
  EXPECT_EQ(u"\uFFFD", utf8ToUtf16("\xED\xA0\xBD"));
}

TEST(ModifiedUtf8Test, EncodesForNewStringUtf) {
  EXPECT_EQ(
      "a\xC0\x80"
      "b",
      encodeModifiedUtf8(std::u16string(u"a\0b", 3)));
  EXPECT_EQ("\xED\xA0\xBD\xED\xB8\x80", encodeModifiedUtf8(u"\U0001F600"));
  const std::u16string text = u"\u00DCber \u4E2D\u6587 \U0001F600";
  // Mixes two-byte, three-byte and surrogate-pair characters, so each must survive both
  // directions.
  EXPECT_EQ(text, decodeModifiedUtf8(encodeModifiedUtf8(text)));
}

}  // namespace
}  // namespace uibridge
