#ifndef BASE_CODEC_VIDEO_DECODER_VPX_H
#define BASE_CODEC_VIDEO_DECODER_VPX_H

#include <vpx/vpx_decoder.h>
#include <vpx/vpx_frame_buffer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/codec/video_decoder.h"
#include "base/desktop/size.h"

namespace base {

struct VpxCodecDeleter {
  void operator()(vpx_codec_ctx_t* codec) const;
};

using ScopedVpxCodec = std::unique_ptr<vpx_codec_ctx_t, VpxCodecDeleter>;

// VP8 and VP9: the packet's data is decoded to I420 and its dirty rectangles are converted into
// the ARGB frame.
class VideoDecoderVPX final : public VideoDecoder {
 public:
  // |hardware_threads| is what the system reports (0 when it does not know).
  explicit VideoDecoderVPX(proto::VideoEncoding encoding,
                           unsigned hardware_threads = std::thread::hardware_concurrency());
  ~VideoDecoderVPX() override;

  VideoDecoderVPX(const VideoDecoderVPX&) = delete;
  VideoDecoderVPX& operator=(const VideoDecoderVPX&) = delete;

  static std::unique_ptr<VideoDecoderVPX> createVP8();
  static std::unique_ptr<VideoDecoderVPX> createVP9();

  // Decoder threads for a machine of |hardware_threads|.
  static int threadCount(unsigned hardware_threads);

  bool decode(const proto::VideoPacket& packet, Frame* frame) override;

 private:
  // Frame buffers handed to the VP9 decoder. A frame whose size was checked against the target
  // may take what it asks for, and the most it asked for is what the target's size needs; other
  // frames, whose headers name no size before decoding, get no more than that.
  class FramePool {
   public:
    // Buffers of any size, and record the largest.
    void allowAnySize();
    // Buffers of up to what the frames since allowAnySize asked for.
    void limitToRecorded();

    static int get(void* pool, size_t min_size, vpx_codec_frame_buffer_t* buffer);
    static int release(void* pool, vpx_codec_frame_buffer_t* buffer);

   private:
    struct Buffer {
      std::vector<uint8_t> data;
      bool in_use = false;
    };

    std::vector<std::unique_ptr<Buffer>> buffers_;
    bool limited_ = true;
    size_t largest_request_ = 0;
    size_t limit_ = 0;
  };

  // Refuses a VP8 packet that does not fit the frame's size before it reaches the decoder; sets
  // |names_size| when the packet names its size.
  bool checkStreamInfo(const proto::VideoPacket& packet, const Size& frame_size, bool* names_size);

  // Refuses a VP9 packet before any of it reaches the decoder when a frame that the decoder would
  // decode has another size than the frame's, or its superframe index does not add up. A packet
  // without an index gets one of a single frame in |indexed|, so that the decoder takes its first
  // frame only; |names_size| is set when a frame names its size.
  bool checkVp9Frames(const std::string& data,
                      const Size& frame_size,
                      std::string* indexed,
                      bool* names_size);

  const proto::VideoEncoding encoding_;
  // Before the codec, which gives its buffers back when it is destroyed.
  std::unique_ptr<FramePool> frame_pool_;
  ScopedVpxCodec codec_;
  // The size named by the last decoded frame that named one; frames that take theirs from a
  // reference need the frame to have it.
  Size stream_size_;
};

}  // namespace base

#endif  // BASE_CODEC_VIDEO_DECODER_VPX_H
