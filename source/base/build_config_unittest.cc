/*
 * Checks that the version text agrees with the numeric accessors and that the commit id is well
 * formed.
 */
#include "base/build_config.h"

#include <string>

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(BuildConfigTest, VersionTextJoinsNumbersAndCommitCount) {
  // Built from the accessors because projectVersion() returns a separate literal; a number changed
  // in only one of the two places fails here.
  const std::string expected = std::to_string(versionMajor()) + "." +
                               std::to_string(versionMinor()) + "." +
                               std::to_string(versionPatch()) + "." +
                               std::to_string(gitCommitCount());
  EXPECT_EQ(expected, projectVersion());
  EXPECT_STREQ("1.0.0.2510", projectVersion());
  EXPECT_STREQ("HEAD", gitCurrentBranch());
}

TEST(BuildConfigTest, CommitIdIsFortyLowerCaseHexDigits) {
  const std::string commit = gitCommitHash();
  ASSERT_EQ(40u, commit.size());
  for (char c : commit)
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << commit;
}

}  // namespace
}  // namespace config
