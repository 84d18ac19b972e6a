/*
 * Replaces a file by completing a new one beside it and renaming that over the old. The source is
 * opened first, so an unreadable source creates neither folders nor a temporary file. Links are
 * resolved before the temporary name is chosen, which puts it in the real target's folder, as
 * rename cannot cross file systems. Content, permissions, fsync and close must all succeed before
 * the rename.
 */
#include "updater/util/files/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "updater/native/util/files/directory.h"
#include "updater/native/util/files/path.h"
#include "updater/native/util/files/platform/descriptor.h"
#include "updater/util/files/contained_path.h"

namespace com::quorvex::updater::util::files {

namespace native = com::quorvex::native::util::files;
using native::platform::copyContent;
using native::platform::CopyResult;
using native::platform::Descriptor;

namespace {

// The mask keeps the set-user-ID, set-group-ID and sticky bits along with the ordinary
// permissions.
std::optional<mode_t> permissionsOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return st.st_mode & 07777;
}

// A new file beside `target` that no one else uses, created exclusively with 0666 less the umask.
int createTemporaryBeside(const native::Path& target, std::string* name) {
  // The process ID separates processes and the counter separates calls within one. A leftover file
  // of the same name gives EEXIST and moves on to the next number; another error ends the search
  // at once.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = native::Path::join(target.parentPath(), "." + target.name() + ".wvn-" +
                                                        std::to_string(::getpid()) + "-" +
                                                        std::to_string(counter++));
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

}  // namespace

bool replaceFileWithCopy(const std::string& from,
                         const std::string& to,
                         const std::string& modeSource) {
  Descriptor in(native::platform::openRegularForReading(from.c_str()));
  if (!in.valid()) {
    return false;
  }
  const std::optional<std::string> resolved = resolveLinks(to);
  if (!resolved) {
    return false;
  }
  const native::Path target(*resolved);
  if (!native::Directory(target.parentPath()).createRecursive()) {
    return false;
  }
  // If neither file gives a mode, the one from creation stays.
  std::optional<mode_t> mode = permissionsOf(modeSource);
  if (!mode) {
    mode = permissionsOf(target.fullPath());
  }

  std::string temporary;
  Descriptor out(createTemporaryBeside(target, &temporary));
  if (!out.valid()) {
    return false;
  }
  // fchmod is not subject to the umask, so the mode arrives exactly.
  const bool written = copyContent(in.get(), out.get()) == CopyResult::kDone &&
                       (!mode || ::fchmod(out.get(), *mode) == 0) && ::fsync(out.get()) == 0;
  // Closed even after a failed copy; a close error also prevents the rename.
  const bool closed = out.close();
  if (!written || !closed || ::rename(temporary.c_str(), target.fullPath().c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace com::quorvex::updater::util::files
