/*
 * Owns one directory stream and hands out its entry names one at a time. open() must succeed
 * before readEntry() or close() is called, as both throw without a stream. Opening again, closing,
 * move assignment and destruction all give the stream up through releaseHandle(). The static
 * functions work on a path and touch no stream.
 */
#include "updater/native/util/files/platform/directory_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace com::quorvex::native::util::files::platform {

namespace {

[[noreturn]] void throwNotOpen() {
  throw std::runtime_error("File not open!");
}

}  // namespace

DirectoryPlatform::DirectoryPlatform(std::string path) : path_(std::move(path)) {}

DirectoryPlatform::~DirectoryPlatform() {
  releaseHandle();
}

// The source is left without a stream, so its destructor closes nothing.
DirectoryPlatform::DirectoryPlatform(DirectoryPlatform&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}

DirectoryPlatform& DirectoryPlatform::operator=(DirectoryPlatform&& other) noexcept {
  // Without this test, assigning an object to itself would close its own stream.
  if (this != &other) {
    releaseHandle();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool DirectoryPlatform::open() {
  // The old stream goes first, so a failed open leaves none.
  releaseHandle();
  handle_ = ::opendir(path_.c_str());
  return handle_ != nullptr;
}

void DirectoryPlatform::close() {
  if (!handle_) {
    throwNotOpen();
  }
  releaseHandle();
}

std::optional<std::string> DirectoryPlatform::readEntry() {
  if (!handle_) {
    throwNotOpen();
  }
  const dirent* entry = ::readdir(handle_);
  if (!entry) {
    return std::nullopt;
  }
  // Copied, because a later readdir or closedir may invalidate the entry.
  return std::string(entry->d_name);
}

bool DirectoryPlatform::makeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), kCreateMode) == 0;
}

bool DirectoryPlatform::removeDirectory(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

void DirectoryPlatform::releaseHandle() {
  if (handle_) {
    ::closedir(std::exchange(handle_, nullptr));
  }
}

}  // namespace com::quorvex::native::util::files::platform
