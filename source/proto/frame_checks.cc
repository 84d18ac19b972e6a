/*
 * Stateless checks that answer only through their return value. The size checks go through
 * inRange(), which includes both bounds, while the rectangle checks widen to 64 bits before they
 * add or multiply, so that extreme 32-bit values cannot wrap into an accepted result.
 */
#include "proto/frame_checks.h"

#include <algorithm>

#include "proto/wire_limits.h"

namespace proto {

namespace {

bool inRange(int32_t value, int32_t low, int32_t high) {
  return value >= low && value <= high;
}

}  // namespace

bool isValidFrameSize(int32_t width, int32_t height) {
  return inRange(width, kMinFrameDimension, kMaxFrameDimension) &&
         inRange(height, kMinFrameDimension, kMaxFrameDimension);
}

bool isValidVideoPacketFormat(const VideoPacketFormat& format) {
  if (!format.has_video_rect())
    return false;
  if (!isValidFrameSize(format.video_rect().width(), format.video_rect().height()))
    return false;
  // The screen size is optional, but one that is present must be valid.
  if (!format.has_screen_size())
    return true;
  return isValidFrameSize(format.screen_size().width(), format.screen_size().height());
}

bool isRectInsideFrame(const Rect& rect, int32_t frame_width, int32_t frame_height) {
  if (rect.x() < 0 || rect.y() < 0 || rect.width() < 0 || rect.height() < 0)
    return false;
  // With x = 2147483647 and width 1 this is 2147483648, which is larger than every possible
  // `frame_width`.
  const int64_t right = static_cast<int64_t>(rect.x()) + rect.width();
  const int64_t bottom = static_cast<int64_t>(rect.y()) + rect.height();
  return right <= frame_width && bottom <= frame_height;
}

bool isRectAreaWithinLimit(const google::protobuf::RepeatedPtrField<Rect>& rects,
                           int32_t frame_width,
                           int32_t frame_height) {
  // A frame of 100 x 50 gives 4 * 100 * 50 = 20000. A negative dimension gives 0, so that only
  // rectangles without area pass.
  const int64_t limit = kMaxRectAreaInFrames * std::max(frame_width, 0) * std::max(frame_height, 0);
  int64_t total = 0;
  for (const Rect& rect : rects) {
    total += int64_t{std::max(rect.width(), 0)} * std::max(rect.height(), 0);
    if (total > limit)
      return false;
  }
  return true;
}

bool isValidCursorSize(int32_t width, int32_t height) {
  return inRange(width, kMinCursorDimension, kMaxCursorDimension) &&
         inRange(height, kMinCursorDimension, kMaxCursorDimension);
}

}  // namespace proto
