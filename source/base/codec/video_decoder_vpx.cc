/*
 * Decodes VP8 and VP9 packets to I420 with libvpx and converts the dirty rectangles to ARGB with
 * libyuv. decode() first checks the rectangle area and the frame sizes in the packet's headers,
 * because decoding changes the reference frames that later packets build on. A frame that names no
 * size is held against stream_size_, which is updated after a successful decode. VP9 buffers come
 * from FramePool, whose cap is lifted for a packet that names its size and put back right after
 * the codec call.
 */
#include "base/codec/video_decoder_vpx.h"

#include <libyuv/convert_argb.h>
#include <vpx/vp8dx.h>

#include <algorithm>
#include <cstdint>

#include "base/codec/vp9_headers.h"
#include "base/desktop/frame.h"
#include "base/logging.h"
#include "proto/frame_checks.h"

namespace base {

namespace {

// libvpx returns null when it has no error detail, and streaming a null char pointer is undefined.
const char* orNull(const char* text) {
  return text ? text : "(NULL)";
}

// Whatever is not VP8 is taken for VP9; the constructor logs other encodings as fatal before it
// calls this.
vpx_codec_iface_t* interfaceOf(proto::VideoEncoding encoding) {
  return encoding == proto::VIDEO_ENCODING_VP8 ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
}

}  // namespace

void VpxCodecDeleter::operator()(vpx_codec_ctx_t* codec) const {
  if (!codec)
    return;
  // vpx_codec_destroy frees what the context holds but not the context itself, which the
  // constructor allocated with new.
  vpx_codec_destroy(codec);
  delete codec;
}

void VideoDecoderVPX::FramePool::allowAnySize() {
  limited_ = false;
  // Clearing the record lets the cap shrink as well: after a change to a smaller picture, the old
  // maximum would otherwise persist.
  largest_request_ = 0;
}

void VideoDecoderVPX::FramePool::limitToRecorded() {
  // Without a request since allowAnySize() the earlier limit stays. A pool that is already limited
  // keeps its limit too, so repeated calls are harmless.
  if (!limited_ && largest_request_ != 0)
    limit_ = largest_request_;
  limited_ = true;
}

// static
int VideoDecoderVPX::FramePool::get(void* pool, size_t min_size, vpx_codec_frame_buffer_t* buffer) {
  auto* self = static_cast<FramePool*>(pool);
  // A request equal to the limit passes. The pool starts limited with a limit of 0, so until a
  // packet names its size no memory is handed out; the non-zero return makes the decode fail.
  if (self->limited_ && min_size > self->limit_)
    return -1;
  self->largest_request_ = std::max(self->largest_request_, min_size);

  Buffer* chosen = nullptr;
  // The first free buffer is taken whatever its size and grown below if it is too small.
  for (const std::unique_ptr<Buffer>& candidate : self->buffers_) {
    if (!candidate->in_use) {
      chosen = candidate.get();
      break;
    }
  }
  if (!chosen) {
    // Buffers are held by pointer so that the address given out in priv stays valid when the
    // vector reallocates.
    self->buffers_.push_back(std::make_unique<Buffer>());
    chosen = self->buffers_.back().get();
  }
  // The decoder reads the borders before it writes them: new memory is zeroed.
  if (chosen->data.size() < min_size)
    chosen->data.assign(min_size, 0);
  chosen->in_use = true;
  buffer->data = chosen->data.data();
  // This may exceed min_size when a larger buffer is reused.
  buffer->size = chosen->data.size();
  buffer->priv = chosen;
  return 0;
}

// static
int VideoDecoderVPX::FramePool::release(void* /*pool*/, vpx_codec_frame_buffer_t* buffer) {
  // The memory stays in the pool for the next get(), so the pool grows to the number of buffers in
  // use at once and no further.
  if (buffer->priv)
    static_cast<Buffer*>(buffer->priv)->in_use = false;
  return 0;
}

VideoDecoderVPX::VideoDecoderVPX(proto::VideoEncoding encoding, unsigned hardware_threads)
    : encoding_(encoding) {
  LOG(LS_INFO) << "VPX(" << encoding << ") Ctor";

  if (encoding != proto::VIDEO_ENCODING_VP8 && encoding != proto::VIDEO_ENCODING_VP9)
    LOG(LS_FATAL) << "Unsupported video encoding: " << encoding;

  codec_.reset(new vpx_codec_ctx_t());
  vpx_codec_dec_cfg_t config = {};
  config.threads = static_cast<unsigned>(threadCount(hardware_threads));
  // Zero means unknown: the codec learns the dimensions from the stream.
  config.w = 0;
  config.h = 0;

  vpx_codec_err_t ret = vpx_codec_dec_init(codec_.get(), interfaceOf(encoding), &config, 0);
  CHECK_EQ(ret, VPX_CODEC_OK);

  if (encoding == proto::VIDEO_ENCODING_VP9) {
    frame_pool_ = std::make_unique<FramePool>();
    // libvpx offers external buffers for VP9 but not for VP8, and wants them set before the first
    // decode. It keeps the raw pool pointer and passes it back to both callbacks.
    ret = vpx_codec_set_frame_buffer_functions(codec_.get(), &FramePool::get, &FramePool::release,
                                               frame_pool_.get());
    CHECK_EQ(ret, VPX_CODEC_OK);
  }
}

VideoDecoderVPX::~VideoDecoderVPX() {
  LOG(LS_INFO) << "Dtor";
}

// static
std::unique_ptr<VideoDecoderVPX> VideoDecoderVPX::createVP8() {
  return std::make_unique<VideoDecoderVPX>(proto::VIDEO_ENCODING_VP8);
}

// static
std::unique_ptr<VideoDecoderVPX> VideoDecoderVPX::createVP9() {
  return std::make_unique<VideoDecoderVPX>(proto::VIDEO_ENCODING_VP9);
}

// static
int VideoDecoderVPX::threadCount(unsigned hardware_threads) {
  // 12 or more give 8 threads, 8 to 11 give 4, and fewer give 2, which includes the 0 of an
  // unknown count.
  if (hardware_threads >= 12)
    return 8;
  if (hardware_threads < 8)
    return 2;
  return 4;
}

bool VideoDecoderVPX::checkStreamInfo(const proto::VideoPacket& packet,
                                      const Size& frame_size,
                                      bool* names_size) {
  vpx_codec_stream_info_t info = {};
  info.sz = sizeof(info);
  // The answer matters only where it names a size: a VP8 delta frame is "unsupported" to it.
  vpx_codec_peek_stream_info(interfaceOf(encoding_),
                             reinterpret_cast<const uint8_t*>(packet.data().data()),
                             static_cast<unsigned>(packet.data().size()), &info);

  const bool has_size = info.w != 0 && info.h != 0;
  // A VP8 key frame carries its size; a delta frame does not and is judged by the remembered one.
  // With a stream of 800 × 600, a delta frame for a 1024 × 768 target is refused.
  const Size declared =
      has_size ? Size(static_cast<int32_t>(info.w), static_cast<int32_t>(info.h)) : stream_size_;
  if (declared != frame_size) {
    LOG(LS_WARNING) << "Size of the encoded frame doesn't match size in the header";
    return false;
  }
  *names_size = has_size;
  return true;
}

bool VideoDecoderVPX::checkVp9Frames(const std::string& data,
                                     const Size& frame_size,
                                     std::string* indexed,
                                     bool* names_size) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const vp9::SuperframeIndex index = vp9::readSuperframeIndex(bytes, data.size());
  // Without an index the whole packet counts as one frame, so the loop below handles both layouts.
  uint32_t single_frame[1] = {static_cast<uint32_t>(data.size())};
  const uint32_t* frame_sizes = index.frame_sizes;
  int frame_count = index.frame_count;
  switch (index.status) {
    case vp9::SuperframeIndex::Status::kMalformed:
      // The decoder refuses it before it decodes anything.
      return true;
    case vp9::SuperframeIndex::Status::kInconsistent:
      LOG(LS_WARNING) << "Size of the encoded frame doesn't match size in the header";
      return false;
    case vp9::SuperframeIndex::Status::kAbsent:
      frame_sizes = single_frame;
      frame_count = 1;
      break;
    case vp9::SuperframeIndex::Status::kValid:
      break;
  }

