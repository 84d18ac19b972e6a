/*
 * Escapes a URL path byte by byte, so a multi-byte UTF-8 letter becomes several escapes and a "%"
 * already in the input is escaped again.
 */
#include "updater/util/encoding/percent.h"

#include <cstdint>

namespace com::quorvex::updater::util {

namespace {

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percentEncodePath(std::string_view path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Only a lower bound, since each escaped byte grows to three characters.
  out.reserve(path.size());
  for (const char c : path) {
    if (isUnreserved(c) || c == '/') {
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<uint8_t>(c);
    out.push_back('%');
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

}  // namespace com::quorvex::updater::util
