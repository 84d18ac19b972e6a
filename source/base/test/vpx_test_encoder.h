/*
 * Draws synthetic pictures and runs them through libvpx to get VP8 or VP9 packets in memory. The
 * constructor sets up and opens the codec, so ok() must be true before a caller resizes, scales or
 * encodes. Encoding allocates a picture of the current size, fills it from its index and copies
 * out the resulting frame packets. The index is also the timestamp, so it must grow from call to
 * call on the same encoder.
 */
#ifndef BASE_TEST_VPX_TEST_ENCODER_H
#define BASE_TEST_VPX_TEST_ENCODER_H

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Makes VP8 and VP9 packets for tests and benchmarks with the real encoder, from pictures that
// depend only on their index (and a fixed seed), so that every run sees the same stream.
namespace base::test {

struct EncodedPacket {
  std::string data;
  bool key_frame = false;
};

enum class TestPicture {
  // Every pixel changes from frame to frame, chroma varies by row and column.
  kGradient,
  // Flat areas with a few sharp-edged blocks that move, like a desktop.
  kDesktop,
};

class VpxTestEncoder {
 public:
  // An early return leaves ok_ false, which also keeps the destructor from destroying a codec that
  // was not opened.
  VpxTestEncoder(bool vp9, int width, int height, bool i444 = false, int threads = 1)
      : width_(width), height_(height), i444_(i444) {
    vpx_codec_iface_t* iface = vp9 ? vpx_codec_vp9_cx() : vpx_codec_vp8_cx();
    if (vpx_codec_enc_config_default(iface, &config_, 0) != VPX_CODEC_OK)
      return;
    config_.g_w = static_cast<unsigned>(width);
    config_.g_h = static_cast<unsigned>(height);
    config_.g_timebase = {1, 30};
    config_.g_threads = static_cast<unsigned>(threads);
    // Without look-ahead the encoder hands out a picture's packet at once. encode() does not
    // flush, so packets held back would surface under a later picture.
    config_.g_lag_in_frames = 0;
    config_.g_error_resilient = 0;
    config_.rc_end_usage = VPX_CBR;
    // In kbit/s: 640 × 480 gives 1228, while 100 × 100 would give 40 and is raised to 200. The
    // 64-bit product cannot overflow for large pictures.
    config_.rc_target_bitrate =
        static_cast<unsigned>(std::max<int64_t>(200, int64_t{width} * height * 4 / 1000));
    // Turns off automatic key frame placement, so that tests can place them through
    // force_key_frame.
    config_.kf_mode = VPX_KF_DISABLED;
    // VP9 carries 4:4:4 in profile 1, not in profile 0; VP8 has no 4:4:4 at all.
    if (i444)
      config_.g_profile = 1;
    if (vpx_codec_enc_init(&codec_, iface, &config_, 0) != VPX_CODEC_OK)
      return;
    vpx_codec_control(&codec_, VP8E_SET_CPUUSED, vp9 ? 8 : 16);
    ok_ = true;
  }

  ~VpxTestEncoder() {
    if (ok_)
      vpx_codec_destroy(&codec_);
  }

  VpxTestEncoder(const VpxTestEncoder&) = delete;
  VpxTestEncoder& operator=(const VpxTestEncoder&) = delete;

  bool ok() const { return ok_; }

  // Changes the picture size of the following frames.
  bool resize(int width, int height) {
    config_.g_w = static_cast<unsigned>(width);
    config_.g_h = static_cast<unsigned>(height);
    // encode() sizes its pictures from these, and libvpx rejects a picture that differs from the
    // configured size.
    width_ = width;
    height_ = height;
    return vpx_codec_enc_config_set(&codec_, &config_) == VPX_CODEC_OK;
  }

  // Codes the following frames at half the size in each dimension, or at the full size again.
  bool setHalfScale(bool half) {
    // Unlike resize(), this leaves width_ and height_ alone: pictures go in at full size and the
    // encoder scales them.
    vpx_scaling_mode_t mode = {half ? VP8E_ONETWO : VP8E_NORMAL, half ? VP8E_ONETWO : VP8E_NORMAL};
    return vpx_codec_control(&codec_, VP8E_SET_SCALEMODE, &mode) == VPX_CODEC_OK;
  }

