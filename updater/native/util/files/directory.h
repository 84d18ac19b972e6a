#ifndef UPDATER_NATIVE_UTIL_FILES_DIRECTORY_H_
#define UPDATER_NATIVE_UTIL_FILES_DIRECTORY_H_

#include <functional>
#include <string>

#include "updater/native/util/files/abstract_file.h"
#include "updater/native/util/files/platform/directory_platform.h"

namespace com::quorvex::native::util::files {

// A folder over a directory stream. Walking or closing a folder that holds no open stream throws
// std::runtime_error("File not open!").
class Directory : public AbstractFile {
 public:
  using Callback = std::function<void(const Path&)>;
  using Filter = std::function<bool(const Path&)>;

  explicit Directory(std::string text);
  Directory(Directory&&) = default;
  Directory& operator=(Directory&&) = default;

  bool opened() const override { return platform_.opened(); }
  bool open() override;
  // Throws when no stream is held.
  bool close() override;
  // mkdir with mode 0700; the parent must exist.
  bool create() override;
  // Creates the folder and every missing folder above it, top down, each with mode 0700. True
  // when something (of any kind) already exists at the path. Folders made before a failure stay.
  bool createRecursive() override;
  // rmdir: only an empty folder goes.
  bool remove() override;

  // One call per entry in the file system's order, "." and ".." skipped. Throws when no stream
  // is held.
  void walk(const Callback& callback);
  // Depth-first: non-folders go to callback; a folder that can be opened goes to callback first
  // when includeDirectories is set, then its entries. A folder that cannot be opened, or one that
  // is already being walked above (a cycle of folder links), is skipped. Throws when this folder
  // holds no stream. With `enter`, a folder that it refuses is skipped as well.
  void walkRecursive(bool includeDirectories,
                     const Callback& callback,
                     const Filter& enter = nullptr);
  // Deletes the folder and everything in it without following links. Reports nothing: an entry
  // that cannot go stays, and so do the folders above it.
  void removeRecursive();

 private:
  platform::DirectoryPlatform platform_;
};

}  // namespace com::quorvex::native::util::files

#endif  // UPDATER_NATIVE_UTIL_FILES_DIRECTORY_H_
