#ifndef BASE_FILES_FILE_UTIL_H
#define BASE_FILES_FILE_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/memory/byte_array.h"

namespace base {

// Blocking whole-file and ranged file access on the calling thread. Each returns whether it
// succeeded and never throws.

// Creates or truncates the file and writes the bytes.
bool writeFile(const std::filesystem::path& path, const void* data, size_t size);
bool writeFile(const std::filesystem::path& path, const ByteArray& data);
bool writeFile(const std::filesystem::path& path, std::string_view data);

// Writes every byte to an open descriptor; an interrupted write counts as a failure.
bool writeFileDescriptor(int fd, std::span<const std::byte> data);
bool writeFileDescriptor(int fd, std::string_view data);

// The whole file. After a short read |*out| keeps the file's length with what arrived at its
// start, and the result is false.
bool readFile(const std::filesystem::path& path, ByteArray* out);
bool readFile(const std::filesystem::path& path, std::string* out);

// Up to |size| bytes from |offset|; reading at or past the end gives true and fewer (or no) bytes.
bool readFileRange(std::string_view path, std::string* out, uint64_t offset, uint32_t size);

// Everything from an open stream, from its start whatever its position.
bool readStream(FILE* file, std::string* out);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H
