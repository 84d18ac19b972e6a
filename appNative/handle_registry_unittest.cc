/*
 * Follows three handles through adding, finding and removing, to show that a released handle stays
 * dead after later additions.
 */
#include "appNative/handle_registry.h"

#include <gtest/gtest.h>

namespace uibridge {
namespace {

TEST(HandleRegistryTest, HandlesAreNonzeroAndNeverReused) {
  HandleRegistry<int> registry;
  const uint64_t first = registry.add(std::make_unique<int>(1));
  const uint64_t second = registry.add(std::make_unique<int>(2));
  EXPECT_NE(0u, first);
  EXPECT_NE(first, second);
  // The counter starts at 1, so 0 misses.
  EXPECT_EQ(nullptr, registry.find(0));
  ASSERT_NE(nullptr, registry.remove(first));
  EXPECT_EQ(nullptr, registry.remove(first));
  EXPECT_EQ(nullptr, registry.find(first));
  // The counter gives 3 here, although handle 1 is free again.
  const uint64_t third = registry.add(std::make_unique<int>(3));
  EXPECT_NE(first, third);
  EXPECT_NE(second, third);
  EXPECT_EQ(2, *registry.find(second));
  EXPECT_EQ(3, *registry.find(third));
  EXPECT_EQ(nullptr, registry.find(third + 1));
  // Handles 2 and 3 remain.
  EXPECT_EQ(2u, registry.size());
}

}  // namespace
}  // namespace uibridge