  // The packets of picture |index|.
  std::vector<EncodedPacket> encode(int index,
                                    TestPicture picture = TestPicture::kGradient,
                                    bool force_key_frame = false) {
    std::vector<EncodedPacket> packets;
    vpx_image_t image;
    if (!vpx_img_alloc(&image, i444_ ? VPX_IMG_FMT_I444 : VPX_IMG_FMT_I420,
                       static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32)) {
      return packets;
    }
    fill(&image, index, picture);
    const vpx_enc_frame_flags_t flags = force_key_frame ? VPX_EFLAG_FORCE_KF : 0;
    // The picture lasts one tick of the 1/30 s timebase. A failed call yields an empty result, and
    // the image is still freed below.
    if (vpx_codec_encode(&codec_, &image, index, 1, flags, VPX_DL_REALTIME) == VPX_CODEC_OK) {
      vpx_codec_iter_t iterator = nullptr;
      while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iterator)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
          continue;
        // Copied, because the encoder owns the buffer and may reuse it on the next encode.
        packets.push_back(
            {std::string(static_cast<const char*>(packet->data.frame.buf), packet->data.frame.sz),
             (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
      }
    }
    vpx_img_free(&image);
    return packets;
  }

  // One packet per picture 0 .. count - 1, the first a key frame.
  std::vector<std::string> encodeStream(int count, TestPicture picture = TestPicture::kGradient) {
    std::vector<std::string> stream;
    // Timestamps start at 0 here, so this belongs on an encoder that has not encoded yet.
    for (int index = 0; index < count; ++index) {
      for (EncodedPacket& packet : encode(index, picture, index == 0))
        stream.push_back(std::move(packet.data));
    }
    return stream;
  }

 private:
  static void fill(vpx_image_t* image, int index, TestPicture picture) {
    const int chroma_shift_x = static_cast<int>(image->x_chroma_shift);
    const int chroma_shift_y = static_cast<int>(image->y_chroma_shift);
    const int width = static_cast<int>(image->d_w);
    const int height = static_cast<int>(image->d_h);
    // Rounds up so that an odd edge keeps its chroma sample: width 5 with shift 1 gives 3. With
    // shift 0 the size is unchanged.
    const int chroma_width = (width + (1 << chroma_shift_x) - 1) >> chroma_shift_x;
    const int chroma_height = (height + (1 << chroma_shift_y) - 1) >> chroma_shift_y;
    uint8_t* y_plane = image->planes[VPX_PLANE_Y];
    uint8_t* u_plane = image->planes[VPX_PLANE_U];
    uint8_t* v_plane = image->planes[VPX_PLANE_V];

    if (picture == TestPicture::kGradient) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          y_plane[y * image->stride[0] + x] = static_cast<uint8_t>(x * 2 + y + index * 3);
      for (int y = 0; y < chroma_height; ++y) {
        for (int x = 0; x < chroma_width; ++x) {
          // The mask and offset keep chroma within 64..191: x = 15 at index 0 gives 184, and x =
          // 16 wraps to 64.
          u_plane[y * image->stride[1] + x] = static_cast<uint8_t>(64 + ((x * 8 + index) & 127));
          v_plane[y * image->stride[2] + x] = static_cast<uint8_t>(64 + ((y * 40) & 127));
        }
      }
      return;
    }

    // A light background, a dark panel and small "text" blocks that scroll with the index.
    std::mt19937 random(1234);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        y_plane[y * image->stride[0] + x] = (x > width / 4 && y > height / 8) ? 40 : 220;
    // The generator restarts from the same seed for each picture, so a block keeps its column and
    // shade and moves down four rows per index, wrapping at the bottom.
    for (int block = 0; block < 400; ++block) {
      // The lower bound of 1 avoids a division by zero in tiny pictures, where the loops below
      // clip the block.
      const int bx = static_cast<int>(random() % static_cast<unsigned>(std::max(width - 16, 1)));
      const int by = static_cast<int>((random() + static_cast<unsigned>(index) * 4) %
                                      static_cast<unsigned>(std::max(height - 8, 1)));
      const uint8_t shade = static_cast<uint8_t>(random() & 255);
      for (int y = by; y < by + 8 && y < height; ++y)
        for (int x = bx; x < bx + 12 && x < width; ++x)
          y_plane[y * image->stride[0] + x] = ((x + y) & 1) ? shade : 128;
    }
    for (int y = 0; y < chroma_height; ++y) {
      for (int x = 0; x < chroma_width; ++x) {
        u_plane[y * image->stride[1] + x] = 128;
        v_plane[y * image->stride[2] + x] = static_cast<uint8_t>(x > chroma_width / 2 ? 150 : 128);
      }
    }
  }

  vpx_codec_ctx_t codec_ = {};
  vpx_codec_enc_cfg_t config_ = {};
  int width_;
  int height_;
  bool i444_;
  bool ok_ = false;
};

}  // namespace base::test

#endif  // BASE_TEST_VPX_TEST_ENCODER_H
