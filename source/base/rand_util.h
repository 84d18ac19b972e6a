#ifndef BASE_RAND_UTIL_H
#define BASE_RAND_UTIL_H

#include <cstddef>

namespace base {

// Fills |output| with bytes from the operating system's cryptographic random source. Stops the
// process if the source cannot be read: callers use the bytes as secrets.
void randBytes(void* output, size_t size);

}  // namespace base

#endif  // BASE_RAND_UTIL_H
