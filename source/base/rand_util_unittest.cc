#include "base/rand_util.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(RandUtilTest, FillsLargeBuffersWithFreshBytes) {
  // Larger than one read of the random source may deliver.
  std::vector<uint8_t> first(size_t{4} << 20, 0);
  std::vector<uint8_t> second(first.size(), 0);
  randBytes(first.data(), first.size());
  randBytes(second.data(), second.size());
  EXPECT_NE(first, second);
  // Every byte value shows up in 4 MiB of random bytes; a buffer left partly unwritten would
  // show a long run of zeros at its end.
  std::vector<bool> seen(256, false);
  for (uint8_t byte : first)
    seen[byte] = true;
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool value) { return value; }));
  EXPECT_FALSE(std::all_of(first.end() - 64, first.end(), [](uint8_t b) { return b == 0; }));
  randBytes(nullptr, 0);
}

}  // namespace
}  // namespace base
