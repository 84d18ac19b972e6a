/*
 * Writes bytes as lower-case hexadecimal text, high four bits first.
 */
#include "updater/util/encoding/hex.h"

#include <cstdint>

namespace com::quorvex::updater::util {

std::string toLowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 would otherwise give negative indexes.
    const auto b = static_cast<uint8_t>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace com::quorvex::updater::util
