// A series of video packets into one decoder and a small ARGB frame. Each packet is built from
// the input: its format (a picture size and a pixel format of any field values), its dirty
// rectangles (small, or of any 32-bit value) and its data. As the desktop session does, a valid
// format may bring a new target frame of its size; the input may also keep the old one, so that
// the picture and the frame disagree. A VP9 packet may instead be a superframe: up to eight frames
// of their own records, joined under an index of their sizes as an encoder joins them (the data of
// any packet may also end in an index of its own). A decoder may write only the dirty rectangles.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/codec/video_decoder.h"
#include "base/codec/vp9_headers.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/size.h"
#include "base/test/vp9_test_packets.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"
#include "fuzz/silence_logging.h"
#include "proto/desktop_stream.h"
#include "proto/frame_checks.h"

namespace {

// Bits of a packet's first byte.
constexpr uint8_t kHasFormat = 1;
constexpr uint8_t kFrameFollowsFormat = 2;
constexpr uint8_t kWideRects = 4;
constexpr uint8_t kSuperframe = 8;

constexpr uint8_t kFramePattern = 0x5A;
constexpr int kMaxRects = 8;

int32_t takeValue(fuzz::RecordReader* reader, bool wide) {
  // Small values of -8 .. 119 reach the edges of a frame of up to 120 pixels.
  return wide ? static_cast<int32_t>(reader->takeU32())
              : static_cast<int32_t>(reader->takeByte() % 128) - 8;
}

proto::VideoPacket takePacket(fuzz::RecordReader* reader,
                              proto::VideoEncoding encoding,
                              uint8_t flags) {
  proto::VideoPacket packet;
  packet.set_encoding(encoding);
  if (flags & kHasFormat) {
    proto::VideoPacketFormat* format = packet.mutable_format();
    format->mutable_video_rect()->set_width(takeValue(reader, false));
    format->mutable_video_rect()->set_height(takeValue(reader, false));
    proto::PixelFormat* pixel = format->mutable_pixel_format();
    pixel->set_bits_per_pixel(reader->takeByte());
    pixel->set_red_max(reader->takeU16());
    pixel->set_green_max(reader->takeU16());
    pixel->set_blue_max(reader->takeU16());
    pixel->set_red_shift(reader->takeByte());
    pixel->set_green_shift(reader->takeByte());
    pixel->set_blue_shift(reader->takeByte());
  }
  const bool wide = flags & kWideRects;
  const int count = reader->takeByte() % (kMaxRects + 1);
  for (int i = 0; i < count; ++i) {
    proto::Rect* rect = packet.add_dirty_rect();
    rect->set_x(takeValue(reader, wide));
    rect->set_y(takeValue(reader, wide));
    rect->set_width(takeValue(reader, wide));
    rect->set_height(takeValue(reader, wide));
  }
  if (encoding == proto::VIDEO_ENCODING_VP9 && (flags & kSuperframe)) {
    std::vector<std::string> frames(reader->takeByte() % base::vp9::kMaxFramesInSuperframe + 1);
    for (std::string& frame : frames)
      frame = reader->takeRecord();
    packet.set_data(base::test::vp9Superframe(frames));
  } else {
    packet.set_data(reader->takeRecord());
  }
  return packet;
}

std::unique_ptr<base::FrameAligned> makeFrame(const base::Size& size) {
  std::unique_ptr<base::FrameAligned> frame =
      base::FrameAligned::create(size, base::PixelFormat::ARGB(), 32);
  FUZZ_CHECK(frame != nullptr);
  std::memset(frame->frameData(), kFramePattern,
              static_cast<size_t>(frame->stride()) * size.height());
  return frame;
}

bool isDirty(const proto::VideoPacket& packet, int x, int y) {
  for (const proto::Rect& rect : packet.dirty_rect()) {
    if (int64_t{x} >= rect.x() && int64_t{y} >= rect.y() &&
        int64_t{x} < int64_t{rect.x()} + rect.width() &&
        int64_t{y} < int64_t{rect.y()} + rect.height()) {
      return true;
    }
  }
  return false;
}

// Pixels outside the packet's rectangles keep what they held before it.
void checkOnlyDirtyWritten(const proto::VideoPacket& packet,
                           const base::Frame& frame,
                           const std::vector<uint8_t>& before) {
  const int row_bytes = frame.size().width() * 4;
  for (int y = 0; y < frame.size().height(); ++y) {
    const uint8_t* row = frame.frameData() + static_cast<size_t>(y) * frame.stride();
    const uint8_t* old_row = before.data() + static_cast<size_t>(y) * row_bytes;
    for (int x = 0; x < frame.size().width(); ++x) {
      if (std::memcmp(row + x * 4, old_row + x * 4, 4) != 0)
        FUZZ_CHECK(isDirty(packet, x, y));
    }
  }
}

std::vector<uint8_t> pixelsOf(const base::Frame& frame) {
  const int row_bytes = frame.size().width() * 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(row_bytes) * frame.size().height());
  for (int y = 0; y < frame.size().height(); ++y) {
    std::memcpy(pixels.data() + static_cast<size_t>(y) * row_bytes,
                frame.frameData() + static_cast<size_t>(y) * frame.stride(), row_bytes);
  }
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  static constexpr proto::VideoEncoding kEncodings[] = {
      proto::VIDEO_ENCODING_ZSTD, proto::VIDEO_ENCODING_VP8, proto::VIDEO_ENCODING_VP9};
  const proto::VideoEncoding encoding = kEncodings[reader.takeByte() % 3];
  std::unique_ptr<base::VideoDecoder> decoder = base::VideoDecoder::create(encoding);
  FUZZ_CHECK(decoder != nullptr);

  // The first frame: 1 .. 64 pixels each way.
  const int width = reader.takeByte() % 64 + 1;
  const int height = reader.takeByte() % 64 + 1;
  std::unique_ptr<base::FrameAligned> frame = makeFrame(base::Size(width, height));

  while (!reader.empty()) {
    const uint8_t flags = reader.takeByte();
    const proto::VideoPacket packet = takePacket(&reader, encoding, flags);
    if (packet.has_format() && (flags & kFrameFollowsFormat) &&
        proto::isValidVideoPacketFormat(packet.format())) {
      const proto::Rect& rect = packet.format().video_rect();
      frame = makeFrame(base::Size(rect.width(), rect.height()));
    }
    const std::vector<uint8_t> before = pixelsOf(*frame);
    decoder->decode(packet, frame.get());
    checkOnlyDirtyWritten(packet, *frame, before);
  }
  return 0;
}
