/*
 * Checks that blocks are aligned and writable for alignments from pointer size to 4096, and that
 * an impossible request ends the process.
 */
#include "base/memory/aligned_memory.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(AlignedMemoryTest, IsAlignedAndUsable) {
  for (size_t alignment : {sizeof(void*), size_t{16}, size_t{64}, size_t{4096}}) {
    std::unique_ptr<void, AlignedFreeDeleter> block(alignedAlloc(1000, alignment));
    ASSERT_NE(nullptr, block.get());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block.get()) % alignment) << alignment;
    std::memset(block.get(), 0xAB, 1000);
  }
  // A null pointer is accepted, because free ignores it.
  alignedFree(nullptr);
}

TEST(AlignedMemoryDeathTest, FailureStopsTheProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' allocators report the impossible request themselves instead of returning.
  const char* const expected = "";
#else
  const char* const expected = "Check failed: ptr\\. ";
#endif
  // Half the size_t range is more than an address space can supply, so the request fails without
  // using up memory.
  EXPECT_DEATH(alignedAlloc(std::numeric_limits<size_t>::max() / 2, 64), expected);
}

}  // namespace
}  // namespace base
