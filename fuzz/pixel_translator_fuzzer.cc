// Translators created from two pixel formats as the wire describes them (bits per pixel, channel
// maxima and shifts of any value), then run over a block of input pixels with strides and
// dimensions from the input. Creation must refuse what it cannot convert; a translator must
// read and write only inside the block.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/codec/pixel_translator.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"

namespace {

base::PixelFormat takeFormat(fuzz::RecordReader* reader) {
  const uint8_t bits = reader->takeByte();
  const uint16_t red_max = reader->takeU16();
  const uint16_t green_max = reader->takeU16();
  const uint16_t blue_max = reader->takeU16();
  const uint8_t red_shift = reader->takeByte();
  const uint8_t green_shift = reader->takeByte();
  const uint8_t blue_shift = reader->takeByte();
  return base::PixelFormat(bits, red_max, green_max, blue_max, red_shift, green_shift, blue_shift);
}

bool isSupportedSize(int bytes_per_pixel) {
  return bytes_per_pixel == 1 || bytes_per_pixel == 2 || bytes_per_pixel == 4;
}

uint32_t targetPixel(const uint8_t* at, int bytes_per_pixel) {
  uint32_t value = 0;
  std::memcpy(&value, at, static_cast<size_t>(bytes_per_pixel));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  const uint8_t choice = reader.takeByte();
  const base::PixelFormat source_format = takeFormat(&reader);
  // The decoder always converts into ARGB; other targets only exist with the same rules.
  const base::PixelFormat target_format =
      (choice & 1) ? takeFormat(&reader) : base::PixelFormat::ARGB();

  std::unique_ptr<base::PixelTranslator> translator =
      base::PixelTranslator::create(source_format, target_format);
  const bool convertible = isSupportedSize(source_format.bytesPerPixel()) &&
                           isSupportedSize(target_format.bytesPerPixel()) &&
                           source_format.redMax() != 0 && source_format.greenMax() != 0 &&
                           source_format.blueMax() != 0;
  FUZZ_CHECK((translator != nullptr) == convertible);
  if (!translator)
    return 0;

  // Dimensions of -8 .. 39 (a row of 17 or more crosses a block boundary) and strides with up
  // to 15 bytes between rows.
  const int width = static_cast<int>(reader.takeByte() % 48) - 8;
  const int height = static_cast<int>(reader.takeByte() % 24) - 8;
  const int source_bytes = source_format.bytesPerPixel();
  const int target_bytes = target_format.bytesPerPixel();
  const int columns = std::max(width, 0);
  const int rows = std::max(height, 0);
  const int source_stride = columns * source_bytes + reader.takeByte() % 16;
  const int target_stride = columns * target_bytes + reader.takeByte() % 16;

  // Buffers of exactly the block, so that any access outside it is caught.
  std::string pixels = reader.takeRest();
  std::vector<uint8_t> source(static_cast<size_t>(source_stride) * rows);
  for (size_t i = 0; i < source.size() && !pixels.empty(); ++i)
    source[i] = static_cast<uint8_t>(pixels[i % pixels.size()]);
  constexpr uint8_t kUntouched = 0xA5;
  std::vector<uint8_t> target(static_cast<size_t>(target_stride) * rows, kUntouched);

  translator->translate(source.empty() ? nullptr : source.data(), source_stride,
                        target.empty() ? nullptr : target.data(), target_stride, width, height);

  const bool argb_target = target_format == base::PixelFormat::ARGB();
  const bool argb_source = source_format == base::PixelFormat::ARGB();
  for (int y = 0; y < rows; ++y) {
    const uint8_t* out = target.data() + static_cast<size_t>(y) * target_stride;
    const uint8_t* in = source.data() + static_cast<size_t>(y) * source_stride;
    for (int x = 0; x < columns; ++x) {
      const uint32_t value = targetPixel(out + x * target_bytes, target_bytes);
      if (argb_target)
        FUZZ_CHECK((value & 0xFF000000u) == 0xFF000000u);
      if (argb_target && argb_source)
        FUZZ_CHECK(value == (targetPixel(in + x * 4, 4) | 0xFF000000u));
    }
    // The bytes between rows are not the block's.
    for (int i = columns * target_bytes; i < target_stride; ++i)
      FUZZ_CHECK(out[i] == kUntouched);
  }
  return 0;
}
