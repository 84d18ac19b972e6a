/*
 * Checks the encoding helpers against literal inputs and expected outputs. Base64 is tested in
 * both directions and with malformed text, while hexadecimal, UTF-8 repair and percent-encoding
 * are tested one way. The cases sit mostly at boundaries: short last groups, embedded zero bytes,
 * truncated or forbidden UTF-8 sequences.
 */
#include <gtest/gtest.h>

#include <string>

#include "updater/util/encoding/base64.h"
#include "updater/util/encoding/hex.h"
#include "updater/util/encoding/percent.h"
#include "updater/util/encoding/utf8.h"

namespace com::quorvex::updater::util {
namespace {

TEST(Base64Test, RoundTripsStandardAlphabet) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The lengths cover all three remainders modulo 3. The bytes FB FF BF split into 62, 63, 62, 63
  // and so reach both "+" and "/".
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"/Users/u/My Apps/Trevalin.app", "L1VzZXJzL3UvTXkgQXBwcy9UcmV2YWxpbi5hcHA="},
      {"\xfb\xff\xbf", "+/+/"},
      {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe4\xb8\x96\xe7\x95\x8c",
       "0J/RgNC40LLQtdGCIOS4lueVjA=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text) << c.text;
    EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Test, PaddingIsOptionalButMustBeWhole) {
  EXPECT_EQ(base64Decode("Zg"), "f");
  EXPECT_EQ(base64Decode("Zm8"), "fo");
  // Each text breaks a different part of the decoder: "Zg=" is an incomplete group, "Zg==Zg==" has
  // "=" inside the body, and "Zh==" has non-zero spare bits.
  const char* invalid[] = {"Zg=",    "Z",     "Zm9vY",  "====", "Zg===", "Zg==Zg==",
                           "Zm9v\n", "Zm 9v", "Zm9v-_", "Zh==", "Zm9=",  "ä"};
  for (const char* text : invalid) {
    std::string error;
    EXPECT_FALSE(base64Decode(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(HexTest, LowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(toLowerHex(""), "");
  // The explicit length keeps the leading zero byte, at which a plain C string would end.
  EXPECT_EQ(toLowerHex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

TEST(Utf8Test, IllFormedSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // The replacement count shows where decoding resumes. After F4 the byte 90 is out of range, so
  // only F4 is consumed, and the three bytes left each fail alone: four replacements.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a\xffz", "a" + r + "z"},
      {"\xc0\xaf", r + r},          // Overlong "/".
      {"\xed\xa0\x80", r + r + r},  // A UTF-16 surrogate.
      {"\xe2\x82", r},              // Truncated at the end: one maximal subpart.
      {"\xe2\x82z", r + "z"},
      {"\xf4\x90\x80\x80", r + r + r + r},  // Above U+10FFFF.
      {"\x80\x80", r + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toValidUtf8(c.in), c.out);
  }
}

TEST(Utf8Test, TextEndsAtTheFirstZeroByte) {
  // The FF behind the zero byte must leave no replacement character.
  EXPECT_EQ(decodeUtf8Text(std::string("ab\0\xff garbage", 12)), "ab");
  EXPECT_EQ(decodeUtf8Text("no zero"), "no zero");
}

TEST(PercentEncodingTest, EncodesAllButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(percentEncodePath("Contents/Resources/a-b_c.d~e"), "Contents/Resources/a-b_c.d~e");
  EXPECT_EQ(percentEncodePath("docs/c d#e?f%g+h&i"), "docs/c%20d%23e%3Ff%25g%2Bh%26i");
  EXPECT_EQ(percentEncodePath("\xc3\xa4/\x01"), "%C3%A4/%01");
  EXPECT_EQ(percentEncodePath(""), "");
}

}  // namespace
}  // namespace com::quorvex::updater::util
