/*
 * Tests the Base64 class and the modp_b64 codec beneath it: fixed tables for both directions,
 * empty input, the buffer length formulas, round trips in exactly sized buffers, and the codec's
 * exported symbol names. The tables run each case through both the returning and the
 * output-parameter overload, since the two report failure differently.
 */
#include "base/base64.h"

#include <dlfcn.h>

#include <random>

#include <gtest/gtest.h>

#include "base/modp_b64.h"

namespace base {
namespace {

TEST(Base64Test, EncodeTable) {
  // The entry of three NUL bytes needs an explicit length, as a string_view made from the bare
  // literal would end at the first NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {"\xFF", "/w=="},
      {"\xFB\xFF", "+/8="},
      {std::string_view("\0\0\0", 3), "AAAA"},
      {"Man is", "TWFuIGlz"},
  };
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(output, Base64::encode(input));
    // Old content shows that the result replaces the string rather than being appended.
    std::string into = "old";
    Base64::encode(input, &into);
    EXPECT_EQ(output, into);
  }
}

TEST(Base64Test, DecodeTable) {
  struct Case {
    std::string_view input;
    bool valid;
    std::string_view output;
  };
  const Case cases[] = {
      {"YWJj", true, "abc"},      {"YQ==", true, "a"},
      {"YWI=", true, "ab"},       {"YR==", true, "a"},  // padding bits are not checked
      {"+/8=", true, "\xFB\xFF"}, {"AAAA", true, std::string_view("\0\0\0", 3)},
      {"YQ", false, ""},      // too short
      {"YWJjZA", false, ""},  // not a multiple of 4
      {"Y===", false, ""},        {"====", false, ""},
      {"YW=j", false, ""},    // padding inside
      {"YW J", false, ""},    // blank inside
      {"YWJj\n", false, ""},  // line break
      {"-_8=", false, ""},    // URL-safe alphabet
      {"YWJ\x80", false, ""},
  };
  for (const Case& c : cases) {
    std::string output = "untouched";
    EXPECT_EQ(c.valid, Base64::decode(c.input, &output)) << c.input;
    // On invalid text this overload keeps the old content, while the returning one below gives an
    // empty string.
    EXPECT_EQ(c.valid ? c.output : "untouched", output) << c.input;
    EXPECT_EQ(c.output, Base64::decode(c.input)) << c.input;
  }
}

TEST(Base64Test, EmptyInput) {
  std::string output = "untouched";
  EXPECT_FALSE(Base64::decode("", &output));
  EXPECT_EQ("untouched", output);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // The codec itself reports empty text as zero bytes, not as an error; the refusal above comes
  // from Base64::decode.
  EXPECT_EQ(0u, modp_b64_decode(buffer, "", 0));
  EXPECT_EQ(0u, modp_b64_encode(buffer, "", 0));
  // Encoding nothing still writes the terminating NUL, which is why encodedLength(0) is 1.
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(MODP_B64_ERROR, modp_b64_decode(buffer, "Y", 1));
}

TEST(Base64Test, Lengths) {
  EXPECT_EQ(1u, Base64::encodedLength(0));
  EXPECT_EQ(5u, Base64::encodedLength(1));
  EXPECT_EQ(5u, Base64::encodedLength(3));
  EXPECT_EQ(9u, Base64::encodedLength(4));
  EXPECT_EQ(2u, Base64::decodedLength(0));
  // 4 / 4 * 3 + 2 = 5, two bytes more than four characters can decode to.
  EXPECT_EQ(5u, Base64::decodedLength(4));
}

TEST(Base64Test, RoundTripsOfEveryLengthStayInsideTheirBuffers) {
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 random(7);
  for (size_t length = 0; length < 300; ++length) {
    std::string input(length, '\0');
    for (char& c : input)
      c = static_cast<char>(random());
    // Exactly sized heap buffers let the address sanitizer catch any overrun.
    std::vector<char> encoded(Base64::encodedLength(length));
    const size_t encoded_length = Base64::encodeImpl(encoded.data(), input.data(), length);
    // The returned length leaves out the NUL: 4 input bytes give 8, in a buffer of 9.
    ASSERT_EQ((length + 2) / 3 * 4, encoded_length);
    EXPECT_EQ('\0', encoded[encoded_length]);
    std::vector<char> decoded(Base64::decodedLength(encoded_length));
    const size_t decoded_length =
        Base64::decodeImpl(decoded.data(), encoded.data(), encoded_length);
    ASSERT_EQ(length, decoded_length);
    EXPECT_EQ(input, std::string(decoded.data(), decoded_length));
  }
}

TEST(Base64Test, CodecIsExportedUnderPlainNames) {
  // dlsym compares exact symbol names, so a C++-mangled or hidden function would not be found.
  for (const char* name : {"modp_b64_encode", "modp_b64_decode"})
    EXPECT_NE(nullptr, dlsym(RTLD_DEFAULT, name)) << name;
}

}  // namespace
}  // namespace base
