#ifndef COMMON_PLATFORM_FILE_SYSTEM_H
#define COMMON_PLATFORM_FILE_SYSTEM_H

#include <cstdint>
#include <string>
#include <string_view>

// The file calls of the clipboard code, in the shapes it needs. Paths are UTF-8.
namespace common::platform {

// The user's temporary folder, without a trailing "/".
std::string temporaryDirectory();

// Creates the folder |path| with |mode|; false when anything exists there already (so a folder
// that someone else made is never adopted) or it cannot be made.
bool createDirectoryExclusive(const std::string& path, uint32_t mode);
// Creates the folders of |relative| below |base| with |mode|, accepting components that are
// already folders; false when a component is something else, a symbolic link included.
bool createDirectoriesBelow(const std::string& base, std::string_view relative, uint32_t mode);
// Creates an empty file with |mode|; false when anything exists at |path|, a dangling link
// included, or it cannot be made.
bool createEmptyFileExclusive(const std::string& path, uint32_t mode);
// Opens a new file for appending, as createEmptyFileExclusive() does; -1 on failure.
int openNewFileForAppend(const std::string& path, uint32_t mode);
// Writes all of |data| to |fd|.
bool appendToFile(int fd, std::string_view data);

// Whether anything (a dangling link too) is at |path|.
bool itemExists(const std::string& path);
// Removes |path| and, for a folder, everything below it; links are removed, never followed.
bool removeTree(const std::string& path);
bool moveItem(const std::string& from, const std::string& to);

// 36 upper-case characters 8-4-4-4-12 of a random version-4 UUID.
std::string uuidString();
// A uniformly random number below |bound| (which is not 0), from getrandom.
uint32_t randomUniform(uint32_t bound);

}  // namespace common::platform

#endif  // COMMON_PLATFORM_FILE_SYSTEM_H
