/*
 * Compresses ARGB frames of one fixed size to VP8 with libvpx, one frame in and at most one packet
 * out. init() lays out a YUV picture over a single buffer and configures the codec; encode()
 * converts each frame into that picture, so its memory is reused, and copies the packet into an
 * mkvmuxer frame. init() has to succeed before encode() and can be called again for another size,
 * which replaces both picture and codec.
 */
#include "base/codec/webm_video_encoder.h"

#include <libyuv/convert.h>
#include <vpx/vp8cx.h>

#include <thread>

#include "base/desktop/frame.h"
#include "base/logging.h"
#include "mkvmuxer/mkvmuxer.h"

namespace base {

namespace {

// The upper end of libvpx's range for VP8, where a higher value trades quality for speed.
constexpr int kCpuUsed = 16;
constexpr unsigned int kTargetBitrateKbps = 1000;
// On libvpx's scale from 0 to 63, lower means finer. This band limits how far rate control can
// move the quality either way.
constexpr unsigned int kMinQuantizer = 20;
constexpr unsigned int kMaxQuantizer = 30;
constexpr unsigned int kKeyFrameDistance = 1000;
// Microseconds; every frame is handed over as 80 ms long at time 0, since the file's timestamps
// come from the writer.
constexpr int kTimebaseDenominator = 1000000;
constexpr unsigned long kFrameDuration = 80000;

constexpr int64_t alignUp(int64_t value, int64_t alignment) {
  // Integer division drops the remainder: 1366 becomes 1381 / 16 = 86, times 16 = 1376. A value
  // that is already a multiple stays as it is.
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

WebmVideoEncoder::WebmVideoEncoder() {
  LOG(LS_INFO) << "Ctor";
}

WebmVideoEncoder::~WebmVideoEncoder() {
  LOG(LS_INFO) << "Dtor";
}

// static
bool WebmVideoEncoder::checkSize(const Size& size) {
  // The lower bound also keeps zero and negative sizes away from the buffer arithmetic in
  // createImage().
  if (size.width() < 1 || size.height() < 1 || size.width() > kMaxDimension ||
      size.height() > kMaxDimension) {
    LOG(LS_WARNING) << "createCodec failed";
    return false;
  }
  return true;
}

bool WebmVideoEncoder::init(const Size& size) {
  if (!checkSize(size))
    return false;
  createImage(size);
  if (!createCodec(size)) {
    LOG(LS_WARNING) << "createCodec failed";
    return false;
  }
  return true;
}

void WebmVideoEncoder::createImage(const Size& size) {
  const int64_t aligned_width = alignUp(size.width(), 16);
  const int64_t aligned_height = alignUp(size.height(), 16);
  // Half the width is rounded up once more: a width of 1 gives 16 luma bytes per row, half of that
  // is 8, and the chroma stride becomes 16.
  const int64_t chroma_stride = alignUp(aligned_width / 2, 16);
  const int64_t y_size = aligned_width * aligned_height;
  const int64_t chroma_size = (aligned_height / 2) * chroma_stride;

  // For 1 by 1 this is 256 + 2 * 128 = 512 bytes. The buffer has its final size before the plane
  // pointers are taken; resizing it later would leave them dangling.
  image_buffer_.assign(static_cast<size_t>(y_size + 2 * chroma_size), 128);

  // The structure is filled by hand and only points into image_buffer_, which keeps ownership of
  // the pixels.
  image_ = std::make_unique<vpx_image_t>();
  image_->fmt = VPX_IMG_FMT_YV12;
  // The true size, not the rounded one: encode() compares frames with it, and the padding shows
  // only in the strides.
  image_->w = image_->d_w = static_cast<unsigned int>(size.width());
  image_->h = image_->d_h = static_cast<unsigned int>(size.height());
  image_->x_chroma_shift = 1;
  image_->y_chroma_shift = 1;
  image_->planes[VPX_PLANE_Y] = image_buffer_.data();
  image_->planes[VPX_PLANE_U] = image_buffer_.data() + y_size;
  image_->planes[VPX_PLANE_V] = image_buffer_.data() + y_size + chroma_size;
  image_->stride[VPX_PLANE_Y] = static_cast<int>(aligned_width);
  image_->stride[VPX_PLANE_U] = static_cast<int>(chroma_stride);
  image_->stride[VPX_PLANE_V] = static_cast<int>(chroma_stride);
}

bool WebmVideoEncoder::createCodec(const Size& size) {
  codec_.reset(new vpx_codec_ctx_t{});

  vpx_codec_iface_t* algo = vpx_codec_vp8_cx();
  if (vpx_codec_enc_config_default(algo, &config_, 0) != VPX_CODEC_OK) {
    LOG(LS_WARNING) << "vpx_codec_enc_config_default failed";
    return false;
  }

  // Half of the processor's threads, rounded up: 8 give 4 and 1 gives 1.
  config_.g_threads = (std::thread::hardware_concurrency() + 1) / 2;
  config_.g_profile = 2;
  config_.g_w = static_cast<unsigned int>(size.width());
  config_.g_h = static_cast<unsigned int>(size.height());
  config_.g_timebase.num = 1;
  config_.g_timebase.den = kTimebaseDenominator;
  config_.g_pass = VPX_RC_ONE_PASS;
  // Without lookahead the packet for a frame is available right after its encode call, which is
  // where encode() fetches it.
  config_.g_lag_in_frames = 0;
  // Rate control may not skip frames to save bits; it has to adjust the quantizer instead.
  config_.rc_dropframe_thresh = 0;
  config_.rc_end_usage = VPX_CBR;
  config_.rc_target_bitrate = kTargetBitrateKbps;
  config_.rc_min_quantizer = kMinQuantizer;
  config_.rc_max_quantizer = kMaxQuantizer;
  config_.rc_undershoot_pct = 100;
  config_.rc_overshoot_pct = 15;
  // Equal minimum and maximum turn off automatic placement, so key frames come at a fixed distance
  // of 1000 frames.
  config_.kf_min_dist = kKeyFrameDistance;
  config_.kf_max_dist = kKeyFrameDistance;

  vpx_codec_err_t result = vpx_codec_enc_init(codec_.get(), algo, &config_, 0);
  if (result != VPX_CODEC_OK) {
    LOG(LS_WARNING) << "vpx_codec_enc_init failed: " << result;
    return false;
  }

  // Controls act on an initialized context, so they follow vpx_codec_enc_init().
  result = vpx_codec_control(codec_.get(), VP8E_SET_CPUUSED, kCpuUsed);
  if (result != VPX_CODEC_OK) {
    LOG(LS_WARNING) << "vpx_codec_control(VP8E_SET_CPUUSED) failed: " << result;
    return false;
  }
  result = vpx_codec_control(codec_.get(), VP8E_SET_SCREEN_CONTENT_MODE, 1u);
  if (result != VPX_CODEC_OK) {
    LOG(LS_WARNING) << "vpx_codec_control(VP8E_SET_SCREEN_CONTENT_MODE) failed: " << result;
    return false;
  }
  result = vpx_codec_control(codec_.get(), VP8E_SET_NOISE_SENSITIVITY, 0u);
  if (result != VPX_CODEC_OK) {
    LOG(LS_WARNING) << "vpx_codec_control(VP8E_SET_NOISE_SENSITIVITY) failed";
    return false;
  }
  return true;
}

bool WebmVideoEncoder::encode(const Frame& frame, mkvmuxer::Frame& out) {
  // The conversion writes as many rows and columns as the frame has: only a frame of the
  // picture's own size fits into it.
  if (!image_ || !codec_ || frame.format().bytesPerPixel() != 4 ||
      frame.size().width() != static_cast<int64_t>(image_->d_w) ||
      frame.size().height() != static_cast<int64_t>(image_->d_h)) {
    LOG(LS_WARNING) << "Frame does not fit the encoder's image";
    return false;
  }

  libyuv::ARGBToI420(frame.frameData(), frame.stride(), image_->planes[VPX_PLANE_Y],
                     image_->stride[VPX_PLANE_Y], image_->planes[VPX_PLANE_U],
                     image_->stride[VPX_PLANE_U], image_->planes[VPX_PLANE_V],
                     image_->stride[VPX_PLANE_V], frame.size().width(), frame.size().height());

  if (vpx_codec_encode(codec_.get(), image_.get(), 0, kFrameDuration, 0, VPX_DL_REALTIME) !=
      VPX_CODEC_OK) {
    LOG(LS_WARNING) << "vpx_codec_encode failed";
    return false;
  }

  vpx_codec_iter_t iter = nullptr;
  // The packet's memory belongs to the codec and is valid only until the next call on it, so
  // Init() makes a copy for the muxer.
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(codec_.get(), &iter)) {
    // The codec can also return packets that are not compressed pictures, such as statistics.
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
      continue;
    if (!out.Init(static_cast<const uint8_t*>(packet->data.frame.buf), packet->data.frame.sz))
      return false;
    out.set_is_key((packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0);
    return true;
  }
  return true;
}

}  // namespace base
