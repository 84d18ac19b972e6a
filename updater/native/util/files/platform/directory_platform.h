#ifndef UPDATER_NATIVE_UTIL_FILES_PLATFORM_DIRECTORY_PLATFORM_H_
#define UPDATER_NATIVE_UTIL_FILES_PLATFORM_DIRECTORY_PLATFORM_H_

#include <dirent.h>

#include <optional>
#include <string>

namespace com::quorvex::native::util::files::platform {

// The directory-stream half of a folder.
class DirectoryPlatform {
 public:
  // Folders the updater creates are private to its user.
  static constexpr int kCreateMode = 0700;

  explicit DirectoryPlatform(std::string path);
  ~DirectoryPlatform();
  DirectoryPlatform(DirectoryPlatform&& other) noexcept;
  DirectoryPlatform& operator=(DirectoryPlatform&& other) noexcept;
  DirectoryPlatform(const DirectoryPlatform&) = delete;
  DirectoryPlatform& operator=(const DirectoryPlatform&) = delete;

  const std::string& path() const { return path_; }
  bool opened() const { return handle_ != nullptr; }

  // The new stream (or none) replaces the held one.
  bool open();
  // Throws std::runtime_error("File not open!") when no stream is held.
  void close();
  // The next entry's name in the file system's order, "." and ".." included; none at the end.
  // Throws std::runtime_error("File not open!") when no stream is held.
  std::optional<std::string> readEntry();

  static bool makeDirectory(const std::string& path);
  static bool removeDirectory(const std::string& path);

 private:
  void releaseHandle();

  std::string path_;
  DIR* handle_ = nullptr;
};

}  // namespace com::quorvex::native::util::files::platform

#endif  // UPDATER_NATIVE_UTIL_FILES_PLATFORM_DIRECTORY_PLATFORM_H_
