/*
 * Checks the lookup order of the environment wrapper, its fallback to the other letter case, and
 * setting and removing a variable. Each test first pins the variables it uses through scoped
 * objects, with nullopt for an unset one, so the result does not depend on what the process
 * inherited. Both case forms are pinned because a lookup of one may be answered by the other.
 */
#include "base/environment.h"

#include <gtest/gtest.h>

#include "base/test/scoped_environment_variable.h"

namespace base {
namespace {

using test::ScopedEnvironmentVariable;

TEST(EnvironmentTest, GetFallsBackToTheOtherCase) {
  ScopedEnvironmentVariable upper("WVN_TEST_VAR", std::nullopt);
  ScopedEnvironmentVariable lower("wvn_test_var", "lower");
  std::string value;
  EXPECT_TRUE(Environment::get("WVN_TEST_VAR", &value));
  EXPECT_EQ("lower", value);
  EXPECT_TRUE(Environment::get("wvn_test_var", &value));
  EXPECT_EQ("lower", value);
  EXPECT_TRUE(Environment::has("WVN_TEST_VAR"));
  // A null value pointer only asks.
  EXPECT_TRUE(Environment::get("WVN_TEST_VAR", nullptr));
}

TEST(EnvironmentTest, TheExactNameComesFirst) {
  ScopedEnvironmentVariable upper("WVN_TEST_VAR", "upper");
  ScopedEnvironmentVariable lower("wvn_test_var", "lower");
  std::string value;
  EXPECT_TRUE(Environment::get("wvn_test_var", &value));
  EXPECT_EQ("lower", value);
  EXPECT_TRUE(Environment::get("WVN_TEST_VAR", &value));
  EXPECT_EQ("upper", value);
  // Mixed case maps wholly to the other case of its first letter.
  EXPECT_TRUE(Environment::get("Wvn_Test_Var", &value));
  // The first letter is an upper-case W, so the second try is wvn_test_var, although WVN_TEST_VAR
  // is set too.
  EXPECT_EQ("lower", value);
}

TEST(EnvironmentTest, NamesNotStartingWithALetterAreLookedUpExactly) {
  ScopedEnvironmentVariable digit_upper("1WVN_TEST", "found");
  ScopedEnvironmentVariable digit_lower("1wvn_test", std::nullopt);
  std::string value = "untouched";
  // The upper-case form is set, yet a leading digit rules out a second try.
  EXPECT_FALSE(Environment::get("1wvn_test", &value));
  EXPECT_EQ("untouched", value);
  EXPECT_TRUE(Environment::get("1WVN_TEST", &value));
  EXPECT_FALSE(Environment::get("", &value));
}

TEST(EnvironmentTest, SetAndUnSet) {
  ScopedEnvironmentVariable guard("WVN_TEST_SET", std::nullopt);
  // An inherited wvn_test_set would otherwise make has() true even after the variable is removed.
  ScopedEnvironmentVariable guard_lower("wvn_test_set", std::nullopt);
  EXPECT_FALSE(Environment::has("WVN_TEST_SET"));
  EXPECT_TRUE(Environment::set("WVN_TEST_SET", "one"));
  EXPECT_TRUE(Environment::set("WVN_TEST_SET", "two"));
  std::string value;
  EXPECT_TRUE(Environment::get("WVN_TEST_SET", &value));
  EXPECT_EQ("two", value);
  EXPECT_TRUE(Environment::unSet("WVN_TEST_SET"));
  EXPECT_FALSE(Environment::has("WVN_TEST_SET"));
  // setenv rejects a name that contains "=".
  EXPECT_FALSE(Environment::set("BAD=NAME", "x"));
  EXPECT_TRUE(Environment::list().empty());
}

}  // namespace
}  // namespace base
