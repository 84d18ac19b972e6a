/*
 * Checks the conversions in both directions, including the cases that lose or refuse text: empty
 * and null input, ill-formed UTF-8, unpaired surrogates and embedded NULs.
 */
#include "base/strings/platform_string_conversions.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(PlatformStringConversionsTest, EmptyTextGivesTheConstantEmptyString) {
  // Compares references, so the shared object itself must come back, not just an empty string.
  EXPECT_EQ(PlatformString::emptyString(), utf8ToCFStringRef(""));
  EXPECT_EQ(PlatformString::emptyString(), utf16ToCFStringRef(u""));
  EXPECT_EQ(PlatformString::emptyString(), utf8ToNSString(""));
  EXPECT_EQ(PlatformString::emptyString(), utf16ToNSString(u""));
  EXPECT_EQ("", CFStringRefToUtf8(PlatformString::emptyString()));
  EXPECT_EQ(u"", CFStringRefToUtf16(PlatformString::emptyString()));
}

TEST(PlatformStringConversionsTest, NullGivesEmptyText) {
  EXPECT_EQ("", NSStringToUtf8(nullptr));
  EXPECT_EQ(u"", NSStringToUtf16(nullptr));
}

TEST(PlatformStringConversionsTest, RejectedBytesGiveNull) {
  EXPECT_EQ(nullptr, utf8ToCFStringRef("\xC3"));
  // ED A0 80 would spell the surrogate U+D800, which UTF-8 forbids; the valid "a" before it does
  // not save the string.
  EXPECT_EQ(nullptr, utf8ToNSString("a\xED\xA0\x80"));
}

TEST(PlatformStringConversionsTest, RoundTrips) {
  // Covers UTF-8 sequences of one to four bytes.
  const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE4\xB8\xAD";
  const std::u16string utf16 = u"caf\u00E9 \U0001F600 \u4E2D";
  EXPECT_EQ(utf8, CFStringRefToUtf8(utf8ToCFStringRef(utf8)));
  // Going in with one encoding and out with the other shows that both lead to the same units.
  EXPECT_EQ(utf16, CFStringRefToUtf16(utf8ToCFStringRef(utf8)));
  EXPECT_EQ(utf8, NSStringToUtf8(utf16ToNSString(utf16)));
  EXPECT_EQ(utf16, NSStringToUtf16(utf8ToNSString(utf8)));
}

TEST(PlatformStringConversionsTest, CharacterOutsideTheBmpGivesItsSurrogatePair) {
  const std::u16string units = CFStringRefToUtf16(utf8ToCFStringRef("\xF0\x9F\x98\x80"));
  ASSERT_EQ(2u, units.size());
  // 0x1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, are added to 0xD800 and its lower
  // ten, 0x200, to 0xDC00.
  EXPECT_EQ(0xD83D, units[0]);
  EXPECT_EQ(0xDE00, units[1]);
}

TEST(PlatformStringConversionsTest, Utf8StopsAtACharacterItCannotRepresent) {
  std::u16string text = u"ab";
  text.push_back(static_cast<char16_t>(0xD800));
  text += u"cd";
  const PlatformStringRef string = utf16ToCFStringRef(text);
  ASSERT_NE(nullptr, string);
  EXPECT_EQ("ab", CFStringRefToUtf8(string));
  EXPECT_EQ(text, CFStringRefToUtf16(string));
  // Nothing convertible at all gives empty text.
  EXPECT_EQ("", CFStringRefToUtf8(utf16ToCFStringRef(std::u16string(1, 0xDC00))));
}

TEST(PlatformStringConversionsTest, EmbeddedNulsSurvive) {
  // The explicit length keeps the text after the NUL; without it the constructor would stop at
  // "a".
  const std::string utf8("a\0b", 3);
  EXPECT_EQ(utf8, CFStringRefToUtf8(utf8ToCFStringRef(utf8)));
}

}  // namespace
}  // namespace base
