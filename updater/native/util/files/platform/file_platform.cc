/*
 * Owns at most one stdio stream for a stored path. Opening puts a FILE* in handle_, and reading,
 * writing and seeking then share that stream's position. A null handle_ is the closed state, which
 * the operations test before touching stdio. Written bytes may wait in the stdio buffer, so a late
 * write error can first show up in the result of a sync or close.
 */
#include "updater/native/util/files/platform/file_platform.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "updater/native/util/files/platform/descriptor.h"

namespace com::quorvex::native::util::files::platform {

FilePlatform::FilePlatform(std::string path) : path_(std::move(path)) {}

FilePlatform::~FilePlatform() {
  close();
}

// The source is left with a null handle_, so its destructor does not close the stream taken here.
FilePlatform::FilePlatform(FilePlatform&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}

FilePlatform& FilePlatform::operator=(FilePlatform&& other) noexcept {
  // Without this test a self-move would close the very stream it should keep.
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool FilePlatform::open(const char* mode) {
  close();
  const std::string_view letters(mode);
  // "rb" takes this branch, while "r+" and "wb" go on to fopen. `mode` must not be null.
  if (!letters.empty() && letters.front() == 'r' && letters.find('+') == std::string_view::npos) {
    // What is read lies in the bundle or the download folder, where anyone may have put a FIFO
    // or a device: only a regular file is opened.
    const int fd = openRegularForReading(path_.c_str());
    if (fd < 0) {
      return false;
    }
    handle_ = ::fdopen(fd, mode);
    if (!handle_) {
      // ::close may overwrite errno, so the reason fdopen gave is carried across it.
      const int err = errno;
      ::close(fd);
      errno = err;
    }
    return handle_ != nullptr;
  }
  // "e" is close-on-exec; glibc and the BSD libc both take it after the standard letters.
  const std::string with_cloexec = std::string(mode) + "e";
  handle_ = ::fopen(path_.c_str(), with_cloexec.c_str());
  return handle_ != nullptr;
}

bool FilePlatform::close() {
  if (!handle_) {
    return true;
  }
  // handle_ is cleared first because the stream is gone even when fclose fails; a second close
  // then returns true.
  const int result = ::fclose(std::exchange(handle_, nullptr));
  return result == 0;
}

uint32_t FilePlatform::read(std::span<uint8_t> buffer) {
  if (!handle_ || buffer.empty()) {
    return 0;
  }
  const size_t wanted = std::min<size_t>(buffer.size(), UINT32_MAX);
  return static_cast<uint32_t>(::fread(buffer.data(), 1, wanted, handle_));
}

bool FilePlatform::write(std::span<const uint8_t> bytes) {
  if (!handle_) {
    return false;
  }
  size_t offset = 0;
  while (offset < bytes.size()) {
    // 2500 bytes go out as 1024, 1024 and 452. An empty span skips the loop and succeeds; after a
    // failure, earlier pieces may already be in the stream.
    const size_t piece = std::min(kWritePiece, bytes.size() - offset);
    if (::fwrite(bytes.data() + offset, 1, piece, handle_) != piece) {
      return false;
    }
    offset += piece;
  }
  return true;
}

bool FilePlatform::write(std::string_view text) {
  return write(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool FilePlatform::sync() {
  if (!handle_) {
    return false;
  }
  // fflush has to come first, as fsync cannot see bytes still held in the stdio buffer.
  return ::fflush(handle_) == 0 && ::fsync(::fileno(handle_)) == 0;
}

bool FilePlatform::rewind() {
  if (!handle_) {
    return false;
  }
  return ::fseeko(handle_, 0, SEEK_SET) == 0;
}

}  // namespace com::quorvex::native::util::files::platform
