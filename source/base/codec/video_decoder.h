#ifndef BASE_CODEC_VIDEO_DECODER_H
#define BASE_CODEC_VIDEO_DECODER_H

#include <memory>

#include "proto/desktop_stream.h"

namespace base {

class Frame;

// Writes the dirty rectangles of the host's video packets into a frame.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  // Null for an encoding without a decoder.
  static std::unique_ptr<VideoDecoder> create(proto::VideoEncoding encoding);

  // True when every dirty rectangle was written into |frame| (also when there is none). On
  // failure |frame| keeps what was written before, and the decoder takes the next packet.
  virtual bool decode(const proto::VideoPacket& packet, Frame* frame) = 0;
};

}  // namespace base

#endif  // BASE_CODEC_VIDEO_DECODER_H
