#ifndef DEMO_VIDEO_PACKET_ENCODER_H_
#define DEMO_VIDEO_PACKET_ENCODER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/desktop_stream.h"

namespace demo {

// Turns whole ARGB pictures (0xAARRGGBB words) into the host's video packets: zstd-compressed raw
// rows, or VP8 through libvpx's encoder.
class VideoPacketEncoder {
 public:
  // Nothing for another encoding or when the codec cannot start.
  static std::unique_ptr<VideoPacketEncoder> create(proto::VideoEncoding encoding,
                                                    int width,
                                                    int height);
  virtual ~VideoPacketEncoder() = default;

  proto::VideoEncoding encoding() const { return encoding_; }

  // One packet of the whole picture (its one dirty rectangle covers the screen), or none when
  // the codec fails. The first packet carries the format, so the client makes a new frame for it.
  std::optional<proto::VideoPacket> encode(const std::vector<uint32_t>& picture);

 protected:
  VideoPacketEncoder(proto::VideoEncoding encoding, int width, int height)
      : encoding_(encoding), width_(width), height_(height) {}

  virtual bool compress(const std::vector<uint32_t>& picture, std::string* data) = 0;

  const proto::VideoEncoding encoding_;
  const int width_;
  const int height_;

 private:
  bool format_sent_ = false;
};

}  // namespace demo

#endif  // DEMO_VIDEO_PACKET_ENCODER_H_
