#ifndef BASE_MEMORY_BYTE_ARRAY_H
#define BASE_MEMORY_BYTE_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace base {

// The byte buffer of the whole library.
using ByteArray = std::vector<uint8_t>;

ByteArray fromData(const void* data, size_t size);
ByteArray fromStdString(std::string_view str);
std::string toStdString(const ByteArray& buffer);

// Hexadecimal digits to bytes, read from the end; characters that are not digits are skipped and
// an odd digit count leaves the first byte with only its low nibble ("abc" gives 0A BC).
ByteArray fromHex(std::string_view hex);
// Two upper-case digits per byte, no separators.
std::string toHex(const ByteArray& buffer);

// By length first (the shorter is -1), then by unsigned bytes (negative, 0 or positive).
int compare(const ByteArray& first, const ByteArray& second);

// The message in the Protocol Buffers wire format; empty for an empty message or one too large
// to serialise.
ByteArray serialize(const google::protobuf::MessageLite& message);

}  // namespace base

namespace std {
// Writes the toHex text. Declared in std so that every namespace finds it for byte vectors.
std::ostream& operator<<(std::ostream& out, const base::ByteArray& buffer);
}  // namespace std

#endif  // BASE_MEMORY_BYTE_ARRAY_H
