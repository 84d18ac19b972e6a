#ifndef PROTO_WIRE_LIMITS_H
#define PROTO_WIRE_LIMITS_H

#include <cstddef>
#include <cstdint>

// Limits that the receivers of the wire messages hold received data to.
namespace proto {

// Largest serialised envelope of one IPC message or one WebSocket message (16 MiB); an IPC
// length prefix outside 1..kMaxMessageSize ends the channel.
inline constexpr uint32_t kMaxMessageSize = 16 * 1024 * 1024;

// Largest `data` of a FilePacket (512 KiB); files are sent in packets of this size.
inline constexpr uint32_t kMaxFilePacketSize = 512 * 1024;

// Largest range of a FileContentsRequest that is answered: the data, once wrapped in the answer's
// messages, must stay within kMaxMessageSize (16 MiB - 64 KiB).
inline constexpr uint32_t kMaxFileContentsAnswerSize = kMaxMessageSize - 64 * 1024;

// Largest range that one FileContentsRequest asks for (512 KiB).
inline constexpr uint32_t kMaxFileContentsRangeSize = 512 * 1024;

// Bounds of a frame's width and height (VideoPacketFormat.video_rect, .screen_size,
// client::SharedFrame).
inline constexpr int32_t kMinFrameDimension = 1;
inline constexpr int32_t kMaxFrameDimension = 65534;

// Bounds of a CursorShape's width and height.
inline constexpr int32_t kMinCursorDimension = 1;
inline constexpr int32_t kMaxCursorDimension = 16383;

// CursorShape dots per inch outside kMinCursorDpi..kMaxCursorDpi are taken as kDefaultCursorDpi.
inline constexpr int32_t kMinCursorDpi = 1;
inline constexpr int32_t kMaxCursorDpi = 32767;
inline constexpr int32_t kDefaultCursorDpi = 96;

// Bounds of the cursor cache size that a RESET_CACHE shape announces in bits 0 to 4 of `flags`.
inline constexpr uint32_t kMinCursorCacheSize = 2;
inline constexpr uint32_t kMaxCursorCacheSize = 30;

// Most Opus frames in one AudioPacket.
inline constexpr int kMaxAudioFramesPerPacket = 100;

// Size of a connection id (Request.id, Response.id) and of a pairing token.
inline constexpr size_t kConnectionIdSize = 16;

}  // namespace proto

#endif  // PROTO_WIRE_LIMITS_H
