/*
 * Fills the buffer by repeated getrandom calls, since one call may deliver fewer bytes than asked
 * or be interrupted by a signal.
 */
#include "base/rand_util.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "base/logging.h"

namespace base {

void randBytes(void* output, size_t size) {
  uint8_t* bytes = static_cast<uint8_t*>(output);
  while (size > 0) {
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0 && errno == EINTR)
      continue;
    // Zero must fail too, or the loop would never end.
    CHECK_GT(got, 0) << "getrandom failed with errno " << errno;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
}

}  // namespace base
