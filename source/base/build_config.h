#ifndef BASE_BUILD_CONFIG_H
#define BASE_BUILD_CONFIG_H

#include <cstdint>

// What the client reports of its own build: fixed version numbers and the source commit id
// taken at build time.
namespace config {

const char* projectVersion();
const char* gitCurrentBranch();
const char* gitCommitHash();
int versionMajor();
int versionMinor();
int versionPatch();
int gitCommitCount();

}  // namespace config

#endif  // BASE_BUILD_CONFIG_H
