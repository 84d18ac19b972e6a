/*
 * Reports the byte order and reverses the bytes of 16, 32 and 64-bit values, so 0x1234 becomes
 * 0x3412; including it on a big-endian target stops the build.
 */
#ifndef BASE_ENDIAN_UTIL_H
#define BASE_ENDIAN_UTIL_H

#include <bit>
#include <cstdint>

namespace base {

class EndianUtil {
 public:
  static bool isLittle() { return std::endian::native == std::endian::little; }

  static uint16_t byteSwap(uint16_t value) { return __builtin_bswap16(value); }
  static uint32_t byteSwap(uint32_t value) { return __builtin_bswap32(value); }
  static uint64_t byteSwap(uint64_t value) { return __builtin_bswap64(value); }

 private:
  EndianUtil() = delete;
};

static_assert(std::endian::native == std::endian::little, "the targets are little-endian");

}  // namespace base

#endif  // BASE_ENDIAN_UTIL_H
