/*
 * Copies, replaces and removes whole trees with direct system calls, treating links as items of
 * their own. Copying looks at each item with lstat and handles a link, a regular file or a folder,
 * which recurses; another kind, such as a FIFO, fails the copy and the partial result is removed.
 * Replacing swaps two names in one step and then deletes the old tree, which by then sits under
 * the other name. Across file systems the replacement is first copied beside the original, under a
 * hidden name whose process id lets a later run recognise leftovers.
 */
#include "updater/platform/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "updater/native/util/files/path.h"
#include "updater/native/util/files/platform/descriptor.h"

namespace com::quorvex::native::platform {

namespace {

using util::files::platform::copyContent;
using util::files::platform::CopyResult;
using util::files::platform::Descriptor;

// Returns false so that callers can write `return fail(...)`. This form takes the error number
// from callers that have no fresh errno, for example EEXIST after a mere check, or a value saved
// before cleanup.
bool fail(std::string* error, const std::string& what, const std::string& path, int err) {
  if (error) {
    *error = what + " " + path + ": " + std::strerror(err);
  }
  return false;
}

bool fail(std::string* error, const std::string& what, const std::string& path) {
  return fail(error, what, path, errno);
}

void keepTimes(const std::string& path, const struct stat& st) {
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool copyRegular(const std::string& from,
                 const std::string& to,
                 const struct stat& st,
                 std::string* error) {
  // O_NOFOLLOW makes this fail if a link has taken the file's place since the lstat in copyTree.
  Descriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) {
    return fail(error, "Cannot open", from);
  }
  // O_EXCL refuses a name that already exists, and 0600 keeps the copy private until its content
  // is in.
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) {
    return fail(error, "Cannot create", to);
  }
  switch (copyContent(in.get(), out.get())) {
    case CopyResult::kReadFailed:
      return fail(error, "Cannot read", from);
    case CopyResult::kWriteFailed:
      return fail(error, "Cannot write", to);
    case CopyResult::kDone:
      break;
  }
  // Unlike the mode passed to open, fchmod is not reduced by the umask. 07777 carries the set-id
  // and sticky bits along with the permissions.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) {
    return fail(error, "Cannot set the mode of", to);
  }
  // Some file systems report a failed write only at close, so its result decides whether the copy
  // succeeded.
  if (!out.close()) {
    return fail(error, "Cannot write", to);
  }
  // Times are set after the last write, which would otherwise move the modification time again.
  keepTimes(to, st);
  return true;
}

bool copyLink(const std::string& from, const std::string& to, std::string* error) {
  std::vector<char> target(4096);
  while (true) {
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0) {
      return fail(error, "Cannot read the link", from);
    }
    // readlink cuts a long target short without an error, so a result that fills the buffer may be
    // incomplete: 4096 bytes in a 4096-byte buffer leads to another try with 8192.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  const std::string text(target.begin(), target.end());
  if (::symlink(text.c_str(), to.c_str()) != 0) {
    return fail(error, "Cannot create the link", to);
  }
  return true;
}

bool copyTree(const std::string& from, const std::string& to, std::string* error) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) {
    return fail(error, "Cannot read", from);
  }
  if (S_ISLNK(st.st_mode)) {
    return copyLink(from, to, error);
  }
  if (S_ISREG(st.st_mode)) {
    return copyRegular(from, to, st, error);
  }
  if (!S_ISDIR(st.st_mode)) {
    return fail(error, "Cannot copy", from, ENOTSUP);
  }
  // Private until the content is in; the folder's own mode may forbid writing into it.
  if (::mkdir(to.c_str(), 0700) != 0) {
    return fail(error, "Cannot create the folder", to);
  }
  DIR* folder = ::opendir(from.c_str());
  if (!folder) {
    return fail(error, "Cannot open the folder", from);
  }
  // Names are collected and the folder is closed before recursing, so deep nesting does not pile
  // up open folder streams.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(folder);
  for (const std::string& name : names) {
    if (!copyTree(from + "/" + name, to + "/" + name, error)) {
      return false;
    }
  }
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) {
    return fail(error, "Cannot set the mode of", to);
  }
  // Creating entries changes a folder's modification time, so the times wait until the children
  // are in.
  keepTimes(to, st);
  return true;
}

