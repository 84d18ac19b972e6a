/*
 * Runs the table lookup over the four valid codes and over near misses: other case, neighbouring
 * digits, a trailing space, a missing digit and an extra one, where a prefix match would wrongly
 * succeed.
 */
#include "appNative/hot_key.h"

#include <gtest/gtest.h>

namespace uibridge {
namespace {

TEST(HotKeyTest, OnlyTheFourExactCodesGiveAKey) {
  const struct {
    const char* code;
    std::optional<std::string> key;
  } kCases[] = {
      {"alt1", "1"},           {"alt2", "2"},          {"alt3", "3"},
      {"alt4", "4"},           {"ALT2", std::nullopt}, {"Alt1", std::nullopt},
      {"alt5", std::nullopt},  {"alt0", std::nullopt}, {"", std::nullopt},
      {"alt1 ", std::nullopt}, {"alt", std::nullopt},  {"alt12", std::nullopt},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.key, hotKeyEquivalent(c.code)) << '"' << c.code << '"';
}

}  // namespace
}  // namespace uibridge
