#ifndef BASE_CODEC_WEBM_VIDEO_ENCODER_H
#define BASE_CODEC_WEBM_VIDEO_ENCODER_H

#include <vpx/vpx_encoder.h>

#include <memory>

#include "base/codec/video_decoder_vpx.h"
#include "base/memory/byte_array.h"

namespace mkvmuxer {
class Frame;
}  // namespace mkvmuxer

namespace base {

class Frame;
class Size;

// Encodes ARGB frames of one size to VP8 for a recording: real-time, fastest speed, constant bit
// rate, screen content.
class WebmVideoEncoder {
 public:
  // VP8 cannot encode a wider or taller picture.
  static constexpr int kMaxDimension = 16383;

  WebmVideoEncoder();
  ~WebmVideoEncoder();

  WebmVideoEncoder(const WebmVideoEncoder&) = delete;
  WebmVideoEncoder& operator=(const WebmVideoEncoder&) = delete;

  // Whether VP8 can encode |size|; logs "createCodec failed" when it cannot. Checked before any
  // memory is reserved for the picture.
  static bool checkSize(const Size& size);

  // The picture and the codec for frames of |size|.
  bool init(const Size& size);
  // The YV12 picture: planes in one buffer of 128s, rows of the width rounded up to 16 pixels.
  void createImage(const Size& size);
  bool createCodec(const Size& size);

  // Converts |frame| into the picture and encodes it; |out| receives the first compressed frame
  // with its key flag, or stays empty when the encoder gave none.
  bool encode(const Frame& frame, mkvmuxer::Frame& out);

  const vpx_image_t* image() const { return image_.get(); }
  const ByteArray& imageBuffer() const { return image_buffer_; }

 private:
  std::unique_ptr<vpx_image_t> image_;
  ByteArray image_buffer_;
  vpx_codec_enc_cfg_t config_{};
  std::unique_ptr<vpx_codec_ctx_t, VpxCodecDeleter> codec_;
};

}  // namespace base

#endif  // BASE_CODEC_WEBM_VIDEO_ENCODER_H
