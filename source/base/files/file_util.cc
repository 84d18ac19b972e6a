/*
 * Reads and writes whole files, byte ranges, open descriptors and C streams, and reports the
 * outcome as a bool. The path-based writers end in one shared routine, as do the two whole-file
 * readers. Readers that take a path turn folders away before opening, then seek to the end to
 * learn the length before they allocate. The stream reader cannot count on a length, so it grows
 * its buffer as data arrives.
 */
#include "base/files/file_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>

namespace base {

namespace {

// Size of the first read when fstat gives no usable length, as for a pipe.
constexpr size_t kDefaultFirstRead = 4096;
// Size of each read after the first.
constexpr size_t kReadChunk = 65536;

// A folder opens like a file for reading here but gives no content; it is not a file.
bool isDirectory(const std::filesystem::path& path) {
  // The error_code overload reports errors without throwing. A path that cannot be examined counts
  // as no folder, and the open that follows decides.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Serves ByteArray and std::string alike through clear, resize and data. The output is first
// touched at clear(), so a failure before that leaves the caller's content in place.
template <typename Buffer>
bool readFileT(const std::filesystem::path& path, Buffer* out) {
  if (!out || isDirectory(path))
    return false;
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open())
    return false;

  file.seekg(0, std::ios::end);
  // The position at the end is the length. tellg gives -1 on failure, which has to be caught
  // before the cast to size_t.
  const std::streamoff length = file.tellg();
  if (!file || length < 0)
    return false;
  file.seekg(0, std::ios::beg);
  if (!file)
    return false;

  try {
    out->clear();
    out->resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  if (length == 0)
    return true;

  // Meeting the end before length bytes sets failbit as well as eofbit, so a file that shrank
  // after the seek gives false.
  file.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(length));
  return !file.fail();
}

}  // namespace

bool writeFile(const std::filesystem::path& path, const void* data, size_t size) {
  if (size > 0 && !data)
    return false;
  // streamsize is signed, so a larger size would not survive the cast below.
  if (size > static_cast<size_t>(std::numeric_limits<std::streamsize>::max()))
    return false;
  // The file is opened for size 0 as well, so an empty write still creates or truncates it.
  std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file.is_open())
    return false;
  file.seekp(0);
  if (size > 0)
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return !file.fail();
}

bool writeFile(const std::filesystem::path& path, const ByteArray& data) {
  return writeFile(path, data.data(), data.size());
}

bool writeFile(const std::filesystem::path& path, std::string_view data) {
  return writeFile(path, data.data(), data.size());
}

bool writeFileDescriptor(int fd, std::span<const std::byte> data) {
  size_t written = 0;
  // One call may take only part of the data. If the first of 10 bytes' writes returns 4, the next
  // call gets the 6 bytes from offset 4. Empty data makes no call, so the descriptor is not even
  // looked at.
  while (written < data.size()) {
    const ssize_t result = ::write(fd, data.data() + written, data.size() - written);
    if (result < 0)
      return false;
    written += static_cast<size_t>(result);
  }
  return true;
}

bool writeFileDescriptor(int fd, std::string_view data) {
  return writeFileDescriptor(fd, std::as_bytes(std::span(data.data(), data.size())));
}

bool readFile(const std::filesystem::path& path, ByteArray* out) {
  return readFileT(path, out);
}

bool readFile(const std::filesystem::path& path, std::string* out) {
  return readFileT(path, out);
}

bool readFileRange(std::string_view path, std::string* out, uint64_t offset, uint32_t size) {
  if (!out || path.empty() || size == 0)
    return false;
  if (offset > static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max()))
    return false;
  const std::filesystem::path file_path(path);
  if (isDirectory(file_path))
    return false;

  std::ifstream file(file_path, std::ios::in | std::ios::binary);
  if (!file.is_open())
    return false;

  // Never allocate more than the file can give: |size| may come from a peer.
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  if (!file || length < 0)
    return false;
  // An offset at or past the end gives 0 instead of wrapping around. In a 10-byte file, offset 8
  // leaves 2 bytes, so a size of 100 is cut to 2.
  const uint64_t available =
      offset < static_cast<uint64_t>(length) ? static_cast<uint64_t>(length) - offset : 0;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, available));

  file.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  if (!file)
    return false;

  out->resize(wanted);
  file.read(out->data(), static_cast<std::streamsize>(wanted));
  // If the file shrank in the meantime, fewer bytes arrive; the output is trimmed to them and only
  // badbit counts as a failure.
  out->resize(static_cast<size_t>(file.gcount()));
  return !file.bad();
}

bool readStream(FILE* file, std::string* out) {
  if (!file)
    return false;
  if (out)
    out->clear();

  // Only an interrupted seek is repeated. A pipe cannot seek and fails with another errno; it is
  // then read from where it stands.
  while (std::fseek(file, 0, SEEK_SET) != 0 && errno == EINTR) {
  }
  // Flags left from earlier use would otherwise be taken by feof and ferror below for the outcome
  // of this read.
  std::clearerr(file);

  size_t chunk = kDefaultFirstRead;
  struct stat info = {};
  if (::fstat(::fileno(file), &info) == 0 && info.st_size >= 1 &&
      static_cast<uint64_t>(info.st_size) < std::numeric_limits<size_t>::max()) {
    // The extra byte lets the first fread run into the end and set the end-of-file flag: a
    // 100-byte file is asked for 101 bytes and needs one pass.
    chunk = static_cast<size_t>(info.st_size) + 1;
  }

  std::string content;
  try {
    for (;;) {
      const size_t old_size = content.size();
      content.resize(old_size + chunk);
      const size_t got = std::fread(content.data() + old_size, 1, chunk, file);
      content.resize(old_size + got);
      if (got == 0 || std::feof(file))
        break;
      chunk = kReadChunk;
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }

  // A count of 0 ends the loop at the end of the data and on an error alike; ferror tells them
  // apart. Either way the output receives what was read.
  const bool ok = !std::ferror(file);
  if (out)
    *out = std::move(content);
  return ok;
}

}  // namespace base
