/*
 * Wraps posix_memalign, whose blocks plain free releases, and turns its error code into a failed
 * CHECK.
 */
#include "base/memory/aligned_memory.h"

#include <stdlib.h>

#include "base/logging.h"

namespace base {

void* alignedAlloc(size_t size, size_t alignment) {
  void* ptr = nullptr;
  if (posix_memalign(&ptr, alignment, size) != 0)
    ptr = nullptr;
  CHECK(ptr);
  return ptr;
}

void alignedFree(void* ptr) {
  free(ptr);
}

}  // namespace base
