#ifndef BASE_CODEC_VIDEO_DECODER_ZSTD_H
#define BASE_CODEC_VIDEO_DECODER_ZSTD_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/codec/video_decoder.h"
#include "base/codec/zstd_dstream_deleter.h"

namespace base {

class FrameAligned;
class PixelTranslator;

// Raw frames: one zstd stream per packet holding the rows of each dirty rectangle in the host's
// pixel format, which are kept in a source frame and translated into the ARGB target.
class VideoDecoderZstd final : public VideoDecoder {
 public:
  VideoDecoderZstd();
  ~VideoDecoderZstd() override;

  VideoDecoderZstd(const VideoDecoderZstd&) = delete;
  VideoDecoderZstd& operator=(const VideoDecoderZstd&) = delete;

  bool decode(const proto::VideoPacket& packet, Frame* target_frame) override;

 private:
  // Fills |size| bytes at |target| from the packet's stream; false when it fails or runs dry.
  bool decompress(ZSTD_inBuffer* input, uint8_t* target, size_t size);

  ScopedZstdDStream stream_;
  std::unique_ptr<PixelTranslator> translator_;
  std::unique_ptr<FrameAligned> source_frame_;
};

}  // namespace base

#endif  // BASE_CODEC_VIDEO_DECODER_ZSTD_H
