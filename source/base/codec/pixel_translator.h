#ifndef BASE_CODEC_PIXEL_TRANSLATOR_H
#define BASE_CODEC_PIXEL_TRANSLATOR_H

#include <cstdint>
#include <memory>

#include "base/desktop/pixel_format.h"

namespace base {

// Converts blocks of pixels from one RGB format to another through lookup tables built once.
// 8- and 16-bit sources scale each channel truncating, 32-bit sources rounding to nearest.
class PixelTranslator {
 public:
  virtual ~PixelTranslator() = default;

  // Null when either format has a pixel size other than 1, 2 or 4 bytes, or the source has a
  // channel whose maximum is 0.
  static std::unique_ptr<PixelTranslator> create(const PixelFormat& source_format,
                                                 const PixelFormat& target_format);

  // Converts |width| × |height| pixels; rows start |source_stride| and |target_stride| bytes
  // apart. Nothing when either dimension is 0 or negative.
  virtual void translate(const uint8_t* source,
                         int source_stride,
                         uint8_t* target,
                         int target_stride,
                         int width,
                         int height) = 0;
};

}  // namespace base

#endif  // BASE_CODEC_PIXEL_TRANSLATOR_H
