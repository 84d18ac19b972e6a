#ifndef BASE_GUID_H
#define BASE_GUID_H

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// A 128-bit identifier, random version 4. Text form: 36 characters of lower-case hexadecimal
// digits in groups of 8-4-4-4-12, the first three groups from word 0 and the last two from word 1,
// each most significant digit first. In memory: word 0 then word 1, each little-endian.
class Guid {
 public:
  Guid();
  explicit Guid(const uint64_t words[2]);

  Guid(const Guid& other) = default;
  Guid& operator=(const Guid& other) = default;

  // 122 bits from the operating system's random source, plus the version-4 and variant bits.
  // The text of a new GUID grants access to a session, so it must not be guessable.
  static Guid create();

  // True when either word is zero.
  bool isNull() const;

  std::string toStdString() const;
  static std::string randomDataToGUIDString(const uint64_t words[2]);

  // 36 characters, "-" at 8, 13, 18 and 23, hexadecimal digits elsewhere (either case; only lower
  // case for the strict form). Version and variant are not checked.
  static bool isValidGuidString(std::string_view guid);
  static bool isStrictValidGuidString(std::string_view guid);

  bool operator==(const Guid& other) const;
  bool operator!=(const Guid& other) const;

 private:
  uint64_t words_[2];
};

static_assert(sizeof(Guid) == 16, "a Guid is copied as 16 bytes");

}  // namespace base

#endif  // BASE_GUID_H
