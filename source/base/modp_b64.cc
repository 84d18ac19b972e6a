/*
 * Converts between bytes and padded Base64 text in buffers sized by the caller, using the alphabet
 * string one way and a reverse table built from it at compile time the other. Decoding strips the
 * padding first, so the short last group has its own path. It stops at the first bad group,
 * leaving the bytes of earlier groups in the destination.
 */
#include "base/modp_b64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPadding = '=';
constexpr uint8_t kInvalid = 0xFF;

// Covers all 256 byte values, so a lookup needs no range check; '=' is not in the alphabet and
// maps to kInvalid.
struct DecodeTable {
  uint8_t values[256];
  constexpr DecodeTable() : values() {
    for (uint8_t& value : values)
      value = kInvalid;
    for (uint8_t i = 0; i < 64; ++i)
      values[static_cast<uint8_t>(kAlphabet[i])] = i;
  }
};

constexpr DecodeTable kDecode;

uint8_t decodeChar(char c) {
  return kDecode.values[static_cast<uint8_t>(c)];
}

}  // namespace

extern "C" {

size_t modp_b64_encode(char* dest, const char* src, size_t len) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
  char* out = dest;
  size_t i = 0;
  // "Man" (4D 61 6E) splits into 19, 22, 5, 46, which is "TWFu".
  for (; i + 2 < len; i += 3) {
    *out++ = kAlphabet[in[i] >> 2];
    *out++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
    *out++ = kAlphabet[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)];
    *out++ = kAlphabet[in[i + 2] & 0x3F];
  }
  if (len - i == 1) {
    *out++ = kAlphabet[in[i] >> 2];
    *out++ = kAlphabet[(in[i] & 0x03) << 4];
    *out++ = kPadding;
    *out++ = kPadding;
  } else if (len - i == 2) {
    *out++ = kAlphabet[in[i] >> 2];
    *out++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
    *out++ = kAlphabet[(in[i + 1] & 0x0F) << 2];
    *out++ = kPadding;
  }
  *out = '\0';
  return static_cast<size_t>(out - dest);
}

size_t modp_b64_decode(char* dest, const char* src, size_t len) {
  if (len == 0)
    return 0;
  if (len < 4 || len % 4 != 0)
    return MODP_B64_ERROR;

  // At most two padding characters, and only at the end.
  if (src[len - 1] == kPadding) {
    // At least two characters remain after both steps. A third '=' stays in the text and fails the
    // lookup, as in "T===".
    --len;
    if (src[len - 1] == kPadding)
      --len;
  }

  uint8_t* out = reinterpret_cast<uint8_t*>(dest);
  size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    const uint8_t a = decodeChar(src[i]);
    const uint8_t b = decodeChar(src[i + 1]);
    const uint8_t c = decodeChar(src[i + 2]);
    const uint8_t d = decodeChar(src[i + 3]);
    // Valid values fit in 6 bits; kInvalid does not.
    if ((a | b | c | d) > 63)
      return MODP_B64_ERROR;
    *out++ = static_cast<uint8_t>((a << 2) | (b >> 4));
    *out++ = static_cast<uint8_t>((b << 4) | (c >> 2));
    *out++ = static_cast<uint8_t>((c << 6) | d);
  }

  const size_t rest = len - i;
  // The rest is 0, 2 or 3, since at most two of four characters were stripped.
  if (rest >= 2) {
    const uint8_t a = decodeChar(src[i]);
    const uint8_t b = decodeChar(src[i + 1]);
    if ((a | b) > 63)
      return MODP_B64_ERROR;
    *out++ = static_cast<uint8_t>((a << 2) | (b >> 4));
    if (rest == 3) {
      const uint8_t c = decodeChar(src[i + 2]);
      if (c > 63)
        return MODP_B64_ERROR;
      *out++ = static_cast<uint8_t>((b << 4) | (c >> 2));
    }
  }
  // The unused low bits of a short final group are not checked.
  return static_cast<size_t>(out - reinterpret_cast<uint8_t*>(dest));
}

}  // extern "C"
