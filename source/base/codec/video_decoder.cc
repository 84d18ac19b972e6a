/*
 * Chooses the decoder for an encoding: Zstd is constructed directly, VP8 and VP9 come from the
 * factories of one shared class, and any other value gives null.
 */
#include "base/codec/video_decoder.h"

#include "base/codec/video_decoder_vpx.h"
#include "base/codec/video_decoder_zstd.h"

namespace base {

// static
std::unique_ptr<VideoDecoder> VideoDecoder::create(proto::VideoEncoding encoding) {
  switch (encoding) {
    case proto::VIDEO_ENCODING_ZSTD:
      return std::make_unique<VideoDecoderZstd>();
    case proto::VIDEO_ENCODING_VP8:
      return VideoDecoderVPX::createVP8();
    case proto::VIDEO_ENCODING_VP9:
      return VideoDecoderVPX::createVP9();
    default:
      return nullptr;
  }
}

}  // namespace base
