/*
 * Converts between raw bytes and strings kept as UTF-16 code units. createWithBytes() builds a
 * shared immutable string and returns null for input it cannot convert; getBytes() writes a range
 * of units back out, whole characters at a time, and tells how many units it got through. An
 * encoding other than UTF8 is handled as UTF-16 with the low byte first.
 */
#include "base/platform/platform_string.h"

#include <cstring>
#include <limits>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "base/strings/string_util_icu.h"

namespace base {

// static
PlatformStringRef PlatformString::createWithBytes(const void* bytes,
                                                  size_t size,
                                                  Encoding encoding) {
  // Tested before the pointer, so null with size 0 gives an empty string and not a failure.
  if (size == 0)
    return std::make_shared<const PlatformString>(std::u16string());
  if (!bytes)
    return nullptr;

  if (encoding == Encoding::UTF8) {
    std::u16string units;
    if (!utf8ToUtf16(std::string_view(static_cast<const char*>(bytes), size), &units))
      return nullptr;
    return std::make_shared<const PlatformString>(std::move(units));
  }

  if (size % 2 != 0)
    return nullptr;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return std::make_shared<const PlatformString>(std::move(units));
}

// static
const PlatformStringRef& PlatformString::emptyString() {
  // Never deleted, so the reference stays valid during static destruction.
  static const PlatformStringRef* const empty =
      new PlatformStringRef(std::make_shared<const PlatformString>(std::u16string()));
  return *empty;
}

size_t PlatformString::getBytes(size_t start,
                                size_t count,
                                Encoding encoding,
                                uint8_t* buffer,
                                size_t max_size,
                                size_t* used_size) const {
  if (used_size)
    *used_size = 0;
  // Subtracting avoids an overflow in start + count. With 5 units, start 3 and count 3 are
  // rejected, as 3 > 2.
  if (start > units_.size() || count > units_.size() - start)
    return 0;

  const char16_t* units = units_.data() + start;
  const int32_t end =
      static_cast<int32_t>(std::min<size_t>(count, std::numeric_limits<int32_t>::max()));
  size_t used = 0;
  int32_t converted = 0;
  int32_t pos = 0;
  while (pos < end) {
    const int32_t char_start = pos;
    UChar32 code_point = 0;
    U16_NEXT(units, pos, end, code_point);

    uint8_t encoded[4];
    size_t encoded_size = 0;
    if (encoding == Encoding::UTF8) {
      if (U_IS_SURROGATE(code_point))
        break;  // An unpaired surrogate has no UTF-8 form.
      int32_t offset = 0;
      U8_APPEND_UNSAFE(encoded, offset, code_point);
      encoded_size = static_cast<size_t>(offset);
    } else {
      for (int32_t i = char_start; i < pos; ++i) {
        encoded[encoded_size++] = static_cast<uint8_t>(units[i] & 0xFF);
        encoded[encoded_size++] = static_cast<uint8_t>(units[i] >> 8);
      }
    }

    if (buffer) {
      // Stops before a character that does not fit. For "a€€" in UTF-8 with max_size 4, 1 + 3
      // bytes are written and 2 units returned. Without a buffer, bytes are only counted and
      // max_size is ignored.
      if (encoded_size > max_size - used)
        break;
      std::memcpy(buffer + used, encoded, encoded_size);
    }
    used += encoded_size;
    converted = pos;
  }

  if (used_size)
    *used_size = used;
  return static_cast<size_t>(converted);
}

}  // namespace base
