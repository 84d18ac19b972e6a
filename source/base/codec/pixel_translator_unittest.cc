/*
 * Checks the translators through the public create() and translate() calls only. Single pixels
 * with hand-computed results pin down the scaling of both table families, and refused formats must
 * give null. Larger images are then compared pixel by pixel with the single-pixel helper, which
 * ties the block loop to the arithmetic already tested. The last test covers 8- and 16-bit
 * targets, where the alpha byte has no room.
 */
#include "base/codec/pixel_translator.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// One pixel of |source_format| (little-endian, |value|) through a translator to ARGB.
uint32_t translateOne(const PixelFormat& source_format, uint32_t value) {
  std::unique_ptr<PixelTranslator> translator =
      PixelTranslator::create(source_format, PixelFormat::ARGB());
  // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
  // hence the separate test below. The 0 returned there matches no expected pixel, since those all
  // have 0xFF on top.
  EXPECT_NE(translator, nullptr);
  if (!translator)
    return 0;
  uint8_t source[4];
  // All four bytes are copied whatever the source format; a narrower source reads just the first
  // one or two, which hold the low bits on a little-endian machine.
  std::memcpy(source, &value, 4);
  uint32_t target = 0;
  translator->translate(source, 4, reinterpret_cast<uint8_t*>(&target), 4, 1, 1);
  return target;
}

TEST(PixelTranslatorTest, TablesOfEachFamily) {
  // 32-bit source with 10-bit channels: red at 20, green at 10, blue at 0.
  const PixelFormat ten_bits(32, 1023, 1023, 1023, 20, 10, 0);
  // Arguments must stay within 0 to 1023, or they spill into the next channel.
  auto tenBit = [](uint32_t red, uint32_t green, uint32_t blue) {
    return red << 20 | green << 10 | blue;
  };
  struct Case {
    const char* name;
    PixelFormat format;
    uint32_t value;
    uint32_t expected;
  } const cases[] = {
      // 8- and 16-bit sources truncate: 16 × 255 / 31 = 131, 32 × 255 / 63 = 129.
      {"RGB565 white", PixelFormat::RGB565(), 0xFFFF, 0xFFFFFFFF},
      {"RGB565 1,2,1", PixelFormat::RGB565(), 0x0841, 0xFF080808},
      {"RGB565 16,32,16", PixelFormat::RGB565(), 0x8410, 0xFF838183},
      {"RGB565 black", PixelFormat::RGB565(), 0x0000, 0xFF000000},
      {"RGB332 1,1,1", PixelFormat::RGB332(), 0x25, 0xFF242455},
      {"RGB332 white", PixelFormat::RGB332(), 0xFF, 0xFFFFFFFF},
      {"RGB111 red", PixelFormat::RGB111(), 0x04, 0xFFFF0000},
      // Bits outside every channel do not matter.
      {"RGB222 top bits", PixelFormat::RGB222(), 0xC0 | 0x10, 0xFF550000},
      // 32-bit sources round: (k × 255 + 511) / 1023.
      {"10-bit 2", ten_bits, tenBit(2, 3, 512), 0xFF000180},
      {"10-bit max", ten_bits, tenBit(1023, 1023, 1023), 0xFFFFFFFF},
      // ARGB to ARGB copies the channels and forces the top byte.
      {"ARGB", PixelFormat::ARGB(), 0x12345678, 0xFF345678},
      // Shifts count modulo 32: 43 is 11, 37 is 5, 32 is 0.
      {"shifts modulo 32", PixelFormat(16, 31, 63, 31, 43, 37, 32), 0x8410, 0xFF838183},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The streamed part is evaluated only on failure, so the second conversion costs nothing in a
    // passing run; it prints the result in hexadecimal.
    EXPECT_EQ(translateOne(c.format, c.value), c.expected)
        << std::hex << translateOne(c.format, c.value);
  }
}

TEST(PixelTranslatorTest, UnsupportedFormats) {
  // Each case isolates one reason: the 24-bit formats have non-zero maxima and fail on pixel size,
  // while the zero-maximum ones have a supported size and fail on the divisor check.
  struct Case {
    const char* name;
    PixelFormat source;
    PixelFormat target;
  } const cases[] = {
      {"24-bit source", PixelFormat(24, 255, 255, 255, 16, 8, 0), PixelFormat::ARGB()},
      {"24-bit target", PixelFormat::ARGB(), PixelFormat(24, 255, 255, 255, 16, 8, 0)},
      {"zero green maximum", PixelFormat(16, 31, 0, 31, 11, 5, 0), PixelFormat::ARGB()},
      {"zero red maximum, 32-bit", PixelFormat(32, 0, 255, 255, 16, 8, 0), PixelFormat::ARGB()},
      {"empty source", PixelFormat(), PixelFormat::ARGB()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PixelTranslator::create(c.source, c.target), nullptr);
  }
}

