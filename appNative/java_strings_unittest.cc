/*
 * Checks both conversions against one text and against null strings and failed fetches, using the
 * fake JNI environment.
 */
#include "appNative/java_strings.h"

#include <gtest/gtest.h>

#include "appNative/tests/fake_jni_env.h"

namespace uibridge {
namespace {

using JavaStringsTest = testing::FakeJniTest;

TEST_F(JavaStringsTest, BothRoutesGiveTheSameText) {
  // The text is given in both encodings. It has 10 UTF-16 units, as the emoji takes two and the
  // inner zero counts as one. The literal is split before "b" because a hex escape would otherwise
  // swallow that letter.
  jstring text = fake_.newString(
      "\xC3\x9C \xE4\xB8\xAD \xED\xA0\xBD\xED\xB8\x80 a\xC0\x80"
      "b",
      std::u16string(u"\u00DC \u4E2D \U0001F600 a\0b", 10));
  std::string utf8;
  std::string utf16;
  ASSERT_TRUE(readStringUtf8(env_, text, &utf8));
  ASSERT_TRUE(readStringUtf16(env_, text, &utf16));
  // 2 + 1 + 3 + 1 + 4 + 1 + 3 bytes make 15.
  EXPECT_EQ(std::string("\xC3\x9C \xE4\xB8\xAD \xF0\x9F\x98\x80 a\0b", 15), utf8);
  EXPECT_EQ(utf8, utf16);
  EXPECT_EQ("", fake_.violationText());
  EXPECT_EQ(0, fake_.liveLocalRefs());
}

TEST_F(JavaStringsTest, NullIsEmptyWithoutAnyCall) {
  // Old content shows that the output is cleared, not just left alone.
  std::string out = "old";
  EXPECT_TRUE(readStringUtf8(env_, nullptr, &out));
  EXPECT_EQ("", out);
  out = "old";
  EXPECT_TRUE(readStringUtf16(env_, nullptr, &out));
  EXPECT_EQ("", out);
  EXPECT_TRUE(fake_.log().empty());
}

TEST_F(JavaStringsTest, AFailedGetLeavesTheExceptionPending) {
  std::string out;
  fake_.fail_string_utf_chars_at = 1;
  EXPECT_FALSE(readStringUtf8(env_, fake_.newString("a"), &out));
  EXPECT_TRUE(fake_.exceptionPending());
  // Removes the pending exception before the second route is tried.
  fake_.reset();
  fake_.fail_string_chars_at = 1;
  EXPECT_FALSE(readStringUtf16(env_, fake_.newString("a"), &out));
  EXPECT_TRUE(fake_.exceptionPending());
  EXPECT_EQ("", fake_.violationText());
}

}  // namespace
}  // namespace uibridge
