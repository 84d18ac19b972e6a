/*
 * Returns the build's fixed version numbers, branch name and commit id. The version text is a
 * literal of its own, so changing a number means changing the text too.
 */
#include "base/build_config.h"

#include "wvn_git_commit.h"

namespace config {

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionPatch = 0;
constexpr int kCommitCount = 2510;

// sizeof counts the terminating NUL, hence 41.
static_assert(sizeof(WVN_GIT_COMMIT_HASH) == 41, "the commit id has 40 digits");

}  // namespace

const char* projectVersion() {
  return "1.0.0.2510";
}

const char* gitCurrentBranch() {
  return "HEAD";
}

const char* gitCommitHash() {
  return WVN_GIT_COMMIT_HASH;
}

int versionMajor() {
  return kVersionMajor;
}

int versionMinor() {
  return kVersionMinor;
}

int versionPatch() {
  return kVersionPatch;
}

int gitCommitCount() {
  return kCommitCount;
}

}  // namespace config
