#ifndef BASE_PLATFORM_PLATFORM_STRING_H
#define BASE_PLATFORM_PLATFORM_STRING_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace base {

class PlatformString;

// The system's string object: immutable and shared; the last reference releases it. Platform
// layers (pasteboard, files) take and give their texts as these.
using PlatformStringRef = std::shared_ptr<const PlatformString>;

// Unicode text held as UTF-16 code units, as the system's strings hold it: lengths and ranges
// count units, and a string may hold an unpaired surrogate that UTF-8 cannot express.
class PlatformString {
 public:
  enum class Encoding {
    UTF8,
    UTF16LE,  // two bytes per unit, low byte first
  };

  // A new string from bytes in |encoding|, or null when they are not text in it (ill-formed
  // UTF-8, an odd number of UTF-16 bytes).
  static PlatformStringRef createWithBytes(const void* bytes, size_t size, Encoding encoding);
  // The one constant empty string.
  static const PlatformStringRef& emptyString();

  // Length in UTF-16 units.
  size_t length() const { return units_.size(); }

  // Converts the units [start, start + count) to |encoding|, whole characters in order, stopping
  // at the first one that the encoding cannot represent (there is no substitute byte) or that no
  // longer fits into |max_size| bytes. With a null |buffer| it only measures. Returns the number
  // of units converted and sets |*used_size| (when given) to the bytes they take; 0 for a range
  // outside the string.
  size_t getBytes(size_t start,
                  size_t count,
                  Encoding encoding,
                  uint8_t* buffer,
                  size_t max_size,
                  size_t* used_size) const;

  explicit PlatformString(std::u16string units) : units_(std::move(units)) {}

 private:
  const std::u16string units_;
};

}  // namespace base

#endif  // BASE_PLATFORM_PLATFORM_STRING_H
