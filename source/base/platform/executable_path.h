#ifndef BASE_PLATFORM_EXECUTABLE_PATH_H
#define BASE_PLATFORM_EXECUTABLE_PATH_H

#include <cstdint>

namespace base {

// The system's query for the running program's full path. Writes the path and a terminating NUL
// into |buffer| of |*size| bytes and returns true; when it does not fit, sets |*size| to the
// bytes needed (when known) and returns false.
bool queryExecutablePath(char* buffer, uint32_t* size);

}  // namespace base

#endif  // BASE_PLATFORM_EXECUTABLE_PATH_H
