#ifndef BASE_MODP_B64_H
#define BASE_MODP_B64_H

#include <stddef.h>

#include "base/base_export.h"

// The Base64 codec (standard alphabet, "=" padding, no line breaks) on caller buffers, exported
// under plain names for foreign callers.
extern "C" {

// Writes the text of |len| bytes and a NUL into |dest|, which holds Base64::encodedLength(len)
// bytes; returns the characters written without the NUL.
BASE_EXPORT size_t modp_b64_encode(char* dest, const char* src, size_t len);

// Decodes |len| characters into |dest|, which holds Base64::decodedLength(len) bytes; returns the
// bytes written, or (size_t)-1 when the text is not Base64. Empty text gives 0.
BASE_EXPORT size_t modp_b64_decode(char* dest, const char* src, size_t len);

}  // extern "C"

#define MODP_B64_ERROR ((size_t)-1)

#endif  // BASE_MODP_B64_H
