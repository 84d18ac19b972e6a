/*
 * Table tests for the geometry checks, built around the values on either side of each limit and
 * around the extremes of int32_t. Each table row is run under a trace that identifies it, and the
 * expectations do not stop the test, so one run reports every failing row. Frame limits appear as
 * plain numbers in the format and cursor tests, so a changed constant fails there.
 */
#include "proto/frame_checks.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "proto/wire_limits.h"

namespace proto {
namespace {

// The extremes expose arithmetic done in 32 bits: kMax + 1 would wrap to kMin and look like a
// small coordinate.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Sets all four fields, zeros and negative values included, so that a table row can state a
// rectangle in one expression.
Rect rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  Rect result;
  result.set_x(x);
  result.set_y(y);
  result.set_width(width);
  result.set_height(height);
  return result;
}

// The right and bottom edges are exclusive: 99,49 with size 1x1 ends at 100,50 and fits, while 1,0
// with size 100x1 ends at 101 and does not. An empty rectangle may even sit on the corner 100,50.
// For y = kMax and height kMax the true bottom is 4294967294; in 32 bits it would wrap to -2 and
// pass.
TEST(FrameChecksTest, RectInsideFrame) {
  struct Case {
    Rect rect;
    bool inside;
  };
  // Against a frame of 100 x 50.
  const std::vector<Case> cases = {
      {rect(0, 0, 100, 50), true},
      {rect(99, 49, 1, 1), true},
      {rect(10, 10, 0, 0), true},
      {rect(100, 50, 0, 0), true},
      {rect(0, 0, 101, 50), false},
      {rect(0, 0, 100, 51), false},
      {rect(1, 0, 100, 1), false},
      {rect(-1, 0, 1, 1), false},
      {rect(0, -1, 1, 1), false},
      {rect(10, 10, -5, 1), false},
      {rect(10, 10, 1, -5), false},
      {rect(50, 10, kMin, 1), false},
      // Sums that wrap around in 32 bits.
      {rect(kMax, 0, 1, 1), false},
      {rect(1, 0, kMax, 1), false},
      {rect(0, kMax, 1, kMax), false},
      {rect(kMax, kMax, kMax, kMax), false},
  };
  for (const Case& c : cases) {
    // The rows have no names, so the trace prints the rectangle itself, such as "1,0 100x1".
    SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y() << " " << c.rect.width()
                                    << "x" << c.rect.height());
    EXPECT_EQ(c.inside, isRectInsideFrame(c.rect, 100, 50));
  }

  // The largest permitted frame, covered completely, still counts as inside.
  EXPECT_TRUE(isRectInsideFrame(rect(0, 0, kMaxFrameDimension, kMaxFrameDimension),
                                kMaxFrameDimension, kMaxFrameDimension));
  // Even an empty rectangle at the origin ends at 0, which is beyond a width of -1.
  EXPECT_FALSE(isRectInsideFrame(rect(0, 0, 0, 0), -1, 10));
}

