/*
 * Checks the badge text at its limits: INT_MAX keeps its ten digits without grouping or
 * shortening, while 0, -5 and INT_MIN give no label at all.
 */
#include "appNative/application_state.h"

#include <gtest/gtest.h>

#include <climits>

namespace uibridge {
namespace {

TEST(DockBadgeTest, PositiveCountsInFullOthersNone) {
  const struct {
    int count;
    std::optional<std::string> label;
  } kCases[] = {
      {1, "1"},          {1234, "1234"},     {1000000, "1000000"},    {INT_MAX, "2147483647"},
      {0, std::nullopt}, {-5, std::nullopt}, {INT_MIN, std::nullopt},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.label, dockBadgeLabel(c.count)) << c.count;
}

}  // namespace
}  // namespace uibridge
