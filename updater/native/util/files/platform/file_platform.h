#ifndef UPDATER_NATIVE_UTIL_FILES_PLATFORM_FILE_PLATFORM_H_
#define UPDATER_NATIVE_UTIL_FILES_PLATFORM_FILE_PLATFORM_H_

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace com::quorvex::native::util::files::platform {

// The stdio half of a native file. Every operation on a file that is not open fails harmlessly:
// reads give 0, writes and flushes give false.
class FilePlatform {
 public:
  static constexpr size_t kWritePiece = 1024;

  explicit FilePlatform(std::string path);
  ~FilePlatform();
  FilePlatform(FilePlatform&& other) noexcept;
  FilePlatform& operator=(FilePlatform&& other) noexcept;
  FilePlatform(const FilePlatform&) = delete;
  FilePlatform& operator=(const FilePlatform&) = delete;

  const std::string& path() const { return path_; }
  bool opened() const { return handle_ != nullptr; }
  FILE* handle() const { return handle_; }

  // fopen(path, mode); the new stream (or none) replaces the held one. The stream is never
  // inherited by programs the updater starts. A mode that only reads ("r", "rb", "rt") opens
  // nothing but a regular file (or a link to one), without waiting on a FIFO.
  bool open(const char* mode);
  // fclose when a stream is held; false when closing reported an error (for example a write that
  // was buffered and could not reach the disk).
  bool close();

  // Up to buffer.size() bytes at the current position; 0 at end of file, on error, or when no
  // stream is held.
  uint32_t read(std::span<uint8_t> buffer);
  // All bytes at the current position, in pieces of at most 1024 bytes; true when every byte was
  // handed to the stream.
  bool write(std::span<const uint8_t> bytes);
  bool write(std::string_view text);
  // Pushes buffered bytes to the file and the file to the disk.
  bool sync();
  bool rewind();

 private:
  std::string path_;
  FILE* handle_ = nullptr;
};

}  // namespace com::quorvex::native::util::files::platform

#endif  // UPDATER_NATIVE_UTIL_FILES_PLATFORM_FILE_PLATFORM_H_
