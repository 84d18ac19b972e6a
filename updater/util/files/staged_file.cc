/*
 * Writes new content beside a target file and renames it into place. The order is create(),
 * write() as often as needed, then commit(); the last two refuse while no file is open. A name_
 * that is not empty means that a file on the disk still has to be renamed or removed, and
 * discard() relies on that.
 */
#include "updater/util/files/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updater/native/util/files/directory.h"

namespace com::quorvex::updater::util::files {

namespace native = com::quorvex::native::util::files;

namespace {

bool fail(std::string* error, std::string message) {
  if (error) {
    *error = std::move(message);
  }
  return false;
}

std::string withReason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// The rename changes the folder, not the file, so the folder needs its own flush to survive a
// power loss. A failure here does not change the result of commit().
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

StagedFile::StagedFile(const std::string& target) : target_(target), file_("") {}

StagedFile::~StagedFile() {
  discard();
}

bool StagedFile::create(std::string* error) {
  discard();
  if (!native::platform::PathPlatform::exist(target_.fullPath()) &&
      !native::Directory(target_.parentPath()).createRecursive()) {
    return fail(error, withReason("Cannot create the folder", target_.parentPath(), errno));
  }
  // The process id separates processes and the counter separates files within one, as in
  // "update.json.tmp-321-0" and "update.json.tmp-321-1". A name already taken leads to the next
  // number.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name =
        target_.fullPath() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    native::File candidate(name);
    // The "x" makes the open fail on an existing file instead of emptying it.
    if (candidate.open("wbx")) {
      file_ = std::move(candidate);
      name_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  return fail(error, withReason("Cannot create a file beside", target_.fullPath(), errno));
}

bool StagedFile::write(std::span<const uint8_t> bytes, std::string* error) {
  if (!file_.opened()) {
    return fail(error, "Cannot write beside " + target_.fullPath() + ": no file was created");
  }
  if (!file_.platform().write(bytes)) {
    return fail(error, withReason("Cannot write", name_, errno));
  }
  return true;
}

bool StagedFile::write(std::string_view text, std::string* error) {
  return write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
               error);
}

bool StagedFile::commit(std::string* error) {
  if (!file_.opened()) {
    return fail(error, "Cannot replace " + target_.fullPath() + ": no file was created");
  }
  const bool synced = file_.platform().sync();
  // Saved at once, because close() may overwrite errno; its own error counts only when the sync
  // went well.
  int err = errno;
  const bool closed = file_.close();
  if (synced && !closed) {
    err = errno;
  }
  if (!synced || !closed) {
    // Built before discard(), which clears name_.
    const std::string reason = withReason("Cannot write", name_, err);
    discard();
    return fail(error, reason);
  }
  if (!native::File(name_).rename(target_)) {
    err = errno;
    discard();
    return fail(error, withReason("Cannot replace", target_.fullPath(), err));
  }
  // The file has left this name, so discard() must not unlink it any more.
  name_.clear();
  syncFolder(target_.parentPath());
  return true;
}

void StagedFile::discard() {
  file_.close();
  if (!name_.empty()) {
    ::unlink(name_.c_str());
    name_.clear();
  }
}

}  // namespace com::quorvex::updater::util::files
