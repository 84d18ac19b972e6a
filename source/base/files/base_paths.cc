/*
 * Finds the home folder, the running program and the desktop and application-data folders. The
 * home folder comes from the environment, the program's path from a platform query, and the other
 * folders from a search whose first hit is taken. Results stay in a local until the lookup has
 * succeeded, which keeps the caller's path unchanged on failure.
 */
#include "base/files/base_paths.h"

#include <cstdint>
#include <string>

#include "base/environment.h"
#include "base/logging.h"
#include "base/platform/executable_path.h"
#include "base/platform/standard_folders.h"
#include "base/strings/platform_string_conversions.h"

namespace base {

namespace {

constexpr uint32_t kExecutablePathBufferSize = 1024;

bool standardFolder(StandardFolder folder, std::filesystem::path* path) {
  // The tilde must be expanded here: std::filesystem gives ~ no special meaning, so "~/Desktop"
  // would be a relative path.
  const std::vector<PlatformStringRef> found =
      searchStandardFolders(folder, FolderDomain::USER, /*expand_tilde=*/true);
  if (found.empty())
    return false;
  *path = CFStringRefToUtf8(found.front());
  return true;
}

}  // namespace

// static
bool BasePaths::userHome(std::filesystem::path* path) {
  std::string home;
  if (!Environment::get("HOME", &home))
    return false;
  *path = home;
  return true;
}

// static
bool BasePaths::currentExecFile(std::filesystem::path* path) {
  char buffer[kExecutablePathBufferSize];
  uint32_t size = sizeof(buffer);
  // size goes in as the capacity. A path that needs more than 1024 bytes with its terminating NUL
  // makes the query fail instead of coming back cut off.
  if (!queryExecutablePath(buffer, &size))
    return false;
  *path = buffer;
  return true;
}

// static
bool BasePaths::currentExecDir(std::filesystem::path* path) {
  std::filesystem::path exec_file;
  if (!currentExecFile(&exec_file)) {
    LOG(LS_ERROR) << "currentExecFile failed";
    return false;
  }
  *path = exec_file.parent_path();
  return true;
}

// static
bool BasePaths::userDesktop(std::filesystem::path* path) {
  return standardFolder(StandardFolder::DESKTOP, path);
}

// static
bool BasePaths::userAppData(std::filesystem::path* path) {
  return standardFolder(StandardFolder::APPLICATION_SUPPORT, path);
}

// static
bool BasePaths::commonDesktop(std::filesystem::path* path) {
  return standardFolder(StandardFolder::DESKTOP, path);
}

// static
bool BasePaths::commonAppData(std::filesystem::path* path) {
  return standardFolder(StandardFolder::APPLICATION_SUPPORT, path);
}

}  // namespace base
