/*
 * Checks PlatformString through its public calls: which bytes make a string, what getBytes
 * reports, and that the empty string is shared. The conversion tests look at both results of
 * getBytes, since units consumed and bytes produced differ for much of Unicode.
 */
#include "base/platform/platform_string.h"

#include <cstring>

#include <gtest/gtest.h>

namespace base {
namespace {

using Encoding = PlatformString::Encoding;

TEST(PlatformStringTest, CreateRejectsWhatIsNotText) {
  // 0xC3 opens a two-byte UTF-8 sequence and is cut short here; the next two lines try half a
  // UTF-16 unit and a null pointer with a nonzero size.
  EXPECT_EQ(nullptr, PlatformString::createWithBytes("\xC3", 1, Encoding::UTF8));
  EXPECT_EQ(nullptr, PlatformString::createWithBytes("abc", 3, Encoding::UTF16LE));
  EXPECT_EQ(nullptr, PlatformString::createWithBytes(nullptr, 2, Encoding::UTF8));
  const PlatformStringRef text = PlatformString::createWithBytes("h\xC3\xA9", 3, Encoding::UTF8);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(2u, text->length());
  // The system keeps unpaired surrogates that come as UTF-16.
  const uint8_t lone[] = {0x00, 0xD8};
  // Low byte first, 00 D8 is the unit 0xD800, a high surrogate with no partner.
  const PlatformStringRef surrogate =
      PlatformString::createWithBytes(lone, sizeof(lone), Encoding::UTF16LE);
  ASSERT_NE(nullptr, surrogate);
  EXPECT_EQ(1u, surrogate->length());
}

TEST(PlatformStringTest, GetBytesMeasuresAndConvertsWholeCharacters) {
  // "a", U+00E9, U+1F600: 1 + 2 + 4 UTF-8 bytes, 1 + 1 + 2 units.
  const PlatformStringRef text =
      PlatformString::createWithBytes("a\xC3\xA9\xF0\x9F\x98\x80", 7, Encoding::UTF8);
  ASSERT_NE(nullptr, text);
  ASSERT_EQ(4u, text->length());

  size_t used = 0;
  EXPECT_EQ(4u, text->getBytes(0, 4, Encoding::UTF8, nullptr, 0, &used));
  EXPECT_EQ(7u, used);
  EXPECT_EQ(4u, text->getBytes(0, 4, Encoding::UTF16LE, nullptr, 0, &used));
  EXPECT_EQ(8u, used);

  // A buffer too small for the emoji stops before it.
  uint8_t buffer[6] = {};
  // After "a" and U+00E9, 3 of the 6 bytes are left, but the emoji needs 4.
  EXPECT_EQ(2u, text->getBytes(0, 4, Encoding::UTF8, buffer, sizeof(buffer), &used));
  EXPECT_EQ(3u, used);
  EXPECT_EQ(0, std::memcmp(buffer, "a\xC3\xA9", 3));

  // A range is counted in units.
  EXPECT_EQ(2u, text->getBytes(2, 2, Encoding::UTF8, nullptr, 0, &used));
  EXPECT_EQ(4u, used);
  // Units 3 and 4 are asked for, but the last index is 3: the range is refused, not clipped, and
  // used falls back to 0.
  EXPECT_EQ(0u, text->getBytes(3, 2, Encoding::UTF8, nullptr, 0, &used));
  EXPECT_EQ(0u, used);
}

TEST(PlatformStringTest, ConversionToUtf8StopsAtAnUnpairedSurrogate) {
  const uint8_t units[] = {'a', 0, 0x00, 0xDC, 'b', 0};
  const PlatformStringRef text =
      PlatformString::createWithBytes(units, sizeof(units), Encoding::UTF16LE);
  ASSERT_NE(nullptr, text);
  size_t used = 0;
  // The units are 'a', 0xDC00, 'b'; conversion ends at the surrogate and does not skip on to 'b'.
  EXPECT_EQ(1u, text->getBytes(0, 3, Encoding::UTF8, nullptr, 0, &used));
  EXPECT_EQ(1u, used);
  EXPECT_EQ(3u, text->getBytes(0, 3, Encoding::UTF16LE, nullptr, 0, &used));
  EXPECT_EQ(6u, used);
}

TEST(PlatformStringTest, TheEmptyStringIsOneConstant) {
  ASSERT_NE(nullptr, PlatformString::emptyString());
  // Comparing the references compares addresses, so equal contents alone would not pass.
  EXPECT_EQ(PlatformString::emptyString(), PlatformString::emptyString());
  EXPECT_EQ(0u, PlatformString::emptyString()->length());
}

}  // namespace
}  // namespace base
