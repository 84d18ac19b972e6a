/*
 * Checks formatted text, empty results, long output and replacement of the output string, reaching
 * stringPrintfV directly through a local variadic wrapper.
 */
#include "base/strings/string_printf.h"

#include <gtest/gtest.h>

namespace base {
namespace {

std::string printfThroughV(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = stringPrintfV(format, args);
  va_end(args);
  return result;
}

TEST(StringPrintfTest, Formats) {
  EXPECT_EQ("a-5", stringPrintf("%s-%d", "a", 5));
  EXPECT_EQ("pc:0x10", stringPrintf("pc:%p", reinterpret_cast<const void*>(0x10)));
  EXPECT_EQ("x=  7", printfThroughV("x=%3d", 7));
}

TEST(StringPrintfTest, EmptyFormatGivesEmptyText) {
  // Reading the pointer through volatile hides the empty literal from compile-time format checks.
  const char* volatile empty_format = "";
  EXPECT_EQ("", stringPrintf(empty_format, 0));
  EXPECT_EQ("", printfThroughV("%s", ""));
}

TEST(StringPrintfTest, LongOutputIsWhole) {
  const std::string long_text(100000, 'z');
  const std::string result = stringPrintf("<%s>", long_text.c_str());
  // 100000 characters plus the two brackets make 100002, so nothing was cut off.
  ASSERT_EQ(long_text.size() + 2, result.size());
  EXPECT_EQ('<', result.front());
  EXPECT_EQ('>', result.back());
}

TEST(StringPrintfTest, SStringPrintfReplacesTheOutput) {
  std::string output = "old text";
  // The returned pointer must be the argument itself, and "%%" prints one percent sign.
  EXPECT_EQ(&output, sStringPrintf(&output, "%d%%", 50));
  EXPECT_EQ("50%", output);
}

}  // namespace
}  // namespace base
