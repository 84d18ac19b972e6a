#ifndef UPDATER_UTIL_FILES_STAGED_FILE_H_
#define UPDATER_UTIL_FILES_STAGED_FILE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "updater/native/util/files/file.h"
#include "updater/native/util/files/path.h"

namespace com::quorvex::updater::util::files {

// A new content for the file at `target`, written piece by piece into a new file beside it and
// put in the target's place in one step by commit(): the new file is flushed to the disk, then
// renamed over the target, so that a reader sees the old content or the new, never a part. Until
// the commit the target is as it was; a new file that is not committed is removed by discard()
// and, at the latest, when the object goes.
//
// Every failure gives false, with the reason in `error` when given.
class StagedFile {
 public:
  explicit StagedFile(const std::string& target);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the missing folders above the target (mode 0700) and the new file beside it, which
  // nothing else uses.
  bool create(std::string* error = nullptr);
  bool created() const { return file_.opened(); }
  // Appends to the new file; false when it is not created.
  bool write(std::span<const uint8_t> bytes, std::string* error = nullptr);
  bool write(std::string_view text, std::string* error = nullptr);
  // Flushes the new file to the disk and renames it over the target; the new file is removed
  // when any step fails.
  bool commit(std::string* error = nullptr);
  // Removes the new file, if any.
  void discard();

 private:
  com::quorvex::native::util::files::Path target_;
  com::quorvex::native::util::files::File file_;
  std::string name_;
};

}  // namespace com::quorvex::updater::util::files

#endif  // UPDATER_UTIL_FILES_STAGED_FILE_H_
