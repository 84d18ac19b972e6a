/*
 * Prints the project version, git branch and git commit, one per line.
 */
#include <cstdio>

#include "base/build_config.h"

int main() {
  std::printf("Version: %s\n", config::projectVersion());
  std::printf("Git branch: %s\n", config::gitCurrentBranch());
  std::printf("Git commit: %s\n", config::gitCommitHash());
  return 0;
}
