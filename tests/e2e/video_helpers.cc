/*
 * Builds video packets from a computed picture and gathers what comes back. testPixel() fixes the
 * colour of each position for a picture number and zstdPacket() packs those pixels for chosen
 * rectangles, so a test can compute the same value again and compare. For VP8 streams
 * referenceDecode() supplies the expected pixels instead.
 */
#include "tests/e2e/video_helpers.h"

#include <libyuv.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <zstd.h>

#include <system_error>

#include <gtest/gtest.h>

namespace e2e {

proto::VideoPacketFormat argbFormat(int width, int height) {
  proto::VideoPacketFormat format;
  format.mutable_video_rect()->set_width(width);
  format.mutable_video_rect()->set_height(height);
  proto::PixelFormat* pixels = format.mutable_pixel_format();
  pixels->set_bits_per_pixel(32);
  pixels->set_red_max(255);
  pixels->set_green_max(255);
  pixels->set_blue_max(255);
  // Red lies in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, the layout that testPixel()
  // computes.
  pixels->set_red_shift(16);
  pixels->set_green_shift(8);
  pixels->set_blue_shift(0);
  return format;
}

uint32_t testPixel(int x, int y, int picture) {
  // Each channel wraps at 256 and the top byte stays 0, as in Segment::rgb(). Position (10, 3) of
  // picture 2 has red 42, green 15 and blue 10 + 3 + 14 = 27, so 0x2a0f1b.
  return static_cast<uint32_t>(((x * 4 + picture) & 0xff) << 16 | ((y * 5) & 0xff) << 8 |
                               ((x + y + picture * 7) & 0xff));
}

proto::Rect rect(int x, int y, int width, int height) {
  proto::Rect r;
  r.set_x(x);
  r.set_y(y);
  r.set_width(width);
  r.set_height(height);
  return r;
}

std::string zstdCompressed(const std::string& raw) {
  std::string out(ZSTD_compressBound(raw.size()), '\0');
  // The bound leaves room for the worst case; the string is then cut to the length written.
  out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
  return out;
}

// A zstd packet of picture |picture| over |rects|: their rows in order, 32-bit pixels.
proto::VideoPacket zstdPacket(const std::vector<proto::Rect>& rects,
                              int picture,
                              const proto::VideoPacketFormat* format) {
  std::string raw;
  // Rows are packed without padding and all rectangles go into one compressed block, so the dirty
  // rectangles below have to keep this order. A 2 by 3 rectangle adds 24 bytes.
  for (const proto::Rect& r : rects) {
    for (int y = r.y(); y < r.y() + r.height(); ++y) {
      for (int x = r.x(); x < r.x() + r.width(); ++x) {
        const uint32_t pixel = testPixel(x, y, picture) | 0xff000000u;
        raw.append(reinterpret_cast<const char*>(&pixel), 4);
      }
    }
  }
  proto::VideoPacket packet;
  packet.set_encoding(proto::VIDEO_ENCODING_ZSTD);
  if (format)
    *packet.mutable_format() = *format;
  for (const proto::Rect& r : rects)
    *packet.add_dirty_rect() = r;
  packet.set_data(zstdCompressed(raw));
  return packet;
}

std::string videoMessage(const proto::VideoPacket& packet) {
  return hostMessage([&](auto* m) { *m->mutable_video_packet() = packet; });
}

bool isFrameSignal(const Message& message) {
  return message.desktop_manager().has_frame_signal();
}

bool isCursorShape(const Message& message) {
  return message.desktop_manager().has_cursor_shape();
}

void startDesktopWithCursorShapes(AppSide& side, test_support::WebSocketHost& host) {
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  ASSERT_TRUE(side.send(
      desktopInput([](auto* m) { m->mutable_config()->set_flags(proto::ENABLE_CURSOR_SHAPE); })));
  // The second message is the configuration, after the registration; what a test sends from the
  // host next comes after it.
  ASSERT_TRUE(host.waitForMessages(2));
}

// The frame signals of one packet: CREATE and frame when it has a format, RELEASE when a frame
// was replaced, then the update.
std::vector<Signal> readSignals(AppSide& side, size_t count) {
  std::vector<Signal> signals;
  while (signals.size() < count) {
    // Other messages are dropped on the way. When no further signal comes the list stays short, so
    // callers have to check its size.
    std::optional<Message> message = side.readUntil(isFrameSignal);
    if (!message)
      break;
    signals.push_back(message->desktop_manager().frame_signal());
  }
  return signals;
}

// The reference: libvpx's own decoding of the stream, converted to ARGB by libyuv.
std::vector<uint32_t> referenceDecode(const std::vector<std::string>& stream,
                                      int width,
                                      int height) {
  vpx_codec_ctx_t codec = {};
  vpx_codec_dec_cfg_t config = {1, static_cast<unsigned>(width), static_cast<unsigned>(height)};
  std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
  if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &config, 0) != VPX_CODEC_OK)
    return {};
  for (const std::string& packet : stream) {
    vpx_codec_decode(&codec, reinterpret_cast<const uint8_t*>(packet.data()),
                     static_cast<unsigned>(packet.size()), nullptr, 0);
    // A packet can yield no picture, and each one that comes overwrites argb, so the result is the
    // last. The image belongs to the decoder and is converted before the next decode call.
    vpx_codec_iter_t iterator = nullptr;
    while (vpx_image_t* image = vpx_codec_get_frame(&codec, &iterator)) {
      // libyuv's ARGB is B, G, R, A in memory, which a little-endian uint32_t reads as 0xAARRGGBB.
      libyuv::I420ToARGB(image->planes[0], image->stride[0], image->planes[1], image->stride[1],
                         image->planes[2], image->stride[2],
                         reinterpret_cast<uint8_t*>(argb.data()), width * 4, width, height);
    }
  }
  vpx_codec_destroy(&codec);
  return argb;
}

std::vector<std::filesystem::path> webmFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  // With an error code passed, a missing folder gives an empty list instead of an exception. The
  // order of the files is unspecified.
  std::error_code ignored;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().extension() == ".webm")
      files.push_back(entry.path());
  }
  return files;
}

}  // namespace e2e
