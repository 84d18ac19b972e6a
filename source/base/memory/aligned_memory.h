#ifndef BASE_MEMORY_ALIGNED_MEMORY_H
#define BASE_MEMORY_ALIGNED_MEMORY_H

#include <cstddef>

namespace base {

// |size| bytes at a multiple of |alignment| (a power of two, at least sizeof(void*)). Never
// returns null: failure to allocate stops the process. Free with alignedFree.
void* alignedAlloc(size_t size, size_t alignment);
void alignedFree(void* ptr);

// For std::unique_ptr of aligned memory.
struct AlignedFreeDeleter {
  void operator()(void* ptr) const { alignedFree(ptr); }
};

}  // namespace base

#endif  // BASE_MEMORY_ALIGNED_MEMORY_H
