/*
 * Hands out C library heap blocks, which plain free and realloc also accept.
 */
#include "base/memory/c_allocator.h"

#include <stdlib.h>

extern "C" {

void* custom_c_malloc(size_t size) {
  return malloc(size);
}

void custom_c_free(void* ptr) {
  free(ptr);
}

void* custom_c_realloc(void* ptr, size_t size) {
  return realloc(ptr, size);
}

}  // extern "C"
