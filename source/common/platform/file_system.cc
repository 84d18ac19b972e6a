/*
 * Wraps POSIX calls for creating, appending to, moving and removing files, and draws random
 * numbers and identifiers from the kernel. The file and folder functions report failure through
 * their return value, whereas a failure of the random source ends the process. Both file creators
 * share one exclusive open, so neither touches an item that already exists.
 */
#include "common/platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace common::platform {

namespace {

void randomBytes(void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    // getrandom() may be interrupted or return fewer bytes than asked for, so the loop goes on
    // from where it stopped.
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      std::abort();
    }
    bytes += got;
    size -= static_cast<size_t>(got);
  }
}

}  // namespace

std::string temporaryDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string path = tmpdir && *tmpdir ? tmpdir : "/tmp";
  // Trailing slashes go so that callers can append "/name"; a lone "/" is kept.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

bool createDirectoryExclusive(const std::string& path, uint32_t mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0)
    return false;
  // The umask may have taken bits away; the mode asked for is the one wanted.
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

// Makes one level per turn: "a/b" gives base/a, then base/a/b. Empty components, as in "a//b", are
// skipped. The base itself is not created and must exist.
bool createDirectoriesBelow(const std::string& base, std::string_view relative, uint32_t mode) {
  std::string path = base;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t end = relative.find('/', pos);
    if (end == std::string_view::npos)
      end = relative.size();
    if (end > pos) {
      path += '/';
      path.append(relative.substr(pos, end - pos));
      if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        struct stat status;
        // An existing level is accepted only if it is a real directory. lstat() does not follow
        // links, so a link to a directory is refused.
        if (errno != EEXIST || ::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
          return false;
      }
    }
    pos = end + 1;
  }
  return true;
}

// O_EXCL makes the check for an existing item and the creation one step, and it fails on a
// symbolic link even if the link dangles. The caller owns the returned descriptor and must close
// it.
int openNewFileForAppend(const std::string& path, uint32_t mode) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
             static_cast<mode_t>(mode));
  if (fd >= 0)
    ::fchmod(fd, static_cast<mode_t>(mode));
  return fd;
}

bool createEmptyFileExclusive(const std::string& path, uint32_t mode) {
  const int fd = openNewFileForAppend(path, mode);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

bool appendToFile(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // write() may take only part of the data; the rest goes out on the next turn.
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// lstat() looks at the link itself, so a dangling link counts as existing.
bool itemExists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// A path that does not exist is no error, so the result is then true.
bool removeTree(const std::string& path) {
  std::error_code error;
  // remove_all removes symbolic links themselves and does not follow them.
  std::filesystem::remove_all(path, error);
  return !error;
}

// rename() replaces an existing file at the target and fails across file systems.
bool moveItem(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string uuidString() {
  uint8_t bytes[16];
  randomBytes(bytes, sizeof(bytes));
  // Sets the version digit to 4 and the two variant bits to binary 10, as a random UUID requires:
  // 0xAB becomes 0x4B here, and 0xFF becomes 0xBF below.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof(text),
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

uint32_t randomUniform(uint32_t bound) {
  if (bound < 2)
    return 0;
  // Rejects the values that would make the low numbers likelier.
  const uint32_t limit = static_cast<uint32_t>(-bound) % bound;
  for (;;) {
    uint32_t value;
    randomBytes(&value, sizeof(value));
    if (value >= limit)
      return value % bound;
  }
}

}  // namespace common::platform
