/*
 * Walks, creates and deletes folders on top of a directory stream held by platform_. A walk
 * consumes that stream, so open must come first; walkTree and removeRecursive open each subfolder
 * through a Directory of its own. Recursive walking follows folder links and guards against
 * cycles, whereas recursive removal does not follow them.
 */
#include "updater/native/util/files/directory.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "updater/native/util/files/file.h"

namespace com::quorvex::native::util::files {

namespace {

using platform::PathPlatform;

// Device and inode together identify a folder whatever path leads to it; an inode number alone is
// unique only within one file system.
struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

// stat follows links, so a link to a folder above yields that folder's own id, which is how a
// cycle is recognised.
bool folderId(const std::string& path, FolderId* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return false;
  }
  *id = {st.st_dev, st.st_ino};
  return true;
}

// lstat looks at the entry itself, so a link to a folder is not a directory here.
bool isRealDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void walkTree(Directory& folder,
              bool includeDirectories,
              const Directory::Callback& callback,
              const Directory::Filter& enter,
              std::vector<FolderId>& ancestors) {
  folder.walk([&](const Path& entry) {
    if (!PathPlatform::isDirectory(entry.fullPath())) {
      callback(entry);
      return;
    }
    if (enter && !enter(entry)) {
      return;
    }
    FolderId id{};
    if (!folderId(entry.fullPath(), &id)) {
      return;
    }
    // Only the folders on the current path are compared. A folder reached through two sibling
    // links is therefore walked twice.
    for (const FolderId& above : ancestors) {
      if (above == id) {
        return;
      }
    }
    Directory child(entry.fullPath());
    // Opened before the callback, so a folder that cannot be read is not reported either.
    if (!child.open()) {
      return;
    }
    if (includeDirectories) {
      callback(entry);
    }
    ancestors.push_back(id);
    walkTree(child, includeDirectories, callback, enter, ancestors);
    ancestors.pop_back();
    child.close();
  });
}

}  // namespace

Directory::Directory(std::string text)
    : AbstractFile(std::move(text)), platform_(path().fullPath()) {}

bool Directory::open() {
  return platform_.open();
}

bool Directory::close() {
  platform_.close();
  return true;
}

bool Directory::create() {
  return platform::DirectoryPlatform::makeDirectory(path().fullPath());
}

bool Directory::createRecursive() {
  std::vector<std::string> missing;
  Path current = path();
  while (!PathPlatform::exist(current.fullPath())) {
    // A trailing separator gives an empty name; it names no folder of its own.
    if (!current.name().empty()) {
      missing.push_back(current.name());
    }
    if (current.fullPath() == "/") {
      break;
    }
    current = Path(current.parentPath());
  }
  std::string made = current.fullPath();
  // Names were gathered from the deepest up, so they are used in reverse: with /a present and
  // /a/b/c wanted, the list is c, b and the calls make /a/b, then /a/b/c.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    made = Path::join(made, *it);
    if (!platform::DirectoryPlatform::makeDirectory(made)) {
      return false;
    }
  }
  return true;
}

bool Directory::remove() {
  return platform::DirectoryPlatform::removeDirectory(path().fullPath());
}

void Directory::walk(const Callback& callback) {
  while (true) {
    const std::optional<std::string> name = platform_.readEntry();
    if (!name) {
      return;
    }
    if (*name == "." || *name == "..") {
      continue;
    }
    callback(Path(Path::join(path().fullPath(), *name)));
  }
}

void Directory::walkRecursive(bool includeDirectories,
                              const Callback& callback,
                              const Filter& enter) {
  std::vector<FolderId> ancestors;
  FolderId self{};
  if (folderId(path().fullPath(), &self)) {
    ancestors.push_back(self);
  }
  walkTree(*this, includeDirectories, callback, enter, ancestors);
}

void Directory::removeRecursive() {
  if (!open()) {
    return;
  }
  // Names first, removal after: deleting entries while the stream reads them may skip some.
  std::vector<Path> entries;
  walk([&](const Path& entry) { entries.push_back(entry); });
  for (const Path& entry : entries) {
    if (isRealDirectory(entry.fullPath())) {
      Directory(entry.fullPath()).removeRecursive();
    } else {
      // A link to a folder lands here as well, so the link goes and its target stays.
      File(entry.fullPath()).remove();
    }
  }
  // Fails without notice when an entry is left, as rmdir takes only empty folders.
  remove();
  close();
}

}  // namespace com::quorvex::native::util::files
