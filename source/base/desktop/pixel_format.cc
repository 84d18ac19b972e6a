/*
 * Builds the preset RGB layouts and holds the operations that change, reset and compare one. A
 * default-constructed layout is all zero, which doubles as the invalid state that clear() returns
 * to.
 */
#include "base/desktop/pixel_format.h"

namespace base {

PixelFormat::PixelFormat(uint8_t bits_per_pixel,
                         uint16_t red_max,
                         uint16_t green_max,
                         uint16_t blue_max,
                         uint8_t red_shift,
                         uint8_t green_shift,
                         uint8_t blue_shift)
    : bits_per_pixel_(bits_per_pixel),
      bytes_per_pixel_(static_cast<uint8_t>(bits_per_pixel / 8)),
      red_max_(red_max),
      green_max_(green_max),
      blue_max_(blue_max),
      red_shift_(red_shift),
      green_shift_(green_shift),
      blue_shift_(blue_shift) {}

// static
PixelFormat PixelFormat::ARGB() {
  return PixelFormat(32, 255, 255, 255, 16, 8, 0);
}

// static
PixelFormat PixelFormat::RGB565() {
  // The channels fill the word without gaps: 31 << 11, 63 << 5 and 31 together give 0xFFFF.
  return PixelFormat(16, 31, 63, 31, 11, 5, 0);
}

// static
PixelFormat PixelFormat::RGB332() {
  return PixelFormat(8, 7, 7, 3, 5, 2, 0);
}

// static
PixelFormat PixelFormat::RGB222() {
  // Six bits are used, 3 << 4 | 3 << 2 | 3 = 0x3F; the top two bits of the byte stay free.
  return PixelFormat(8, 3, 3, 3, 4, 2, 0);
}

// static
PixelFormat PixelFormat::RGB111() {
  return PixelFormat(8, 1, 1, 1, 2, 1, 0);
}

// Changes the bit and byte counts together and leaves the channel maxima and shifts alone, so a
// caller switching depth has to set those too.
void PixelFormat::setBitsPerPixel(uint8_t bits_per_pixel) {
  bits_per_pixel_ = bits_per_pixel;
  bytes_per_pixel_ = static_cast<uint8_t>(bits_per_pixel / 8);
}

void PixelFormat::set(const PixelFormat& other) {
  *this = other;
}

// A single nonzero field is enough; channel ranges and overlaps are not checked.
bool PixelFormat::isValid() const {
  return bits_per_pixel_ != 0 || red_max_ != 0 || green_max_ != 0 || blue_max_ != 0 ||
         red_shift_ != 0 || green_shift_ != 0 || blue_shift_ != 0;
}

void PixelFormat::clear() {
  *this = PixelFormat();
}

bool PixelFormat::isEqual(const PixelFormat& other) const {
  return bits_per_pixel_ == other.bits_per_pixel_ && red_max_ == other.red_max_ &&
         green_max_ == other.green_max_ && blue_max_ == other.blue_max_ &&
         red_shift_ == other.red_shift_ && green_shift_ == other.green_shift_ &&
         blue_shift_ == other.blue_shift_;
}

}  // namespace base
