/*
 * Checks the preset layouts field by field, then validity, the derived byte count, copying,
 * comparison and clearing.
 */
#include "base/desktop/pixel_format.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(PixelFormatTest, Presets) {
  // One row per preset, in the order of the constructor's arguments with the byte count added
  // after the bits.
  struct Case {
    const char* name;
    PixelFormat format;
    int bits, bytes, red_max, green_max, blue_max, red_shift, green_shift, blue_shift;
  } const cases[] = {
      {"ARGB", PixelFormat::ARGB(), 32, 4, 255, 255, 255, 16, 8, 0},
      {"RGB565", PixelFormat::RGB565(), 16, 2, 31, 63, 31, 11, 5, 0},
      {"RGB332", PixelFormat::RGB332(), 8, 1, 7, 7, 3, 5, 2, 0},
      {"RGB222", PixelFormat::RGB222(), 8, 1, 3, 3, 3, 4, 2, 0},
      {"RGB111", PixelFormat::RGB111(), 8, 1, 1, 1, 1, 2, 1, 0},
  };
  for (const Case& c : cases) {
    // Names the preset in a failure message, since the checks are shared by all rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.format.bitsPerPixel(), c.bits);
    EXPECT_EQ(c.format.bytesPerPixel(), c.bytes);
    EXPECT_EQ(c.format.redMax(), c.red_max);
    EXPECT_EQ(c.format.greenMax(), c.green_max);
    EXPECT_EQ(c.format.blueMax(), c.blue_max);
    EXPECT_EQ(c.format.redShift(), c.red_shift);
    EXPECT_EQ(c.format.greenShift(), c.green_shift);
    EXPECT_EQ(c.format.blueShift(), c.blue_shift);
  }
}

TEST(PixelFormatTest, ValidityAndEquality) {
  PixelFormat zero;
  EXPECT_FALSE(zero.isValid());
  PixelFormat one_shift;
  // One nonzero field, with zero bits per pixel, already counts as valid.
  one_shift.setBlueShift(3);
  EXPECT_TRUE(one_shift.isValid());

  // The byte count follows the bits, rounding down.
  EXPECT_EQ(PixelFormat(24, 255, 255, 255, 16, 8, 0).bytesPerPixel(), 3);
  EXPECT_EQ(PixelFormat(15, 31, 31, 31, 10, 5, 0).bytesPerPixel(), 1);

  PixelFormat copy;
  copy.set(PixelFormat::RGB565());
  EXPECT_EQ(copy, PixelFormat::RGB565());
  EXPECT_NE(copy, PixelFormat::ARGB());
  // Moves green from bit 5 to bit 6, the sole difference from RGB565.
  copy.setGreenShift(6);
  EXPECT_NE(copy, PixelFormat::RGB565());
  copy.clear();
  EXPECT_FALSE(copy.isValid());
  EXPECT_EQ(copy.bytesPerPixel(), 0);
}

}  // namespace
}  // namespace base
