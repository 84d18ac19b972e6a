/*
 * Converts between bytes and padded Base64 text. One alphabet string drives both directions: the
 * encoder indexes it, and the decoder uses a reverse table built from it at compile time. Both
 * gather a group of three bytes or four characters in a 32-bit integer and handle a short last
 * group separately. The decoder settles length and padding before it reads any character, and its
 * rejections pass through one helper that fills the optional error text.
 */
#include "updater/util/encoding/base64.h"

#include <array>
#include <cstdint>

namespace com::quorvex::updater::util {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeReverse() {
  std::array<int8_t, 256> table{};
  // -1 marks bytes outside the alphabet. "=" is among them, so padding in the middle of a text is
  // refused as an illegal character.
  for (auto& v : table) {
    v = -1;
  }
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

constexpr std::array<int8_t, 256> kReverse = makeReverse();

std::optional<std::string> fail(std::string* error, std::string message) {
  if (error) {
    *error = std::move(message);
  }
  return std::nullopt;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const uint32_t v =
        (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text, std::string* error) {
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const std::string_view body = text.substr(0, text.size() - padding);
  if (padding > 2 || (padding > 0 && (body.size() + padding) % 4 != 0)) {
    return fail(error, "Input byte array has incorrect ending byte");
  }
  // A lone last character carries 6 bits, too few for a byte.
  if (body.size() % 4 == 1) {
    return fail(error, "Last unit does not have enough valid bits");
  }
  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const int8_t v = kReverse[static_cast<uint8_t>(body[i])];
    if (v < 0) {
      return fail(error, "Illegal base64 character at position " + std::to_string(i));
    }
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) {
    // Two characters hold 12 bits, of which 8 are data. "Zh" leaves 0001 in the low four bits and
    // is refused, so "f" has no second spelling beside "Zg".
    if (bits & 0x0F) {
      return fail(error, "Last unit has non-zero padding bits");
    }
    out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  } else if (count == 3) {
    // Three characters hold 18 bits: 16 of data and two that must be zero.
    if (bits & 0x03) {
      return fail(error, "Last unit has non-zero padding bits");
    }
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  }
  return out;
}

}  // namespace com::quorvex::updater::util
