/*
 * Turns a packet of zstd-compressed raw pixels into ARGB in the caller's frame. A packet with a
 * format rebuilds the source frame and its translator, which then serve later packets without one,
 * so the first packet has to bring a format. Each dirty rectangle is unpacked into the source
 * frame at its own position, then translated to the same position in the target. The data is read
 * front to back across the rectangles, so their order has to match that of the compressed rows.
 */
#include "base/codec/video_decoder_zstd.h"

#include "base/codec/pixel_translator.h"
#include "base/desktop/frame_aligned.h"
#include "base/logging.h"
#include "proto/frame_checks.h"

namespace base {

namespace {

// The source frame of raw frames: vector code reads it.
constexpr size_t kSourceAlignment = 32;

PixelFormat sourceFormatOf(const proto::PixelFormat& format) {
  return PixelFormat(
      static_cast<uint8_t>(format.bits_per_pixel()), static_cast<uint16_t>(format.red_max()),
      static_cast<uint16_t>(format.green_max()), static_cast<uint16_t>(format.blue_max()),
      static_cast<uint8_t>(format.red_shift()), static_cast<uint8_t>(format.green_shift()),
      static_cast<uint8_t>(format.blue_shift()));
}

}  // namespace

VideoDecoderZstd::VideoDecoderZstd() : stream_(ZSTD_createDStream()) {}

VideoDecoderZstd::~VideoDecoderZstd() = default;

// The read position lives in |input|, so the next call goes on where this one stopped. The loop
// ends once |size| bytes are written, whatever input is left.
bool VideoDecoderZstd::decompress(ZSTD_inBuffer* input, uint8_t* target, size_t size) {
  ZSTD_outBuffer output = {target, size, 0};
  while (output.pos < output.size) {
    const size_t consumed = input->pos;
    const size_t produced = output.pos;
    const size_t result = ZSTD_decompressStream(stream_.get(), &output, input);
    if (ZSTD_isError(result)) {
      LOG(LS_WARNING) << "ZSTD_decompressStream failed: " << ZSTD_getErrorName(result);
      return false;
    }
    // Neither position moved, so another round would do the same and the loop would never end.
    if (input->pos == consumed && output.pos == produced) {
      LOG(LS_WARNING) << "The packet data ended before its rectangles were full";
      return false;
    }
  }
  return true;
}

bool VideoDecoderZstd::decode(const proto::VideoPacket& packet, Frame* target_frame) {
  if (packet.has_format()) {
    const proto::VideoPacketFormat& format = packet.format();
    const Size size(format.video_rect().width(), format.video_rect().height());
    // Dropped before the new frame exists: if creation fails, no translator for the old format
    // remains and the check below refuses the packet.
    translator_.reset();
    // The old buffer goes first, so that its memory can serve the new one.
    source_frame_.reset();
    source_frame_ =
        FrameAligned::create(size, sourceFormatOf(format.pixel_format()), kSourceAlignment);
    if (source_frame_)
      translator_ = PixelTranslator::create(source_frame_->format(), PixelFormat::ARGB());
  }

  if (!source_frame_ || !translator_) {
    LOG(LS_WARNING) << "A packet with image information was not received";
    return false;
  }

  // Every packet is a stream of its own.
  const size_t reset = ZSTD_initDStream(stream_.get());
  if (ZSTD_isError(reset)) {
    LOG(LS_WARNING) << "ZSTD_initDStream failed: " << ZSTD_getErrorName(reset);
    return false;
  }

  if (packet.dirty_rect_size() == 0)
    return true;

  const Size& source_size = source_frame_->size();
  if (!proto::isRectAreaWithinLimit(packet.dirty_rect(), source_size.width(),
                                    source_size.height())) {
    LOG(LS_WARNING) << "The total area of the rectangles is too large";
    return false;
  }

  const int source_bytes_per_pixel = source_frame_->format().bytesPerPixel();
  const Size& target_size = target_frame->size();
  ZSTD_inBuffer input = {packet.data().data(), packet.data().size(), 0};

  for (const proto::Rect& rect : packet.dirty_rect()) {
    // The source bounds limit where decompress() writes, the target bounds where translate()
    // writes; the two frames may differ in size.
    if (!proto::isRectInsideFrame(rect, source_size.width(), source_size.height()) ||
        !proto::isRectInsideFrame(rect, target_size.width(), target_size.height())) {
      LOG(LS_WARNING) << "The rectangle is outside the screen area";
      return false;
    }

    const size_t row_size = static_cast<size_t>(int64_t{rect.width()} * source_bytes_per_pixel);
    // Rows of no pixels hold no data; rows as wide as the picture follow each other in memory and
    // are filled in one go.
    if (row_size != 0) {
      // Equal only when the rectangle spans the picture and the stride has no padding. With 2
      // bytes per pixel and a stride of 80, a 40x4 rectangle is one chunk of 320 bytes instead of
      // four of 80.
      const bool contiguous = row_size == static_cast<size_t>(source_frame_->stride());
      const int32_t chunks = contiguous ? 1 : rect.height();
      const size_t chunk_size =
          contiguous ? row_size * static_cast<size_t>(rect.height()) : row_size;
      for (int32_t chunk = 0; chunk < chunks; ++chunk) {
        if (!decompress(&input, source_frame_->frameDataAtPos(rect.x(), rect.y() + chunk),
                        chunk_size)) {
          return false;
        }
      }
    }

    translator_->translate(source_frame_->frameDataAtPos(rect.x(), rect.y()),
                           source_frame_->stride(),
                           target_frame->frameDataAtPos(rect.x(), rect.y()), target_frame->stride(),
                           rect.width(), rect.height());
  }

  return true;
}

}  // namespace base
