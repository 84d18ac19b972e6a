/*
 * Checks the text and memory forms of a GUID, its null and equality rules, the randomness of
 * created ones and the two validity checks. Fixed words with known results cover the formatting,
 * while created GUIDs are tested by their properties over many samples. Some tests copy the
 * object's raw bytes, so they rely on it being exactly its two words in order.
 */
#include "base/guid.h"

#include <bitset>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "base/strings/string_util.h"

namespace base {
namespace {

TEST(GuidTest, NullGuids) {
  const Guid empty;
  EXPECT_TRUE(empty.isNull());
  EXPECT_EQ("00000000-0000-0000-0000-000000000000", empty.toStdString());
  const uint64_t half[2] = {0, 5};
  EXPECT_TRUE(Guid(half).isNull());
  const uint64_t other_half[2] = {5, 0};
  EXPECT_TRUE(Guid(other_half).isNull());
  const uint64_t both[2] = {1, 1};
  EXPECT_FALSE(Guid(both).isNull());
}

TEST(GuidTest, TextAndMemoryForms) {
  // Each digit occurs once per word, so a swapped group or a wrong shift shows in the text.
  const uint64_t words[2] = {0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL};
  const Guid guid(words);
  EXPECT_EQ("01234567-89ab-cdef-fedc-ba9876543210", guid.toStdString());
  EXPECT_EQ("01234567-89ab-cdef-fedc-ba9876543210", Guid::randomDataToGUIDString(words));

  // The lowest byte of each word comes first, so the 0xEF that ends the third text group leads in
  // memory.
  const uint8_t expected[16] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,
                                0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  uint8_t bytes[16];
  std::memcpy(bytes, &guid, sizeof(bytes));
  EXPECT_EQ(0, std::memcmp(expected, bytes, sizeof(bytes)));

  // Small values show that each group is padded with zeros to its full width.
  const uint64_t small[2] = {1, 2};
  EXPECT_EQ("00000000-0000-0001-0000-000000000002", Guid(small).toStdString());
}

TEST(GuidTest, Equality) {
  const uint64_t a[2] = {1, 2};
  const uint64_t b[2] = {1, 3};
  EXPECT_EQ(Guid(a), Guid(a));
  EXPECT_NE(Guid(a), Guid(b));
  Guid copy;
  copy = Guid(b);
  EXPECT_EQ(Guid(b), copy);
}

TEST(GuidTest, CreatedGuidsAreVersion4AndValid) {
  for (int i = 0; i < 1000; ++i) {
    const std::string text = Guid::create().toStdString();
    ASSERT_EQ(36u, text.size());
    // Index 14 is the first digit of the third group, which holds the version.
    EXPECT_EQ('4', text[14]) << text;
    // Index 19 is the first digit of the fourth group. Its top two bits are 10, which leaves 8, 9,
    // a and b.
    EXPECT_NE(std::string_view::npos, std::string_view("89ab").find(text[19])) << text;
    EXPECT_TRUE(Guid::isValidGuidString(text)) << text;
    EXPECT_TRUE(Guid::isStrictValidGuidString(text)) << text;
    EXPECT_FALSE(Guid::create().isNull());
  }
}

TEST(GuidTest, CreatedGuidsUseAllTheirRandomBits) {
  // Over many GUIDs every one of the 122 random bits takes both values, and no two GUIDs repeat.
  // A generator seeded from a clock, or one that leaves bits fixed, fails this.
  constexpr int kCount = 2000;
  std::bitset<128> seen_one;
  std::bitset<128> seen_zero;
  std::set<std::string> texts;
  for (int i = 0; i < kCount; ++i) {
    const Guid guid = Guid::create();
    texts.insert(guid.toStdString());
    uint64_t words[2];
    // The words are taken from memory, since the class has no accessor for them.
    std::memcpy(words, &guid, sizeof(words));
    for (int bit = 0; bit < 128; ++bit) {
      // Bits 0 to 63 belong to word 0 and 64 to 127 to word 1; bit 70 is bit 6 of word 1.
      const bool set = (words[bit / 64] >> (bit % 64)) & 1;
      (set ? seen_one : seen_zero).set(bit);
    }
  }
  // The set drops duplicates, so its size reaches the count only if all texts differ.
  EXPECT_EQ(static_cast<size_t>(kCount), texts.size());
  for (int bit = 0; bit < 128; ++bit) {
    // The 4 version bits and the 2 variant bits, which are bits 62 and 63 of word 1, are fixed;
    // 128 less 6 leaves the 122 random ones.
    const bool version = bit >= 12 && bit <= 15;
    const bool variant = bit >= 126;
    if (version || variant)
      continue;
    // A fair bit that keeps one value through 2000 samples has a chance of 1 in 2 to the power
    // 1999, so this does not fail by bad luck.
    EXPECT_TRUE(seen_one[bit] && seen_zero[bit]) << "bit " << bit;
  }
  // The fixed bits: version 0100 and variant 10.
  EXPECT_TRUE(seen_one[14] && !seen_zero[14]);
  EXPECT_TRUE(seen_zero[12] && seen_zero[13] && seen_zero[15]);
  EXPECT_TRUE(seen_one[127] && !seen_zero[127]);
  EXPECT_TRUE(seen_zero[126] && !seen_one[126]);
}

TEST(GuidTest, TokenBytesReadLikeTheText) {
  // The pairing token is the text's digits in order.
  const Guid guid = Guid::create();
  const std::string text = guid.toStdString();
  // The bytes follow the text, so a GUID starting with 01234567 gives 0x01 first. The object's
  // memory starts with the lowest byte of word 0 instead, so the two forms cannot replace each
  // other.
  const std::array<uint8_t, 16> token = stringUuidToBytes(text);
  std::string again;
  for (uint8_t byte : token) {
    // Two digits and the NUL.
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%02x", byte);
    again += digits;
  }
  std::string without_hyphens = text;
  removeChars(&without_hyphens, "-");
  EXPECT_EQ(without_hyphens, again);
}

TEST(GuidTest, Validity) {
  struct Case {
    std::string_view text;
    bool valid;
    bool strict;
  };
  // The row with its first hyphen after 12 digits still has 36 characters, so it is the position
  // check that turns it down, not the length.
  const Case cases[] = {
      {"01234567-89ab-cdef-fedc-ba9876543210", true, true},
      {"01234567-89AB-CDEF-FEDC-BA9876543210", true, false},
      {"01234567-89ab-cdef-fedc-ba987654321", false, false},    // 35 characters
      {"01234567-89ab-cdef-fedc-ba98765432100", false, false},  // 37 characters
      {"01234567-89ab-cdef-fedc-ba987654321-", false, false},   // "-" for a digit
      {"0123456789ab-cdef-fedc-ba9876543210-", false, false},
      {"01234567-89ab-cdef-fedc-ba987654321g", false, false},
      {"01234567_89ab_cdef_fedc_ba9876543210", false, false},
      {"00000000-0000-0000-0000-000000000000", true, true},  // version is not checked
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.valid, Guid::isValidGuidString(c.text)) << c.text;
    // The strict form accepts a subset of the other: in no row is strict true while valid is
    // false.
    EXPECT_EQ(c.strict, Guid::isStrictValidGuidString(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace base
