#ifndef BASE_BASE64_H
#define BASE_BASE64_H

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Base64 text of strings (standard alphabet, padded, no line breaks).
class Base64 {
 public:
  // Room for the text of |n| bytes and its NUL.
  static size_t encodedLength(size_t n) { return (n + 2) / 3 * 4 + 1; }
  // Room for the bytes of |n| characters.
  static size_t decodedLength(size_t n) { return n / 4 * 3 + 2; }

  static size_t encodeImpl(char* dest, const char* src, size_t len);
  static size_t decodeImpl(char* dest, const char* src, size_t len);

  static std::string encode(std::string_view input);
  static void encode(std::string_view input, std::string* output);

  // False for empty or invalid text, with |*output| untouched.
  static bool decode(std::string_view input, std::string* output);
  // Empty for empty or invalid text.
  static std::string decode(std::string_view input);

 private:
  Base64() = delete;
};

}  // namespace base

#endif  // BASE_BASE64_H
