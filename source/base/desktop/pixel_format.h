#ifndef BASE_DESKTOP_PIXEL_FORMAT_H
#define BASE_DESKTOP_PIXEL_FORMAT_H

#include <cstdint>

namespace base {

// An RGB pixel layout: the bits of a pixel and, per channel, its largest value and the position of
// its lowest bit. Bytes per pixel always follow from the bits.
class PixelFormat {
 public:
  PixelFormat() = default;
  PixelFormat(uint8_t bits_per_pixel,
              uint16_t red_max,
              uint16_t green_max,
              uint16_t blue_max,
              uint8_t red_shift,
              uint8_t green_shift,
              uint8_t blue_shift);
  PixelFormat(const PixelFormat& other) = default;
  PixelFormat& operator=(const PixelFormat& other) = default;

  // Red in bits 16-23, green in 8-15, blue in 0-7 of a 32-bit word.
  static PixelFormat ARGB();
  static PixelFormat RGB565();
  static PixelFormat RGB332();
  static PixelFormat RGB222();
  static PixelFormat RGB111();

  uint8_t bitsPerPixel() const { return bits_per_pixel_; }
  void setBitsPerPixel(uint8_t bits_per_pixel);
  uint8_t bytesPerPixel() const { return bytes_per_pixel_; }

  uint16_t redMax() const { return red_max_; }
  void setRedMax(uint16_t value) { red_max_ = value; }
  uint16_t greenMax() const { return green_max_; }
  void setGreenMax(uint16_t value) { green_max_ = value; }
  uint16_t blueMax() const { return blue_max_; }
  void setBlueMax(uint16_t value) { blue_max_ = value; }

  uint8_t redShift() const { return red_shift_; }
  void setRedShift(uint8_t value) { red_shift_ = value; }
  uint8_t greenShift() const { return green_shift_; }
  void setGreenShift(uint8_t value) { green_shift_ = value; }
  uint8_t blueShift() const { return blue_shift_; }
  void setBlueShift(uint8_t value) { blue_shift_ = value; }

  void set(const PixelFormat& other);
  // Any field other than the byte count is set.
  bool isValid() const;
  void clear();
  // Every field but the byte count, which follows from the bits anyway.
  bool isEqual(const PixelFormat& other) const;

  friend bool operator==(const PixelFormat& first, const PixelFormat& second) {
    return first.isEqual(second);
  }

 private:
  uint8_t bits_per_pixel_ = 0;
  uint8_t bytes_per_pixel_ = 0;
  uint16_t red_max_ = 0;
  uint16_t green_max_ = 0;
  uint16_t blue_max_ = 0;
  uint8_t red_shift_ = 0;
  uint8_t green_shift_ = 0;
  uint8_t blue_shift_ = 0;
};

}  // namespace base

#endif  // BASE_DESKTOP_PIXEL_FORMAT_H
