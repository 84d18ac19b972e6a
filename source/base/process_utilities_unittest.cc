/*
 * Small checks of three helpers: byte swapping, the debugger calls, and the C allocator entry
 * points with their exported names.
 */
#include <dlfcn.h>

#include <cstring>

#include <gtest/gtest.h>

#include "base/debug.h"
#include "base/endian_util.h"
#include "base/memory/c_allocator.h"

namespace base {
namespace {

TEST(EndianUtilTest, ByteSwap) {
  EXPECT_TRUE(EndianUtil::isLittle());
  EXPECT_EQ(0x3412u, EndianUtil::byteSwap(static_cast<uint16_t>(0x1234)));
  EXPECT_EQ(0x78563412u, EndianUtil::byteSwap(static_cast<uint32_t>(0x12345678)));
  // Distinct bytes make a swap that misplaces even one of them visible.
  EXPECT_EQ(0x0807060504030201ull, EndianUtil::byteSwap(static_cast<uint64_t>(0x0102030405060708)));
}

TEST(DebugTest, NoDebuggerIsReported) {
  EXPECT_FALSE(isDebuggerPresent());
  debugPrint("ignored");
}

TEST(DebugDeathTest, DebugBreakEndsTheProcessWithoutADebugger) {
  // The statement runs in a child process, so its end does not stop the test run.
  EXPECT_DEATH(debugBreak(), "");
}

TEST(CAllocatorTest, ForwardsToTheCLibrary) {
  char* block = static_cast<char*>(custom_c_malloc(4));
  ASSERT_NE(nullptr, block);
  // Copies the terminator too, which the string comparison after the resize relies on.
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(custom_c_realloc(block, 1 << 20));
  ASSERT_NE(nullptr, block);
  EXPECT_STREQ("abc", block);
  custom_c_free(block);
  custom_c_free(nullptr);
}

TEST(CAllocatorTest, ExportedUnderPlainNames) {
  // dlsym matches symbol names exactly, so a C++-mangled or unexported function would not be
  // found.
  for (const char* name : {"custom_c_malloc", "custom_c_free", "custom_c_realloc"})
    EXPECT_NE(nullptr, dlsym(RTLD_DEFAULT, name)) << name;
}

}  // namespace
}  // namespace base
