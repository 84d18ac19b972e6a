#ifndef BASE_MEMORY_C_ALLOCATOR_H
#define BASE_MEMORY_C_ALLOCATOR_H

#include <stddef.h>

#include "base/base_export.h"

// Allocation functions under plain names for foreign callers; they forward to the C library's
// malloc, free and realloc unchanged.
extern "C" {
BASE_EXPORT void* custom_c_malloc(size_t size);
BASE_EXPORT void custom_c_free(void* ptr);
BASE_EXPORT void* custom_c_realloc(void* ptr, size_t size);
}

#endif  // BASE_MEMORY_C_ALLOCATOR_H
