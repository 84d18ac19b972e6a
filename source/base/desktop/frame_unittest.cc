/*
 * Checks the size calculation, pixel addressing, copying and frame information, using FrameAligned
 * as the concrete frame. Pixels that are compared lie in memory cleared beforehand, because create
 * leaves it uninitialised. The copy test also looks at pixels outside the target rectangle, so a
 * wrong stride or row length shows up.
 */
#include "base/desktop/frame.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/desktop/frame_aligned.h"

namespace base {
namespace {

TEST(FrameTest, MemorySizeHasSlackAndDoesNotWrap) {
  struct Case {
    Size size;
    int bytes_per_pixel;
    uint64_t expected;
  } const cases[] = {
      {Size(1, 1), 4, 264196},
      {Size(1920, 1080), 4, 11628544},
      {Size(0, 0), 4, 262144},
      {Size(640, 480), 2, 2 * 896 * 736},
      {Size(640, 480), 1, 896 * 736},
      // 17 313 296 400 bytes; its 32-bit remainder would be 133 427 216.
      {Size(65534, 65534), 4, 17313296400ull},
  };
  // For 1920 x 1080 at 4 bytes the slack gives 2176 * 1336 * 4 = 11628544.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size);
    EXPECT_EQ(Frame::calcMemorySize(c.size, c.bytes_per_pixel), c.expected);
  }
}

TEST(FrameTest, AlignedFrameLayout) {
  std::unique_ptr<FrameAligned> frame = FrameAligned::create(Size(1, 1), PixelFormat::ARGB(), 32);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->stride(), 4);
  EXPECT_EQ(frame->sharedMemory(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->frameData()) % 32, 0u);
  EXPECT_TRUE(frame->updatedRegion().isEmpty());
  EXPECT_EQ(frame->captureTime(), 0);
  EXPECT_EQ(frame->sequenceNumber(), 0);
  EXPECT_EQ(frame->dpi(), 0u);
  // The whole reserved block is writable, slack included.
  std::memset(frame->frameData(), 0xab, Frame::calcMemorySize(frame->size(), 4));

  // An odd width with 2-byte pixels: the stride is 33 * 2 = 66, not rounded up to the alignment of
  // 64.
  std::unique_ptr<FrameAligned> narrow =
      FrameAligned::create(Size(33, 7), PixelFormat::RGB565(), 64);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->stride(), 66);
  EXPECT_EQ(narrow->frameDataAtPos(3, 2), narrow->frameData() + 2 * 66 + 3 * 2);
  EXPECT_EQ(narrow->frameDataAtPos(Point(3, 2)), narrow->frameDataAtPos(3, 2));
  EXPECT_TRUE(narrow->contains(0, 0));
  EXPECT_TRUE(narrow->contains(32, 6));
  // Width and height are exclusive bounds, so x = 33 is just outside.
  EXPECT_FALSE(narrow->contains(33, 6));
  EXPECT_FALSE(narrow->contains(-1, 0));
}

TEST(FrameTest, AlignedCreationFailureGivesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers treat a refused alignment as an error of their own";
#else
  // posix_memalign refuses an alignment that is not a power of two.
  EXPECT_EQ(FrameAligned::create(Size(16, 16), PixelFormat::ARGB(), 24), nullptr);
#endif
}

TEST(FrameTest, CopyPixelsTouchesOnlyTheRectangle) {
  std::unique_ptr<FrameAligned> frame = FrameAligned::create(Size(8, 6), PixelFormat::ARGB(), 32);
  ASSERT_NE(frame, nullptr);
  // The stride is exactly 8 * 4 bytes, so this clears all visible rows; the slack is left as it
  // was.
  std::memset(frame->frameData(), 0, 8 * 6 * 4);

  // Source rows 5 pixels apart, of which 3 are copied.
  std::vector<uint32_t> source(5 * 4);
  // Each source pixel holds its own index, so a wrong row or column is visible in the value.
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = 0x1000 + static_cast<uint32_t>(i);
  frame->copyPixelsFrom(reinterpret_cast<const uint8_t*>(source.data()), 5 * 4,
                        Rect::makeLTRB(2, 1, 5, 5));

  auto pixel = [&](int x, int y) {
    uint32_t value;
    // memcpy reads the four bytes as a number without breaking the aliasing rules.
    std::memcpy(&value, frame->frameDataAtPos(x, y), 4);
    return value;
  };
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 5;
      // The source starts at the rectangle's corner: (4, 2) is row 1, column 2, which gives 0x1000
      // + 5 + 2 = 0x1007.
      const uint32_t expected = inside ? 0x1000 + (y - 1) * 5 + (x - 2) : 0;
      EXPECT_EQ(pixel(x, y), expected) << x << "," << y;
    }
  }

  // From another frame, at a position of that frame; an inverted rectangle copies nothing.
  std::unique_ptr<FrameAligned> copy = FrameAligned::create(Size(4, 4), PixelFormat::ARGB(), 32);
  ASSERT_NE(copy, nullptr);
  std::memset(copy->frameData(), 0, 4 * 4 * 4);
  copy->copyPixelsFrom(*frame, Point(3, 2), Rect::makeLTRB(0, 0, 2, 2));
  // Top 3 is greater than bottom 2, so the loop over rows does not run.
  copy->copyPixelsFrom(*frame, Point(3, 2), Rect::makeLTRB(2, 3, 4, 2));
  // Two rows of four pixels; this matches the frame only because its stride is 4 * 4 bytes, with
  // no gap between rows.
  uint32_t copied[2][4];
  std::memcpy(copied, copy->frameData(), sizeof(copied));
  EXPECT_EQ(copied[0][0], pixel(3, 2));
  EXPECT_EQ(copied[0][1], pixel(4, 2));
  EXPECT_EQ(copied[1][0], pixel(3, 3));
  EXPECT_EQ(copied[1][1], pixel(4, 3));
  // Pixels to the right of the 2 x 2 target must stay zero.
  EXPECT_EQ(copied[0][2], 0u);
  EXPECT_EQ(copied[1][3], 0u);
}

TEST(FrameTest, CopyFrameInfo) {
  std::unique_ptr<FrameAligned> source = FrameAligned::create(Size(4, 4), PixelFormat::ARGB(), 32);
  std::unique_ptr<FrameAligned> target = FrameAligned::create(Size(4, 4), PixelFormat::ARGB(), 32);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  source->mutableUpdatedRegion()->addRect(Rect::makeLTRB(0, 0, 2, 2));
  // Two separate rectangles make a region that a single bounding box could not represent.
  source->mutableUpdatedRegion()->addRect(Rect::makeLTRB(3, 3, 4, 4));
  source->setCaptureTime(123456789012345);
  source->setSequenceNumber(-7);
  source->setDpi(144);

  target->copyFrameInfoFrom(*source);
  EXPECT_TRUE(target->updatedRegion().equals(source->updatedRegion()));
  EXPECT_EQ(target->captureTime(), 123456789012345);
  EXPECT_EQ(target->sequenceNumber(), -7);
  EXPECT_EQ(target->dpi(), 144u);

  // A copy, not a share.
  source->mutableUpdatedRegion()->clear();
  EXPECT_FALSE(target->updatedRegion().isEmpty());
}

}  // namespace
}  // namespace base
