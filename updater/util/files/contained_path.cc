/*
 * Decides where a path really leads and whether the updater may write or delete there. A relative
 * path is first judged as text, then joined to its root; links are resolved on both sides, and the
 * results are compared component by component. The text check alone cannot see links, and the
 * comparison is meaningful only for resolved paths, so containedPath runs both in that order. The
 * check for recursive removal uses the same resolution and comparison, but asks whether the bundle
 * lies within the folder.
 */
#include "updater/util/files/contained_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <vector>

#include "updater/native/util/files/path.h"

namespace com::quorvex::updater::util::files {

namespace native = com::quorvex::native::util::files;

namespace {

// The kernel's own limit on links in one lookup.
constexpr int kMaxLinks = 40;

// Empty components are dropped: "/a//b/" gives "a" and "b", and "/" gives an empty list, which
// joined turns back into "/".
std::vector<std::string> components(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    if (end > start) {
      parts.emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  if (parts.empty()) {
    return "/";
  }
  std::string out;
  for (const std::string& part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out;
}

// readlink cuts a long target without an error, so a completely filled buffer counts as possibly
// cut and is doubled for another try. The search gives up once a buffer of 1 MiB is filled.
std::optional<std::string> readLink(const std::string& path) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      return std::nullopt;
    }
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= (size_t{1} << 20)) {
      return std::nullopt;
    }
    target.resize(target.size() * 2);
  }
}

// HOME and the account database can name different folders; both are returned so that both are
// protected.
std::vector<std::string> homeFolders() {
  std::vector<std::string> homes;
  if (const char* home = std::getenv("HOME"); home && *home) {
    homes.emplace_back(home);
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    homes.emplace_back(entry->pw_dir);
  }
  return homes;
}

}  // namespace

std::optional<std::string> unsafePathReason(std::string_view path) {
  if (path.empty()) {
    return "the path is empty";
  }
  if (path.front() == '/' || path.front() == '\\') {
    return "the path is absolute";
  }
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return "the path holds a control character";
    }
  }
  // Another spelling of a path ("a//b", "a/b/") would name an installed file that the lists
  // know under its plain spelling.
  if (path.back() == '/' || path.back() == '\\') {
    return "the path ends with a separator";
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view part = path.substr(start, end - start);
    if (part.empty()) {
      return "the path has an empty component";
    }
    if (part == "." || part == "..") {
      return "the path has a \"" + std::string(part) + "\" component";
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Works through `rest` from the front and collects resolved components in `done`. A link's target
// goes back to the front of `rest`, so links inside targets are resolved as well. With "in"
// linking to "real", "/r/in/sub" becomes "/r" done with "real", "sub" still to come, and ends as
// "/r/real/sub".
std::optional<std::string> resolveLinks(const std::string& path) {
  const std::vector<std::string> given = components(native::Path(path).fullPath());
  std::deque<std::string> rest(given.begin(), given.end());
  std::vector<std::string> done;
  int links = 0;
  bool missing = false;
  while (!rest.empty()) {
    std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == ".") {
      continue;
    }
    // `done` holds no links at this point, so dropping its last component gives the real parent.
    // At the root, ".." stays at the root.
    if (part == "..") {
      if (!done.empty()) {
        done.pop_back();
      }
      continue;
    }
    if (!missing) {
      const std::string candidate = joined(done) + (done.empty() ? "" : "/") + part;
      struct stat st {};
      if (::lstat(candidate.c_str(), &st) != 0) {
        // Nothing below a missing entry exists either; the rest is kept as text.
        missing = true;
      } else if (S_ISLNK(st.st_mode)) {
        // Counts links over the whole lookup, which also ends a cycle of links.
        if (++links > kMaxLinks) {
          return std::nullopt;
        }
        const std::optional<std::string> target = readLink(candidate);
        if (!target || target->empty()) {
          return std::nullopt;
        }
        // An absolute target starts again from the root. A relative one continues from the folder
        // that holds the link, which is what `done` names, as the link itself was not added.
        if (target->front() == '/') {
          done.clear();
        }
        const std::vector<std::string> inserted = components(*target);
        rest.insert(rest.begin(), inserted.begin(), inserted.end());
        continue;
      }
    }
    done.push_back(std::move(part));
  }
  return joined(done);
}

bool isWithin(const std::string& path, const std::string& root) {
  if (path == root) {
    return true;
  }
  // The general test below expects a "/" after the root's text, but here the root's text already
  // ends with it.
  if (root == "/") {
    return !path.empty() && path.front() == '/';
  }
  // The separator check keeps "/a/bc" from counting as inside "/a/b".
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

std::optional<std::string> containedPath(const std::string& root,
                                         std::string_view relative,
                                         bool followLast) {
  if (!isSafeRelativePath(relative)) {
    return std::nullopt;
  }
  const std::optional<std::string> resolved_root = resolveLinks(root);
  if (!resolved_root) {
    return std::nullopt;
  }
  const native::Path lexical(native::Path::join(root, relative));
  std::optional<std::string> target;
  // Without followLast only the parent is resolved and the last name is put back unresolved, so a
  // link there stays the object itself.
  if (followLast) {
    target = resolveLinks(lexical.fullPath());
  } else if (const std::optional<std::string> parent = resolveLinks(lexical.parentPath())) {
    target = native::Path::join(*parent, lexical.name());
  }
  // The root itself is refused too: the result must lie strictly below it.
  if (!target || *target == *resolved_root || !isWithin(*target, *resolved_root)) {
    return std::nullopt;
  }
  return target;
}

bool mayRemoveRecursively(const std::string& folder, const std::string& bundle) {
  // An empty text would name the working directory.
  if (folder.empty()) {
    return false;
  }
  const std::optional<std::string> target = resolveLinks(folder);
  const std::optional<std::string> app = resolveLinks(bundle);
  if (!target || !app || *target == "/") {
    return false;
  }
  for (const std::string& home : homeFolders()) {
    if (resolveLinks(home) == target) {
      return false;
    }
  }
  // The direction matters: a folder inside the bundle may go, while the bundle or a folder above
  // it may not.
  return !isWithin(*app, *target);
}

}  // namespace com::quorvex::updater::util::files
