#ifndef UPDATER_NATIVE_UTIL_FILES_ABSTRACT_FILE_H_
#define UPDATER_NATIVE_UTIL_FILES_ABSTRACT_FILE_H_

#include <string>

#include "updater/native/util/files/path.h"

namespace com::quorvex::native::util::files {

// What a native file and a folder have in common. Failures are reported as false; nothing here
// throws but a folder's use without an open stream.
class AbstractFile {
 public:
  explicit AbstractFile(std::string text) : path_(std::move(text)) {}
  virtual ~AbstractFile() = default;

  const Path& path() const { return path_; }

  virtual bool opened() const = 0;
  virtual bool close() = 0;
  virtual bool create() = 0;
  virtual bool createRecursive() = 0;
  // A folder opens as it is; a file needs a mode, so this form fails for it.
  virtual bool open() { return false; }
  virtual bool remove() = 0;
  // Folders are not renamed by the updater; the folder form fails.
  virtual bool rename(const Path& target) {
    static_cast<void>(target);
    return false;
  }

 protected:
  AbstractFile(AbstractFile&&) = default;
  AbstractFile& operator=(AbstractFile&&) = default;

 private:
  Path path_;
};

}  // namespace com::quorvex::native::util::files

#endif  // UPDATER_NATIVE_UTIL_FILES_ABSTRACT_FILE_H_