  // A local copy follows the sizes through the packet: if the first frame names 640 × 480 and the
  // second names none, the second is compared with 640 × 480. The member must not change before
  // the codec has accepted the packet.
  Size stream_size = stream_size_;
  size_t offset = 0;
  for (int frame = 0; frame < frame_count; ++frame) {
    const vp9::FrameSize declared = vp9::readFrameSize(bytes + offset, frame_sizes[frame]);
    offset += frame_sizes[frame];
    if (declared.kind == vp9::FrameSize::Kind::kUnreadable)
      continue;
    if (declared.kind == vp9::FrameSize::Kind::kExplicit) {
      stream_size = declared.size;
      *names_size = true;
    }
    if (stream_size != frame_size) {
      LOG(LS_WARNING) << "Size of the encoded frame doesn't match size in the header";
      return false;
    }
  }

  // The decoder takes an empty packet for no frame at all.
  if (index.status == vp9::SuperframeIndex::Status::kAbsent && !data.empty()) {
    // Room for the two marker bytes of the index and a frame size of up to four bytes.
    indexed->reserve(data.size() + 2 + sizeof(uint32_t));
    indexed->assign(data);
    vp9::appendSingleFrameIndex(data.size(), indexed);
  }
  return true;
}

bool VideoDecoderVPX::decode(const proto::VideoPacket& packet, Frame* frame) {
  const Size& frame_size = frame->size();
  // Sizes are narrowed to 32 bits further on, where a packet of 2^32 + 5 bytes would pass for one
  // of 5.
  if (packet.data().size() > UINT32_MAX)
    return false;
  // Each rectangle is a conversion of up to the whole frame: their number is bounded by the area.
  if (!proto::isRectAreaWithinLimit(packet.dirty_rect(), frame_size.width(), frame_size.height())) {
    LOG(LS_WARNING) << "The total area of the rectangles is too large";
    return false;
  }

  bool names_size = false;
  std::string indexed;
  if (encoding_ == proto::VIDEO_ENCODING_VP9) {
    if (!checkVp9Frames(packet.data(), frame_size, &indexed, &names_size))
      return false;
  } else if (!checkStreamInfo(packet, frame_size, &names_size)) {
    return false;
  }
  // An empty string means no index was added, as for VP8, and the packet goes to the codec as it
  // came.
  const std::string& data = indexed.empty() ? packet.data() : indexed;
  // Checked again because the added index may push the length over the limit.
  if (data.size() > UINT32_MAX)
    return false;

  if (frame_pool_ && names_size)
    frame_pool_->allowAnySize();
  const vpx_codec_err_t result =
      vpx_codec_decode(codec_.get(), reinterpret_cast<const uint8_t*>(data.data()),
                       static_cast<unsigned>(data.size()), nullptr, 0);
  // Done before the result is examined, so the cap returns on the failure path as well.
  if (frame_pool_)
    frame_pool_->limitToRecorded();
  if (result != VPX_CODEC_OK) {
    LOG(LS_WARNING) << "Decoding failed: " << orNull(vpx_codec_error(codec_.get())) << "\n"
                    << "Details: " << orNull(vpx_codec_error_detail(codec_.get()));
    return false;
  }
  // A failed packet leaves the remembered size alone; on success the checks above have shown the
  // named size to equal frame_size.
  if (names_size)
    stream_size_ = frame_size;

  vpx_codec_iter_t iterator = nullptr;
  const vpx_image_t* image = vpx_codec_get_frame(codec_.get(), &iterator);
  if (!image) {
    LOG(LS_WARNING) << "No video frame decoded";
    return false;
  }

  const int32_t width = static_cast<int32_t>(image->d_w);
  const int32_t height = static_cast<int32_t>(image->d_h);
  // The offsets below rely on the decoded image having the frame's dimensions, so the codec's own
  // answer is compared too, not just the headers.
  if (Size(width, height) != frame_size) {
    LOG(LS_WARNING) << "Size of the encoded frame doesn't match size in the header";
    return false;
  }

  // The offsets and the libyuv call assume chroma halved in both directions; other layouts, such
  // as 4:4:4, are not converted.
  if (image->fmt != VPX_IMG_FMT_I420)
    return false;

  const uint8_t* y_plane = image->planes[VPX_PLANE_Y];
  const uint8_t* u_plane = image->planes[VPX_PLANE_U];
  const uint8_t* v_plane = image->planes[VPX_PLANE_V];
  const int y_stride = image->stride[VPX_PLANE_Y];
  // Both chroma planes share one stride.
  const int uv_stride = image->stride[VPX_PLANE_U];

  // Rectangles are checked one by one as they are converted, so those before a bad one remain in
  // the frame.
  for (const proto::Rect& rect : packet.dirty_rect()) {
    if (!proto::isRectInsideFrame(rect, width, height) ||
        !proto::isRectInsideFrame(rect, frame_size.width(), frame_size.height())) {
      LOG(LS_WARNING) << "The rectangle is outside the screen area";
      return false;
    }

    // A rectangle at x = 10, y = 6 starts in luma row 6, column 10 and in chroma row 3, column 5,
    // since one chroma sample covers 2 × 2 pixels. The 64-bit products avoid int overflow.
    const int64_t y_offset = int64_t{rect.y()} * y_stride + rect.x();
    const int64_t uv_offset = int64_t{rect.y() / 2} * uv_stride + rect.x() / 2;
    libyuv::I420ToARGB(y_plane + y_offset, y_stride, u_plane + uv_offset, uv_stride,
                       v_plane + uv_offset, uv_stride, frame->frameDataAtPos(rect.x(), rect.y()),
                       frame->stride(), rect.width(), rect.height());
  }

  return true;
}

}  // namespace base