// Every pixel of every row is converted, whatever the width, and nothing between rows is touched.
TEST(PixelTranslatorTest, BlocksRowsAndStrides) {
  // 1 and 15 use just the remainder loop, 16 is exactly one block, 17 adds a single pixel to it,
  // and 33 needs a second block.
  for (const int width : {1, 15, 16, 17, 33}) {
    SCOPED_TRACE(width);
    constexpr int kHeight = 3;
    // The strides leave 6 and 12 bytes of padding per row, so code that treats rows as contiguous
    // would read or write in the wrong place.
    const int source_stride = width * 2 + 6;
    const int target_stride = width * 4 + 12;
    std::vector<uint8_t> source(source_stride * kHeight, 0xEE);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < width; ++x) {
        // No two pixels of the image are equal: the low 11 bits hold x + 64 × y with x below 64,
        // so a pixel taken from a wrong column or row shows up. For x = 3, y = 1 the value is 6144
        // + 64 + 3 = 6211.
        const uint16_t value = static_cast<uint16_t>((x * 2048 + y * 64 + x) & 0xFFFF);
        std::memcpy(&source[y * source_stride + x * 2], &value, 2);
      }
    }
    // A pixel left unwritten would read 0xAAAAAAAA, which no conversion yields because its alpha
    // is 0xFF.
    std::vector<uint8_t> target(target_stride * kHeight, 0xAA);

    std::unique_ptr<PixelTranslator> translator =
        PixelTranslator::create(PixelFormat::RGB565(), PixelFormat::ARGB());
    ASSERT_NE(translator, nullptr);
    translator->translate(source.data(), source_stride, target.data(), target_stride, width,
                          kHeight);

    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < width; ++x) {
        uint16_t value;
        std::memcpy(&value, &source[y * source_stride + x * 2], 2);
        uint32_t pixel;
        std::memcpy(&pixel, &target[y * target_stride + x * 4], 4);
        // The helper converts a width of 1 and so runs the remainder loop; for wider images this
        // compares the block loop against it.
        ASSERT_EQ(pixel, translateOne(PixelFormat::RGB565(), value)) << x << "," << y;
      }
      // Covers the padding after the last row too, which catches a write past the end of the
      // image.
      for (int at = width * 4; at < target_stride; ++at)
        ASSERT_EQ(target[y * target_stride + at], 0xAA) << "row " << y << " byte " << at;
    }

    // No rows or no columns: nothing is written.
    std::vector<uint8_t> untouched(target.size(), 0xAA);
    translator->translate(source.data(), source_stride, untouched.data(), target_stride, 0,
                          kHeight);
    translator->translate(source.data(), source_stride, untouched.data(), target_stride, width, -1);
    EXPECT_EQ(untouched, std::vector<uint8_t>(target.size(), 0xAA));
  }
}

TEST(PixelTranslatorTest, NarrowTargetsTruncate) {
  // 32-bit ARGB to RGB565: no alpha in a 16-bit pixel; rounding, (255 × 31 + 127) / 255 = 31.
  std::unique_ptr<PixelTranslator> to565 =
      PixelTranslator::create(PixelFormat::ARGB(), PixelFormat::RGB565());
  ASSERT_NE(to565, nullptr);
  // The zero top byte shows that source alpha plays no part in the result.
  const uint32_t source[2] = {0x00FFFFFF, 0x00800000};
  uint16_t target[2] = {};
  to565->translate(reinterpret_cast<const uint8_t*>(source), 8, reinterpret_cast<uint8_t*>(target),
                   4, 2, 1);
  // All 16 bits set means 31, 63 and 31: each channel's maximum maps to the target's maximum.
  EXPECT_EQ(target[0], 0xFFFF);
  // 128 × 31 / 255 rounds to 16.
  EXPECT_EQ(target[1], 16 << 11);

  // RGB565 to RGB332: 8-bit pixels of the truncating table.
  std::unique_ptr<PixelTranslator> to332 =
      PixelTranslator::create(PixelFormat::RGB565(), PixelFormat::RGB332());
  ASSERT_NE(to332, nullptr);
  // 0x8410 holds 16, 32 and 16, values for which rounding would give 4, 4 and 2 instead of the
  // truncated results below.
  const uint16_t wide[2] = {0xFFFF, 0x8410};
  uint8_t narrow[2] = {};
  to332->translate(reinterpret_cast<const uint8_t*>(wide), 4, narrow, 2, 2, 1);
  EXPECT_EQ(narrow[0], 0xFF);
  // 16 × 7 / 31 = 3, 32 × 7 / 63 = 3, 16 × 3 / 31 = 1.
  EXPECT_EQ(narrow[1], 3 << 5 | 3 << 2 | 1);
}

}  // namespace
}  // namespace base
