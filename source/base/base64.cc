/*
 * Encodes and decodes strings with the modp_b64 functions. The string overloads size a buffer for
 * the longest possible result, let the Impl functions fill it and cut it to the length they
 * return.
 */
#include "base/base64.h"

#include "base/modp_b64.h"

namespace base {

// static
size_t Base64::encodeImpl(char* dest, const char* src, size_t len) {
  return modp_b64_encode(dest, src, len);
}

// static
size_t Base64::decodeImpl(char* dest, const char* src, size_t len) {
  return modp_b64_decode(dest, src, len);
}

// static
std::string Base64::encode(std::string_view input) {
  if (input.empty())
    return std::string();
  std::string output(encodedLength(input.size()), '\0');
  // The buffer includes room for the NUL: one input byte gets 5 characters and is cut to 4.
  output.resize(encodeImpl(output.data(), input.data(), input.size()));
  return output;
}

// static
void Base64::encode(std::string_view input, std::string* output) {
  *output = encode(input);
}

// static
bool Base64::decode(std::string_view input, std::string* output) {
  if (input.empty())
    return false;
  // Decoding goes to a local string, so a failure can't leave partial bytes in |*output|.
  std::string decoded(decodedLength(input.size()), '\0');
  const size_t length = decodeImpl(decoded.data(), input.data(), input.size());
  if (length == MODP_B64_ERROR)
    return false;
  decoded.resize(length);
  *output = std::move(decoded);
  return true;
}

// static
std::string Base64::decode(std::string_view input) {
  std::string output;
  if (!decode(input, &output))
    return std::string();
  return output;
}

}  // namespace base