// lstat lets a dangling link count as existing, which a check that follows links would miss.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Removes the item at `path` without following links.
void removeTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    // A copy made private or read-only must still go: give the owner every folder back.
    ::chmod(path.c_str(), 0700);
    DIR* folder = ::opendir(path.c_str());
    if (folder) {
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          names.push_back(name);
        }
      }
      ::closedir(folder);
      for (const std::string& name : names) {
        removeTree(path + "/" + name);
      }
    }
    ::rmdir(path.c_str());
    return;
  }
  ::unlink(path.c_str());
}

constexpr const char* kReplacementMark = ".wvn-replacement-";

// "Trevalin.app" with pid 4321 gives ".Trevalin.app.wvn-replacement-4321".
// removeAbandonedReplacements parses this form, so the two must change together.
std::string replacementName(const std::string& name, pid_t pid) {
  return "." + name + kReplacementMark + std::to_string(pid);
}

bool processGone(pid_t pid) {
  // Signal 0 only probes. EPERM means that the process exists under another user, so ESRCH alone
  // counts as gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A copy beside `original` that a killed replacement left (its process is gone) would stay
// forever: it goes before a new one is made.
void removeAbandonedReplacements(const util::files::Path& original) {
  DIR* folder = ::opendir(original.parentPath().c_str());
  if (!folder) {
    return;
  }
  const std::string prefix = "." + original.name() + kReplacementMark;
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    // A name equal to the bare prefix is skipped as well, so stol below gets at least one digit.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string digits = name.substr(prefix.size());
    // Nine digits give at most 999999999, which fits a 32-bit pid_t and keeps stol from throwing.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // A copy bearing our own id counts as abandoned because replaceItem calls this before it makes
    // its sibling. The test for 0 matters since kill(0, 0) would address the process group.
    if (pid > 0 && (pid == ::getpid() || processGone(pid))) {
      abandoned.push_back(name);
    }
  }
  ::closedir(folder);
  for (const std::string& name : abandoned) {
    removeTree(util::files::Path::join(original.parentPath(), name));
  }
}

bool exchange(const std::string& a, const std::string& b) {
  // RENAME_EXCHANGE needs both names to exist and leaves neither of them vacant at any moment.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

class LinuxFileManager : public FileManager {
 public:
  bool copyItem(const std::string& from, const std::string& to, std::string* error) override {
    // Checked before copying, so that the cleanup below does not delete an item that was there
    // before the call.
    if (exists(to)) {
      return fail(error, "Cannot copy to", to, EEXIST);
    }
    if (copyTree(from, to, error)) {
      return true;
    }
    removeItem(to);
    return false;
  }

  bool replaceItem(const std::string& original,
                   const std::string& replacement,
                   std::string* error) override {
    const util::files::Path target(original);
    removeAbandonedReplacements(target);
    if (exchange(replacement, original)) {
      // After the exchange this name holds the old item.
      removeItem(replacement);
      return true;
    }
    // EXDEV means that the paths lie on different file systems. Any other error, such as ENOENT
    // for a missing replacement, ends here with the original in place.
    if (errno != EXDEV) {
      return fail(error, "Cannot exchange " + replacement + " with", original);
    }
    // A replacement on another file system comes over as a copy beside the original first.
    const std::string sibling =
        util::files::Path::join(target.parentPath(), replacementName(target.name(), ::getpid()));
    if (!copyItem(replacement, sibling, error)) {
      return false;
    }
    if (!exchange(sibling, original)) {
      // The cleanup makes system calls that may change errno, so the reason is saved first.
      const int err = errno;
      removeItem(sibling);
      return fail(error, "Cannot exchange " + sibling + " with", original, err);
    }
    // The sibling's name now holds the old item, while `replacement` is still the source of the
    // copy; both have to go.
    removeItem(sibling);
    removeItem(replacement);
    return true;
  }

  bool removeItem(const std::string& path) override {
    removeTree(path);
    return !exists(path);
  }
};

}  // namespace

std::unique_ptr<FileManager> FileManager::create() {
  return std::make_unique<LinuxFileManager>();
}

}  // namespace com::quorvex::native::platform
