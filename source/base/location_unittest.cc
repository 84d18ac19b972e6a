/*
 * Checks the text form of a location in a table of cases, then default and copied values, then the
 * captured caller address. The expected "pc:" texts are made with the same printf format as the
 * code uses, since the look of %p depends on the C library.
 */
#include "base/location.h"

#include <gtest/gtest.h>

#include "base/strings/string_printf.h"

namespace base {
namespace {

TEST(LocationTest, ToStringTable) {
  // Only printed, never read through, so any number will do as an address.
  const void* pc = reinterpret_cast<const void*>(0x1234);
  struct Case {
    Location location;
    Location::PathType path_type;
    std::string expected;
  };
  // The path type 7 is no named value: whatever is not FILE_NAME_ONLY keeps the full path, hence
  // "f@a/b:-1".
  const Case cases[] = {
      {Location("onErrorOccurred", "/src/base/ipc/ipc_channel", 212, pc), Location::FILE_NAME_ONLY,
       "onErrorOccurred@ipc_channel:212"},
      {Location("onErrorOccurred", "/src/base/ipc/ipc_channel", 212, pc), Location::FULL_PATH,
       "onErrorOccurred@/src/base/ipc/ipc_channel:212"},
      {Location("f", "a\\b/c", 1, pc), Location::FILE_NAME_ONLY, "f@c:1"},
      {Location("f", "a/b\\c", 1, pc), Location::FILE_NAME_ONLY, "f@c:1"},
      {Location("f", "dir/", 3, pc), Location::FILE_NAME_ONLY, "f@:3"},
      {Location("f", "plain", 3, pc), Location::FILE_NAME_ONLY, "f@plain:3"},
      {Location("f", "", 3, pc), Location::FILE_NAME_ONLY, "f@:3"},
      {Location("f", "a/b", -1, pc), static_cast<Location::PathType>(7), "f@a/b:-1"},
      // Without a function or a file only the program counter can be shown.
      {Location("file", pc), Location::FILE_NAME_ONLY, stringPrintf("pc:%p", pc)},
      {Location("f", nullptr, 5, pc), Location::FILE_NAME_ONLY, stringPrintf("pc:%p", pc)},
      {Location(), Location::FULL_PATH, stringPrintf("pc:%p", static_cast<const void*>(nullptr))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, c.location.toString(c.path_type));
}

TEST(LocationTest, DefaultsAndCopies) {
  const Location empty;
  EXPECT_EQ(nullptr, empty.functionName());
  EXPECT_EQ(nullptr, empty.fileName());
  EXPECT_EQ(-1, empty.lineNumber());
  EXPECT_EQ(nullptr, empty.programCounter());

  const Location file_only("file", nullptr);
  EXPECT_EQ(-1, file_only.lineNumber());
  EXPECT_EQ(nullptr, file_only.functionName());

  Location copy = FROM_HERE;
  const Location original = copy;
  // Overwriting the source after the copy shows that the two objects do not share their fields.
  copy = empty;
  EXPECT_EQ(nullptr, copy.fileName());
  EXPECT_STREQ(__FILE__, original.fileName());
  // GoogleTest puts the body of a TEST into a method called TestBody, which is what __func__
  // yields.
  EXPECT_STREQ("TestBody", original.functionName());
}

TEST(LocationTest, CurrentTakesTheCallersAddress) {
  // This call and the next must stay on adjacent lines, as their line numbers are compared below.
  const Location first = Location::current("first", __FILE__, __LINE__);
  const Location second = Location::current("second", __FILE__, __LINE__);
  const Location unnamed = Location::currentWithoutFunctionName(__FILE__, __LINE__);
  EXPECT_NE(nullptr, first.programCounter());
  // Two call sites return to two different places in this function.
  EXPECT_NE(first.programCounter(), second.programCounter());
  EXPECT_EQ(second.lineNumber(), first.lineNumber() + 1);
  EXPECT_STREQ("first", first.functionName());
  EXPECT_EQ(nullptr, unnamed.functionName());
  EXPECT_NE(nullptr, unnamed.programCounter());
  // The file name is known here, yet the missing function alone is enough for the address form.
  EXPECT_EQ(stringPrintf("pc:%p", unnamed.programCounter()), unnamed.toString());
}

}  // namespace
}  // namespace base
