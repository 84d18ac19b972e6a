/*
 * Converts between UTF-16 and both standard and modified UTF-8. The two decoders run the same
 * loop: readSequence takes one code point and moves the position on, and appendUtf16 writes it as
 * one or two units. The two encoders write through appendUtf8, but utf16ToUtf8 joins surrogate
 * pairs first while encodeModifiedUtf8 passes every unit on alone. Malformed input is replaced and
 * the conversion goes on.
 */
#include "appNative/modified_utf8.h"

#include <cstdint>

namespace uibridge {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Does not reject surrogates, which encodeModifiedUtf8 relies on: 0xD83D takes the three-byte
// branch and becomes ED A0 BD.
void appendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

void appendUtf16(std::u16string& out, uint32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
    return;
  }
  // U+1F600 leaves 0xF600 here; its upper bits, 0x3D, give D83D and its low ten bits, 0x200, give
  // DE00.
  code_point -= 0x10000;
  out += static_cast<char16_t>(0xD800 | (code_point >> 10));
  out += static_cast<char16_t>(0xDC00 | (code_point & 0x3FF));
}

// Reads one sequence at `pos`, advancing it; U+FFFD for a malformed one. `allow_surrogates`
// admits encoded surrogates, as modified UTF-8 has them.
uint32_t readSequence(std::string_view bytes, size_t& pos, bool allow_surrogates) {
  // The caller must ensure that `pos` is inside `bytes`; every path below advances it by at least
  // one, so the decoding loops end.
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  size_t i = 1;
  for (; i < length && pos + i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[pos + i]);
    if (!isContinuation(byte))
      break;
    value = (value << 6) | (byte & 0x3F);
  }
  // Skips only the bytes accepted so far. In E4 B8 61 the 61 is left for the next call, giving
  // U+FFFD and then "a".
  pos += i;
  if (i < length)
    return kReplacement;
  // C0 80 is how modified UTF-8 writes U+0000.
  if (length == 2 && value == 0)
    return 0;
  // The minimum catches overlong forms: C1 81 yields 0x41, below 0x80. The upper bound keeps
  // appendUtf16 within the surrogate ranges; F4 90 80 80 would be 0x110000.
  if (value < minimum || value > 0x10FFFF)
    return kReplacement;
  if (!allow_surrogates && value >= 0xD800 && value <= 0xDFFF)
    return kReplacement;
  return value;
}

}  // namespace

std::u16string decodeModifiedUtf8(std::string_view bytes) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size())
    appendUtf16(out, readSequence(bytes, pos, true));
  return out;
}

std::u16string utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size())
    appendUtf16(out, readSequence(bytes, pos, false));
  return out;
}

std::string utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low surrogate is consumed
      // here too, hence the extra increment.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
  }
  return out;
}

std::string encodeModifiedUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (char16_t unit : units) {
    // Written as two nonzero bytes, so that a reader of a zero-terminated string does not stop at
    // it.
    if (unit == 0) {
      out += "\xC0\x80";
      continue;
    }
    appendUtf8(out, unit);
  }
  return out;
}

}  // namespace uibridge
