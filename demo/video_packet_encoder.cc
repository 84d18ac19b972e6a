/*
 * Compresses whole pictures with zstd or VP8 and wraps the result in a protocol packet. create
 * picks the subclass and hands out a VP8 encoder only after its start has succeeded. The shared
 * encode checks the picture's size, calls the subclass's compress to fill the packet's data, then
 * adds the encoding, the format and the dirty rectangle. One encoder serves one stream of a fixed
 * size, since it remembers whether the format was sent and VP8 pictures build on earlier ones.
 */
#include "demo/video_packet_encoder.h"

#include <libyuv.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <zstd.h>

namespace demo {

namespace {

class ZstdEncoder final : public VideoPacketEncoder {
 public:
  ZstdEncoder(int width, int height)
      : VideoPacketEncoder(proto::VIDEO_ENCODING_ZSTD, width, height) {}

 private:
  // The rows of the one rectangle, in the packet's pixel format (the same ARGB words), as one
  // zstd frame.
  bool compress(const std::vector<uint32_t>& picture, std::string* data) override {
    const size_t raw_size = picture.size() * sizeof(uint32_t);
    // The bound is zstd's worst case, so the output always has room; the string is cut to the real
    // size afterwards.
    data->resize(ZSTD_compressBound(raw_size));
    const size_t size = ZSTD_compress(data->data(), data->size(), picture.data(), raw_size, 1);
    if (ZSTD_isError(size))
      return false;
    data->resize(size);
    return true;
  }
};

// compress uses the codec and image without checking them, so start must have returned true first.
class Vp8Encoder final : public VideoPacketEncoder {
 public:
  Vp8Encoder(int width, int height)
      : VideoPacketEncoder(proto::VIDEO_ENCODING_VP8, width, height) {}

  ~Vp8Encoder() override {
    // The two are tested separately because start can fail after the codec is up but before the
    // image exists.
    if (image_)
      vpx_img_free(image_);
    if (started_)
      vpx_codec_destroy(&codec_);
  }

  bool start() {
    vpx_codec_enc_cfg_t config = {};
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
      return false;
    config.g_w = static_cast<unsigned>(width_);
    config.g_h = static_cast<unsigned>(height_);
    // Timestamps count pictures of 1/30 second, which is why compress advances them by one.
    config.g_timebase = {1, 30};
    config.g_threads = 2;
    // Every picture comes out at once, as a host streams its screen.
    config.g_lag_in_frames = 0;
    config.rc_end_usage = VPX_CBR;
    // In kilobits per second: at 30 pictures a second, about 10 KB for each.
    config.rc_target_bitrate = 2500;
    config.rc_min_quantizer = 4;
    config.rc_max_quantizer = 40;
    started_ = vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config, 0) == VPX_CODEC_OK;
    if (!started_)
      return false;
    vpx_codec_control(&codec_, VP8E_SET_CPUUSED, 8);
    image_ = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, config.g_w, config.g_h, 16);
    return image_ != nullptr;
  }

 private:
  bool compress(const std::vector<uint32_t>& picture, std::string* data) override {
    // libyuv names ARGB by the little-endian word, so in memory the bytes run B, G, R, A, as these
    // words do on such a machine.
    libyuv::ARGBToI420(reinterpret_cast<const uint8_t*>(picture.data()), width_ * 4,
                       image_->planes[VPX_PLANE_Y], image_->stride[VPX_PLANE_Y],
                       image_->planes[VPX_PLANE_U], image_->stride[VPX_PLANE_U],
                       image_->planes[VPX_PLANE_V], image_->stride[VPX_PLANE_V], width_, height_);
    // The first picture of a stream must be a key frame: the client's decoder starts with it.
    const vpx_enc_frame_flags_t flags = pictures_ == 0 ? VPX_EFLAG_FORCE_KF : 0;
    if (vpx_codec_encode(&codec_, image_, pictures_++, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK)
      return false;
    data->clear();
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iterator)) {
      // Other packet kinds carry no picture data. The bytes are copied because the buffer belongs
      // to the codec.
      if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
        data->append(static_cast<const char*>(packet->data.frame.buf), packet->data.frame.sz);
    }
    // A call that yields no frame counts as a failure, so no empty packet goes out.
    return !data->empty();
  }

  vpx_codec_ctx_t codec_ = {};
  bool started_ = false;
  vpx_image_t* image_ = nullptr;
  vpx_codec_pts_t pictures_ = 0;
};

}  // namespace

// static
std::unique_ptr<VideoPacketEncoder> VideoPacketEncoder::create(proto::VideoEncoding encoding,
                                                               int width,
                                                               int height) {
  if (encoding == proto::VIDEO_ENCODING_ZSTD)
    return std::make_unique<ZstdEncoder>(width, height);
  if (encoding != proto::VIDEO_ENCODING_VP8)
    return nullptr;
  auto encoder = std::make_unique<Vp8Encoder>(width, height);
  if (!encoder->start())
    return nullptr;
  return encoder;
}

std::optional<proto::VideoPacket> VideoPacketEncoder::encode(const std::vector<uint32_t>& picture) {
  proto::VideoPacket packet;
  // The size is checked first because the VP8 path reads width × height words whatever the vector
  // holds.
  if (picture.size() != static_cast<size_t>(width_) * height_ ||
      !compress(picture, packet.mutable_data())) {
    return std::nullopt;
  }
  packet.set_encoding(encoding_);
  // Reached only after compress succeeds, so if the first picture fails, the next good one still
  // carries the format.
  if (!format_sent_) {
    proto::VideoPacketFormat* format = packet.mutable_format();
    format->mutable_video_rect()->set_width(width_);
    format->mutable_video_rect()->set_height(height_);
    format->mutable_screen_size()->set_width(width_);
    format->mutable_screen_size()->set_height(height_);
    proto::PixelFormat* pixels = format->mutable_pixel_format();
    // Describes the 0xAARRGGBB word: red is (word >> 16) & 255.
    pixels->set_bits_per_pixel(32);
    pixels->set_red_max(255);
    pixels->set_green_max(255);
    pixels->set_blue_max(255);
    pixels->set_red_shift(16);
    pixels->set_green_shift(8);
    pixels->set_blue_shift(0);
    format_sent_ = true;
  }
  proto::Rect* dirty = packet.add_dirty_rect();
  dirty->set_width(width_);
  dirty->set_height(height_);
  return packet;
}

}  // namespace demo
