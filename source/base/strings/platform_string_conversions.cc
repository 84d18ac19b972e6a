/*
 * Converts between standard strings and PlatformString by way of byte buffers. Both directions
 * meet in two helpers, one that builds a string from bytes and one that extracts them; the public
 * functions choose the encoding and, for UTF-16, split or join the units. The NSString forms
 * forward to the CFStringRef forms.
 */
#include "base/strings/platform_string_conversions.h"

#include <vector>

#include "base/logging.h"

namespace base {

namespace {

PlatformStringRef toPlatformString(const void* bytes,
                                   size_t size,
                                   PlatformString::Encoding encoding) {
  // An empty view may carry a null data pointer, so it is answered here and not passed on.
  if (size == 0)
    return PlatformString::emptyString();
  return PlatformString::createWithBytes(bytes, size, encoding);
}

// Measures, then converts into a zero-filled buffer one byte larger than measured; returns the
// measured bytes, or nothing when either pass converts nothing.
std::vector<uint8_t> platformStringBytes(const PlatformString& string,
                                         PlatformString::Encoding encoding) {
  const size_t length = string.length();
  if (length == 0)
    return {};

  size_t needed = 0;
  const size_t convertible = string.getBytes(0, length, encoding, nullptr, 0, &needed);
  // Happens when the first character has no form in the encoding, such as a leading unpaired
  // surrogate in UTF-8.
  if (convertible == 0 || needed == 0)
    return {};

  std::vector<uint8_t> buffer(needed + 1, 0);
  // The limit is needed, not the buffer's size, so the extra byte stays zero until resize drops
  // it.
  if (string.getBytes(0, length, encoding, buffer.data(), needed, nullptr) == 0)
    return {};
  buffer.resize(needed);
  return buffer;
}

}  // namespace

PlatformStringRef utf8ToCFStringRef(std::string_view text) {
  return toPlatformString(text.data(), text.size(), PlatformString::Encoding::UTF8);
}

PlatformStringRef utf16ToCFStringRef(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    // Shifting instead of copying memory fixes the order on any host: 0x4E2D is stored as 2D 4E.
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return toPlatformString(bytes.data(), bytes.size(), PlatformString::Encoding::UTF16LE);
}

PlatformStringRef utf8ToNSString(std::string_view text) {
  return utf8ToCFStringRef(text);
}

PlatformStringRef utf16ToNSString(std::u16string_view text) {
  return utf16ToCFStringRef(text);
}

std::string CFStringRefToUtf8(const PlatformStringRef& string) {
  // Null breaks the contract; where DCHECK does not stop the process, the result is empty text.
  DCHECK(string);
  if (!string)
    return std::string();
  const std::vector<uint8_t> bytes = platformStringBytes(*string, PlatformString::Encoding::UTF8);
  return std::string(bytes.begin(), bytes.end());
}

std::u16string CFStringRefToUtf16(const PlatformStringRef& string) {
  DCHECK(string);
  if (!string)
    return std::u16string();
  const std::vector<uint8_t> bytes =
      platformStringBytes(*string, PlatformString::Encoding::UTF16LE);
  std::u16string result(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < result.size(); ++i)
    result[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return result;
}

std::string NSStringToUtf8(const PlatformStringRef& string) {
  // Null is allowed here, so it must be caught before the DCHECK in CFStringRefToUtf8.
  if (!string)
    return std::string();
  return CFStringRefToUtf8(string);
}

std::u16string NSStringToUtf16(const PlatformStringRef& string) {
  if (!string)
    return std::u16string();
  return CFStringRefToUtf16(string);
}

}  // namespace base
