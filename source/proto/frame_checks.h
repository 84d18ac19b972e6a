#ifndef PROTO_FRAME_CHECKS_H
#define PROTO_FRAME_CHECKS_H

#include <cstdint>

#include "proto/desktop_stream.h"
#include "proto/geometry.h"

// Checks of the frame and cursor geometry that the host sends, before any of it sizes a buffer
// or indexes into one.
namespace proto {

// True when both dimensions lie in kMinFrameDimension..kMaxFrameDimension.
bool isValidFrameSize(int32_t width, int32_t height);

// True when `format` has a `video_rect` of a valid frame size and, when it has a `screen_size`,
// that is a valid frame size too. A format without `video_rect` has size 0 x 0.
bool isValidVideoPacketFormat(const VideoPacketFormat& format);

// True when `rect` lies inside a frame of `frame_width` x `frame_height`: x >= 0, y >= 0, no
// negative width or height, x + width <= frame_width and y + height <= frame_height, summed in
// 64 bits so that no value can wrap around.
bool isRectInsideFrame(const Rect& rect, int32_t frame_width, int32_t frame_height);

// A packet's rectangles may cover at most this many frames between them, so that its work is
// bounded by the picture and not by the length of the host's rectangle list.
inline constexpr int64_t kMaxRectAreaInFrames = 4;

// True when the areas of `rects` (a negative width or height counting as 0) sum to at most
// kMaxRectAreaInFrames frames of `frame_width` x `frame_height`. The sum is taken in 64 bits and
// stops as soon as it passes the limit, so that no list can overflow it.
bool isRectAreaWithinLimit(const google::protobuf::RepeatedPtrField<Rect>& rects,
                           int32_t frame_width,
                           int32_t frame_height);

// True when both dimensions lie in kMinCursorDimension..kMaxCursorDimension.
bool isValidCursorSize(int32_t width, int32_t height);

}  // namespace proto

#endif  // PROTO_FRAME_CHECKS_H
