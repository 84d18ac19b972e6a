#ifndef UPDATER_NATIVE_UTIL_FILES_FILE_H_
#define UPDATER_NATIVE_UTIL_FILES_FILE_H_

#include <string>

#include "updater/native/util/files/abstract_file.h"
#include "updater/native/util/files/platform/file_platform.h"

namespace com::quorvex::native::util::files {

// A native file handle over a stdio stream. Construction touches nothing; the stream is closed
// by close() or, at the latest, when the object goes.
class File : public AbstractFile {
 public:
  static constexpr size_t kDigestBlock = 65536;

  explicit File(std::string text);
  File(File&&) = default;
  File& operator=(File&&) = default;

  platform::FilePlatform& platform() { return platform_; }
  const platform::FilePlatform& platform() const { return platform_; }

  bool opened() const override { return platform_.opened(); }
  // fopen(fullPath, mode); true when opened.
  bool open(const char* mode);
  bool open() override { return false; }
  // fclose when a stream is held; false only when closing reported an error.
  bool close() override;
  // Creates the file, or truncates it to empty; true when that succeeded.
  bool create() override;
  // Creates the missing folders above the file (mode 0700), then the file.
  bool createRecursive() override;
  // Creates the file only when nothing is there yet; an existing file keeps its content.
  bool createIfMissing();
  bool remove() override;
  // rename(2): an existing target file is replaced.
  bool rename(const Path& target) override;

  // MD5 of the whole content as 32 lower-case hexadecimal digits, read from the start in
  // 65536-byte blocks; afterwards the position is at the end. Empty when no stream is held or
  // reading fails.
  std::string md5();

 private:
  platform::FilePlatform platform_;
};

}  // namespace com::quorvex::native::util::files

#endif  // UPDATER_NATIVE_UTIL_FILES_FILE_H_
