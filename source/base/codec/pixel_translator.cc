/*
 * Converts pixels between RGB formats by table lookup, with the channel arithmetic done once at
 * construction. create() turns down unusable formats, then picks a template instance by target and
 * source pixel size: 8- and 16-bit sources get one table of finished pixels, 32-bit sources one
 * table per channel whose entries are OR-ed together. Both kinds pass a small lookup lambda to
 * translateBlock(), which walks the rows and does the loads and stores. The tables do not change
 * after construction, so one translator can serve many translate() calls on different buffers.
 */
#include "base/codec/pixel_translator.h"

#include <cstring>
#include <vector>

namespace base {

namespace {

// Alpha of 0xFF in bits 24 to 31; store() cuts it off when the target pixel has 8 or 16 bits.
constexpr uint32_t kOpaque = 0xFF000000;

// Rows are converted in blocks of this many pixels, the rest one by one.
constexpr int kBlockSize = 16;

// Pixel values are native little-endian words at any byte position.
template <typename T>
T load(const uint8_t* at) {
  // Going through memcpy permits any alignment; dereferencing a cast pointer would be undefined at
  // an odd address.
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <typename T>
void store(uint8_t* at, uint32_t value) {
  // The cast keeps the low bytes: 0xFF0000FF becomes 0xFF in an 8-bit target, so tables of
  // uint32_t serve every target width.
  const T narrowed = static_cast<T>(value);
  std::memcpy(at, &narrowed, sizeof(T));
}

uint32_t shiftOf(uint8_t shift) {
  // Shifting a 32-bit value by 32 or more is undefined in C++, so the count is reduced first.
  return shift % 32u;
}

// Applies |convert| to every pixel of the block.
template <typename SourceT, typename TargetT, typename Convert>
void translateBlock(const uint8_t* source,
                    int source_stride,
                    uint8_t* target,
                    int target_stride,
                    int width,
                    int height,
                    Convert convert) {
  if (width <= 0 || height <= 0)
    return;
  // A width of 33 gives two blocks and a rest of 1.
  const int blocks = width / kBlockSize;
  const int rest = width % kBlockSize;
  for (int y = 0; y < height; ++y) {
    // Each row is addressed from the start of the buffer, so padding between rows is skipped; the
    // 64-bit product keeps a large y times stride from overflowing int.
    const uint8_t* in = source + int64_t{y} * source_stride;
    uint8_t* out = target + int64_t{y} * target_stride;
    for (int block = 0; block < blocks; ++block) {
      for (int i = 0; i < kBlockSize; ++i)
        store<TargetT>(out + i * sizeof(TargetT), convert(load<SourceT>(in + i * sizeof(SourceT))));
      in += kBlockSize * sizeof(SourceT);
      out += kBlockSize * sizeof(TargetT);
    }
    // Both pointers already stand past the last full block, so the rest counts from 0 again.
    for (int i = 0; i < rest; ++i)
      store<TargetT>(out + i * sizeof(TargetT), convert(load<SourceT>(in + i * sizeof(SourceT))));
  }
}

// One table entry per possible source value.
template <typename SourceT, typename TargetT>
class PixelTranslatorFrom8_16bppT final : public PixelTranslator {
 public:
  // The table has 256 or 65536 entries, one for each bit pattern of SourceT, so translate() can
  // index it with a raw pixel and needs no range check.
  PixelTranslatorFrom8_16bppT(const PixelFormat& source_format, const PixelFormat& target_format)
      : source_format_(source_format),
        target_format_(target_format),
        table_(size_t{1} << (8 * sizeof(SourceT))) {
    const uint32_t red_max = source_format.redMax();
    const uint32_t green_max = source_format.greenMax();
    const uint32_t blue_max = source_format.blueMax();
    // The counter is wider than SourceT: a uint16_t would wrap to 0 before reaching 65536 and the
    // loop would not end.
    for (uint32_t value = 0; value < table_.size(); ++value) {
      // The mask drops the bits of other channels. Multiplying before dividing keeps the
      // precision: green 2 of 63 becomes 2 × 255 / 63 = 8, while dividing first would give 0.
      const uint32_t red = ((value >> shiftOf(source_format.redShift())) & red_max) *
                           target_format.redMax() / red_max;
      const uint32_t green = ((value >> shiftOf(source_format.greenShift())) & green_max) *
                             target_format.greenMax() / green_max;
      const uint32_t blue = ((value >> shiftOf(source_format.blueShift())) & blue_max) *
                            target_format.blueMax() / blue_max;
      table_[value] = (red << shiftOf(target_format.redShift())) |
                      (green << shiftOf(target_format.greenShift())) |
                      (blue << shiftOf(target_format.blueShift())) | kOpaque;
    }
  }

  void translate(const uint8_t* source,
                 int source_stride,
                 uint8_t* target,
                 int target_stride,
                 int width,
                 int height) override {
    const uint32_t* table = table_.data();
    translateBlock<SourceT, TargetT>(source, source_stride, target, target_stride, width, height,
                                     [table](SourceT value) { return table[value]; });
  }

 private:
  [[maybe_unused]] const PixelFormat source_format_;
  [[maybe_unused]] const PixelFormat target_format_;
  std::vector<uint32_t> table_;
};

// One table per channel, indexed by the channel's value.
template <typename SourceT, typename TargetT>
class PixelTranslatorT final : public PixelTranslator {
 public:
  // Each table holds its channel already scaled and moved to its target position, so translate()
  // is left with the source shifts, three lookups and an OR.
  PixelTranslatorT(const PixelFormat& source_format, const PixelFormat& target_format)
      : source_format_(source_format),
        target_format_(target_format),
        red_table_(
            channelTable(source_format.redMax(), target_format.redMax(), target_format.redShift())),
        green_table_(channelTable(source_format.greenMax(),
                                  target_format.greenMax(),
                                  target_format.greenShift())),
        blue_table_(channelTable(source_format.blueMax(),
                                 target_format.blueMax(),
                                 target_format.blueShift())) {}

  void translate(const uint8_t* source,
                 int source_stride,
                 uint8_t* target,
                 int target_stride,
                 int width,
                 int height) override {
    const uint32_t* red = red_table_.data();
    const uint32_t* green = green_table_.data();
    const uint32_t* blue = blue_table_.data();
    const uint32_t red_shift = shiftOf(source_format_.redShift());
    const uint32_t green_shift = shiftOf(source_format_.greenShift());
    const uint32_t blue_shift = shiftOf(source_format_.blueShift());
    // The maxima double as masks, which also bounds each index: a masked value cannot exceed the
    // maximum, and the table has one entry more than that.
    const uint32_t red_max = source_format_.redMax();
    const uint32_t green_max = source_format_.greenMax();
    const uint32_t blue_max = source_format_.blueMax();
    // Only a full 32-bit target has room for the opaque alpha byte.
    const uint32_t alpha = sizeof(TargetT) == 4 ? kOpaque : 0;
    translateBlock<SourceT, TargetT>(
        source, source_stride, target, target_stride, width, height, [=](SourceT value) {
          return red[(value >> red_shift) & red_max] | green[(value >> green_shift) & green_max] |
                 blue[(value >> blue_shift) & blue_max] | alpha;
        });
  }

 private:
  static std::vector<uint32_t> channelTable(uint32_t source_max,
                                            uint32_t target_max,
                                            uint8_t target_shift) {
    std::vector<uint32_t> table(source_max + 1);
    for (uint32_t k = 0; k <= source_max; ++k) {
      // Adding half the divisor rounds to nearest: 3 of 1023 scaled to 255 is (765 + 511) / 1023 =
      // 1, where plain division gives 0. The source maximum still maps exactly to the target
      // maximum, as the added half is less than one divisor.
      const uint64_t scaled = (uint64_t{k} * target_max + source_max / 2) / source_max;
      table[k] = static_cast<uint32_t>(scaled) << shiftOf(target_shift);
    }
    return table;
  }

  const PixelFormat source_format_;
  [[maybe_unused]] const PixelFormat target_format_;
  std::vector<uint32_t> red_table_;
  std::vector<uint32_t> green_table_;
  std::vector<uint32_t> blue_table_;
};

template <typename TargetT>
std::unique_ptr<PixelTranslator> createForTarget(const PixelFormat& source_format,
                                                 const PixelFormat& target_format) {
  // A single table for 32-bit pixels would need 2^32 entries, so these use channel tables; with
  // 8-bit channels that is three tables of 256 entries.
  switch (source_format.bytesPerPixel()) {
    case 1:
      return std::make_unique<PixelTranslatorFrom8_16bppT<uint8_t, TargetT>>(source_format,
                                                                             target_format);
    case 2:
      return std::make_unique<PixelTranslatorFrom8_16bppT<uint16_t, TargetT>>(source_format,
                                                                              target_format);
    case 4:
      return std::make_unique<PixelTranslatorT<uint32_t, TargetT>>(source_format, target_format);
    default:
      return nullptr;
  }
}

}  // namespace

// static
std::unique_ptr<PixelTranslator> PixelTranslator::create(const PixelFormat& source_format,
                                                         const PixelFormat& target_format) {
  // The tables divide by the source maxima.
  if (source_format.redMax() == 0 || source_format.greenMax() == 0 ||
      source_format.blueMax() == 0) {
    return nullptr;
  }
  // The target size fixes TargetT here and createForTarget() fixes SourceT, which makes nine
  // possible instances.
  switch (target_format.bytesPerPixel()) {
    case 1:
      return createForTarget<uint8_t>(source_format, target_format);
    case 2:
      return createForTarget<uint16_t>(source_format, target_format);
    case 4:
      return createForTarget<uint32_t>(source_format, target_format);
    default:
      return nullptr;
  }
}

}  // namespace base
