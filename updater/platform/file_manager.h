#ifndef UPDATER_PLATFORM_FILE_MANAGER_H_
#define UPDATER_PLATFORM_FILE_MANAGER_H_

#include <memory>
#include <string>

namespace com::quorvex::native::platform {

// The desktop's file manager, as far as the updater needs it to put a fresh copy of the bundle in
// the bundle's place. A new instance per use; failures carry a description.
class FileManager {
 public:
  static std::unique_ptr<FileManager> create();

  virtual ~FileManager() = default;

  // Copies the item at `from` (a folder with everything in it, a file or a link) to `to`, which
  // must not exist. Links stay links, permission bits and modification times are kept. On
  // failure `error` says why and nothing is left at `to`.
  virtual bool copyItem(const std::string& from, const std::string& to, std::string* error) = 0;

  // Puts the item at `replacement` in the place of the item at `original` in one step, so that
  // `original` always names a whole item. Afterwards the old item is gone and nothing is left at
  // `replacement`. On failure `error` says why and `original` is as it was.
  virtual bool replaceItem(const std::string& original,
                           const std::string& replacement,
                           std::string* error) = 0;

  // Removes the item at `path` with everything in it, links never followed. True when nothing is
  // left there.
  virtual bool removeItem(const std::string& path) = 0;
};

}  // namespace com::quorvex::native::platform

#endif  // UPDATER_PLATFORM_FILE_MANAGER_H_
