#ifndef BASE_CODEC_VP9_HEADERS_H
#define BASE_CODEC_VP9_HEADERS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/desktop/size.h"

// The parts of a VP9 packet that say which frames libvpx will decode and what size each of them
// has, read before the packet reaches libvpx: the superframe index at the end of a packet and the
// start of each frame's uncompressed header.
namespace base::vp9 {

inline constexpr int kMaxFramesInSuperframe = 8;

struct SuperframeIndex {
  enum class Status {
    // The last byte is no index marker: libvpx reads the packet as frames one after another.
    kAbsent,
    // A marker without the index it announces: libvpx refuses the packet before decoding any of
    // it.
    kMalformed,
    // An index whose frame sizes do not add up to exactly the bytes before it, or that names an
    // empty frame.
    kInconsistent,
    kValid,
  };

  Status status = Status::kAbsent;
  int frame_count = 0;
  uint32_t frame_sizes[kMaxFramesInSuperframe] = {};
  // Bytes of the index itself, at the end of the packet.
  size_t index_size = 0;
};

SuperframeIndex readSuperframeIndex(const uint8_t* data, size_t size);

// Appends to |packet| an index of one frame over all of its |size| bytes (at most UINT32_MAX), so
// that libvpx decodes its first frame only and ignores whatever follows that frame.
void appendSingleFrameIndex(size_t size, std::string* packet);

struct FrameSize {
  enum class Kind {
    // The header breaks (a wrong marker, sync code or profile) or ends before it names a size:
    // libvpx refuses the frame before it sizes anything.
    kUnreadable,
    // The frame takes the size of a reference frame (or shows one).
    kFromReference,
    // A key frame, an intra-only frame or an inter frame that names its size.
    kExplicit,
  };

  Kind kind = Kind::kUnreadable;
  // Set for kExplicit.
  Size size;
};

// What the uncompressed header of the frame in |data| says of its size.
FrameSize readFrameSize(const uint8_t* data, size_t size);

}  // namespace base::vp9

#endif  // BASE_CODEC_VP9_HEADERS_H