// "four frames" adds 5000 + 5000 + 10000 = 20000 and meets the limit exactly; one more pixel
// fails. Overlap is not taken into account: the first two rectangles there are the same and both
// count. Position does not matter either, since only width and height enter the sum.
TEST(FrameChecksTest, RectAreaWithinLimit) {
  struct Case {
    const char* name;
    std::vector<Rect> rects;
    bool within;
  };
  // Against a frame of 100 x 50: 20000 pixels at most.
  const std::vector<Case> cases = {
      {"none", {}, true},
      {"four frames", {rect(0, 0, 100, 50), rect(0, 0, 100, 50), rect(0, 0, 100, 100)}, true},
      {"one pixel more", {rect(0, 0, 100, 200), rect(0, 0, 1, 1)}, false},
      {"one large rect", {rect(0, 0, 20001, 1)}, false},
      {"negative sizes count as nothing",
       {rect(0, 0, 100, 200), rect(0, 0, -5, 100), rect(0, 0, 100, kMin)},
       true},
      // Each product is below 2^62; four of them would wrap a 64-bit sum that did not stop.
      {"largest values",
       {rect(0, 0, kMax, kMax), rect(0, 0, kMax, kMax), rect(0, 0, kMax, kMax),
        rect(0, 0, kMax, kMax), rect(0, 0, kMax, kMax)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check takes protobuf's own container, so the row's vector is copied into one.
    google::protobuf::RepeatedPtrField<Rect> rects(c.rects.begin(), c.rects.end());
    EXPECT_EQ(c.within, isRectAreaWithinLimit(rects, 100, 50));
  }

  // A frame of 0 x 0 has a limit of 0. The 0x7 rectangle has no area and passes; the 1x1 added
  // next brings the sum to 1 and fails.
  google::protobuf::RepeatedPtrField<Rect> empty_rects;
  *empty_rects.Add() = rect(0, 0, 0, 7);
  EXPECT_TRUE(isRectAreaWithinLimit(empty_rects, 0, 0));
  *empty_rects.Add() = rect(0, 0, 1, 1);
  EXPECT_FALSE(isRectAreaWithinLimit(empty_rects, 0, 0));
  // Both dimensions must be clamped before they are multiplied: 4 * -3 * -3 would give a limit of
  // 36 and let the one pixel pass.
  EXPECT_FALSE(isRectAreaWithinLimit(empty_rects, -3, -3));
}

// The accepted dimensions run from 1 to 65534, so 0 and 65535 are the nearest values that fail. A
// screen size is held to the same limits, but may differ from the video size, as 1600 x 1200
// beside 800 x 600 shows.
TEST(FrameChecksTest, VideoPacketFormat) {
  struct Case {
    const char* name;
    // An empty optional leaves the field unset in the message, which is a different case from a
    // size of 0 x 0.
    std::optional<Size> video_size;
    std::optional<Size> screen_size;
    bool valid;
  };
  auto size = [](int32_t width, int32_t height) {
    Size result;
    result.set_width(width);
    result.set_height(height);
    return result;
  };
  const std::vector<Case> cases = {
      {"smallest frame", size(1, 1), std::nullopt, true},
      {"largest frame", size(65534, 65534), std::nullopt, true},
      {"with a screen size", size(800, 600), size(1600, 1200), true},
      {"no video rect", std::nullopt, std::nullopt, false},
      {"zero width", size(0, 600), std::nullopt, false},
      {"zero height", size(800, 0), std::nullopt, false},
      {"negative width", size(-800, 600), std::nullopt, false},
      {"negative height", size(800, kMin), std::nullopt, false},
      {"too wide", size(65535, 600), std::nullopt, false},
      {"too high", size(800, kMax), std::nullopt, false},
      {"empty screen size", size(800, 600), size(0, 0), false},
      {"negative screen size", size(800, 600), size(-1, 600), false},
      {"screen too large", size(800, 600), size(1600, 65535), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoPacketFormat format;
    // The mutable accessor alone would make the field present, so it must not be called for a row
    // without a video size.
    if (c.video_size) {
      format.mutable_video_rect()->set_x(-7);  // Position is not used.
      format.mutable_video_rect()->set_width(c.video_size->width());
      format.mutable_video_rect()->set_height(c.video_size->height());
    }
    if (c.screen_size)
      *format.mutable_screen_size() = *c.screen_size;
    EXPECT_EQ(c.valid, isValidVideoPacketFormat(format));
  }
}

// Cursor dimensions run from 1 to 16383. The failing calls spoil one dimension and keep the other
// at 32, so both are shown to be checked.
TEST(FrameChecksTest, CursorSize) {
  EXPECT_TRUE(isValidCursorSize(1, 1));
  EXPECT_TRUE(isValidCursorSize(16383, 16383));
  EXPECT_FALSE(isValidCursorSize(0, 32));
  EXPECT_FALSE(isValidCursorSize(32, 16384));
  EXPECT_FALSE(isValidCursorSize(-32, 32));
  EXPECT_FALSE(isValidCursorSize(32, kMin));
}

}  // namespace
}  // namespace proto
