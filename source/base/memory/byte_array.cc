/*
 * Converts between byte vectors, strings and hexadecimal text, orders buffers and serialises
 * protobuf messages. The functions share no state and return new values. String input goes through
 * fromData and stream output through toHex, so each pair behaves alike.
 */
#include "base/memory/byte_array.h"

#include <cstring>
#include <limits>

#include <google/protobuf/message_lite.h>

namespace base {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

ByteArray fromData(const void* data, size_t size) {
  if (!data || size == 0)
    return ByteArray();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return ByteArray(bytes, bytes + size);
}

ByteArray fromStdString(std::string_view str) {
  return fromData(str.data(), str.size());
}

std::string toStdString(const ByteArray& buffer) {
  return std::string(buffer.begin(), buffer.end());
}

ByteArray fromHex(std::string_view hex) {
  ByteArray buffer(hex.size() / 2 + hex.size() % 2, 0);
  size_t next = buffer.size();  // the byte being filled is buffer[next - 1]
  bool low_nibble = true;
  for (auto it = hex.rbegin(); it != hex.rend(); ++it) {
    const int value = hexValue(*it);
    if (value < 0)
      continue;
    if (low_nibble) {
      --next;
      buffer[next] = static_cast<uint8_t>(value);
    } else {
      buffer[next] = static_cast<uint8_t>(buffer[next] | (value << 4));
    }
    low_nibble = !low_nibble;
  }
  // For "a-b c" the five characters reserve three bytes: c and b make buffer[2] BC, a makes
  // buffer[1] 0A, and the unused first byte is erased here.
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(next));
  return buffer;
}

std::string toHex(const ByteArray& buffer) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(buffer.size() * 2);
  for (uint8_t byte : buffer) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

int compare(const ByteArray& first, const ByteArray& second) {
  // Returning early keeps memcmp from receiving the null data() that an empty vector may have.
  if (first.empty() && second.empty())
    return 0;
  if (first.size() != second.size())
    return first.size() < second.size() ? -1 : 1;
  return std::memcmp(first.data(), second.data(), first.size());
}

ByteArray serialize(const google::protobuf::MessageLite& message) {
  const size_t size = message.ByteSizeLong();
  // Protobuf counts serialised bytes in an int, so larger sizes are refused before allocating.
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
    return ByteArray();
  ByteArray buffer(size, 0);
  // Relies on the sizes cached by ByteSizeLong above, so the message must not change in between.
  message.SerializeWithCachedSizesToArray(buffer.data());
  return buffer;
}

}  // namespace base

namespace std {

std::ostream& operator<<(std::ostream& out, const base::ByteArray& buffer) {
  return out << base::toHex(buffer);
}

}  // namespace std
