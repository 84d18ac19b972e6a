/*
 * Checks raw-frame decoding, mostly by compressing a synthetic RGB565 picture, decoding it and
 * comparing the ARGB target pixel by pixel. hostPixel() supplies the values: rowsOf() packs them
 * for the packet and expectedArgb() converts them independently of the decoder. The target starts
 * out zeroed and expected pixels are opaque, hence nonzero, so expectWritten() catches missing
 * writes as well as stray ones.
 */
#include "base/codec/video_decoder_zstd.h"

#include <zstd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/desktop/frame_aligned.h"
#include "base/test/scoped_log_capture.h"

namespace base {
namespace {

using test::ScopedLogCapture;

struct Box {
  int x, y, width, height;
};

// The host's picture in RGB565: a value per position.
uint16_t hostPixel(int x, int y) {
  // Carries aside, a step in x adds 1 to red, 2 to green and 1 to blue, and a step in y adds 2 to
  // red; the cast wraps the sum at 16 bits. Position (1, 1) gives 0x0841 + 0x1000 + 7 = 0x1848.
  return static_cast<uint16_t>(x * 0x0841 + y * 0x1000 + 7);
}

// Rows are packed without padding, rectangle after rectangle, which is the order in which the
// decoder reads them.
std::string rowsOf(const std::vector<Box>& boxes) {
  std::string raw;
  for (const Box& box : boxes) {
    for (int y = box.y; y < box.y + box.height; ++y) {
      for (int x = box.x; x < box.x + box.width; ++x) {
        const uint16_t value = hostPixel(x, y);
        raw.append(reinterpret_cast<const char*>(&value), 2);
      }
    }
  }
  return raw;
}

std::string compress(const std::string& raw) {
  std::string data(ZSTD_compressBound(raw.size()), '\0');
  // The buffer is sized for the worst case first, then cut to the length written; the leftover
  // zeros would otherwise become part of the packet.
  data.resize(ZSTD_compress(data.data(), data.size(), raw.data(), raw.size(), 3));
  return data;
}

void setFormat(proto::VideoPacket* packet, int width, int height, const PixelFormat& format) {
  proto::VideoPacketFormat* wire = packet->mutable_format();
  wire->mutable_video_rect()->set_width(width);
  wire->mutable_video_rect()->set_height(height);
  proto::PixelFormat* pixel = wire->mutable_pixel_format();
  pixel->set_bits_per_pixel(format.bitsPerPixel());
  pixel->set_red_max(format.redMax());
  pixel->set_green_max(format.greenMax());
  pixel->set_blue_max(format.blueMax());
  pixel->set_red_shift(format.redShift());
  pixel->set_green_shift(format.greenShift());
  pixel->set_blue_shift(format.blueShift());
}

proto::VideoPacket makePacket(const std::vector<Box>& boxes, const std::string& data) {
  proto::VideoPacket packet;
  packet.set_encoding(proto::VIDEO_ENCODING_ZSTD);
  for (const Box& box : boxes) {
    proto::Rect* rect = packet.add_dirty_rect();
    rect->set_x(box.x);
    rect->set_y(box.y);
    rect->set_width(box.width);
    rect->set_height(box.height);
  }
  packet.set_data(data);
  return packet;
}

// Widens each channel to 8 bits with integer division that drops the fraction: a red of 16 gives
// 16 * 255 / 31 = 131. Position (0, 0) holds the value 7, blue only, so it becomes 0xFF000039.
uint32_t expectedArgb(int x, int y) {
  const uint32_t value = hostPixel(x, y);
  const uint32_t red = ((value >> 11) & 31) * 255 / 31;
  const uint32_t green = ((value >> 5) & 63) * 255 / 63;
  const uint32_t blue = (value & 31) * 255 / 31;
  return 0xFF000000 | red << 16 | green << 8 | blue;
}

class VideoDecoderZstdTest : public testing::Test {
 protected:
  static constexpr int kWidth = 40;
  static constexpr int kHeight = 30;

  // Also called by hand in the table test below, to give each case a zeroed frame.
  void SetUp() override {
    frame_ = FrameAligned::create(Size(kWidth, kHeight), PixelFormat::ARGB(), 32);
    ASSERT_NE(frame_, nullptr);
    std::memset(frame_->frameData(), 0, kWidth * kHeight * 4);
  }

  // The first packet, which carries the format.
  proto::VideoPacket firstPacket(const std::vector<Box>& boxes, const std::string& data) {
    proto::VideoPacket packet = makePacket(boxes, data);
    setFormat(&packet, kWidth, kHeight, PixelFormat::RGB565());
    return packet;
  }

  uint32_t pixel(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, frame_->frameDataAtPos(x, y), 4);
    return value;
  }

  // Which pixels hold the host's picture and which are still zero.
  void expectWritten(const std::vector<Box>& boxes) const {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        bool inside = false;
        for (const Box& box : boxes)
          inside = inside ||
                   (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height);
        ASSERT_EQ(pixel(x, y), inside ? expectedArgb(x, y) : 0u) << x << "," << y;
      }
    }
  }

  VideoDecoderZstd decoder_;
  std::unique_ptr<FrameAligned> frame_;
};

TEST_F(VideoDecoderZstdTest, RectanglesAreTranslatedIntoPlace) {
  // The second rectangle spans the full width, where the decoder may fill the rows in one go; the
  // last is a single pixel at the right edge.
  const std::vector<Box> boxes = {{3, 2, 17, 5}, {0, 20, 40, 10}, {39, 0, 1, 1}};
  ASSERT_TRUE(decoder_.decode(firstPacket(boxes, compress(rowsOf(boxes))), frame_.get()));
  expectWritten(boxes);

  // Later packets need no format; every packet is a zstd stream of its own. Data beyond what the
  // rectangles need is ignored.
  const std::vector<Box> more = {{10, 10, 4, 4}};
  ASSERT_TRUE(
      decoder_.decode(makePacket(more, compress(rowsOf(more) + "surplus data")), frame_.get()));
  // The earlier rectangles have to survive, since a packet changes only what its own rectangles
  // cover.
  std::vector<Box> all = boxes;
  all.push_back(more[0]);
  expectWritten(all);

  // No rectangles: true, nothing read or written.
  ASSERT_TRUE(decoder_.decode(makePacket({}, "not even zstd"), frame_.get()));
  expectWritten(all);
}

TEST_F(VideoDecoderZstdTest, FailuresAndTheirMessages) {
  const std::vector<Box> two = {{0, 0, 8, 4}, {10, 10, 8, 4}};
  // Valid zstd that ends after 8 * 4 * 2 = 64 bytes, while the two rectangles need 128.
  const std::string first_only = compress(rowsOf({two[0]}));
  struct Case {
    const char* name;
    bool with_format;
    std::vector<Box> boxes;
    std::string data;
    // Empty when the log text is not checked.
    const char* message;
    // What the target holds after the failure: rectangles finished before the bad one stay
    // written.
    std::vector<Box> written;
  } const cases[] = {
      {"no format yet",
       false,
       {{0, 0, 2, 2}},
       compress(rowsOf({{0, 0, 2, 2}})),
       "A packet with image information was not received",
       {}},
      {"data for the first rectangle only", true, two, first_only, "", {two[0]}},
      {"empty data", true, {{0, 0, 2, 2}}, "", "", {}},
      {"half the rows of a full-width rectangle",
       true,
       {{0, 0, kWidth, 4}},
       compress(rowsOf(std::vector<Box>{Box{0, 0, kWidth, 2}})),
       "",
       {}},
      {"not zstd",
       true,
       {{0, 0, 2, 2}},
       "garbage garbage garbage",
       "ZSTD_decompressStream failed: ",
       {}},
      {"one beyond the width",
       true,
       {{0, 0, 2, 2}, {kWidth - 3, 0, 4, 1}},
       compress(rowsOf(std::vector<Box>{Box{0, 0, 2, 2}, Box{0, 0, 4, 1}})),
       "The rectangle is outside the screen area",
       {{0, 0, 2, 2}}},
      {"negative width",
       true,
       {{5, 5, -1, 2}},
       compress("x"),
       "The rectangle is outside the screen area",
       {}},
      {"negative y",
       true,
       {{5, -1, 1, 2}},
       compress("xxxx"),
       "The rectangle is outside the screen area",
       {}},
      {"overflowing x",
       true,
       {{2147483647, 0, 2, 2}},
       compress("xxxx"),
       "The rectangle is outside the screen area",
       {}},
      {"too much area",
       true,
       std::vector<Box>(5, Box{0, 0, kWidth, kHeight}),
       compress("x"),
       "The total area of the rectangles is too large",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A new decoder per case, so that no format from an earlier case remains.
    VideoDecoderZstd decoder;
    proto::VideoPacket packet =
        c.with_format ? firstPacket(c.boxes, c.data) : makePacket(c.boxes, c.data);
    ScopedLogCapture log;
    EXPECT_FALSE(decoder.decode(packet, frame_.get()));
    if (*c.message) {
      EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
    expectWritten(c.written);
  }
}

TEST_F(VideoDecoderZstdTest, FourFramesOfAreaAreAccepted) {
  // The same 1200 pixels count once per rectangle, 4800 in total, which is still allowed; five of
  // them, 6000, are refused in the table above.
  const std::vector<Box> whole(4, Box{0, 0, kWidth, kHeight});
  ASSERT_TRUE(decoder_.decode(firstPacket(whole, compress(rowsOf(whole))), frame_.get()));
  expectWritten({whole[0]});
}

// A rectangle must fit the frame it is written into, even when the host's announced picture is
// larger.
TEST_F(VideoDecoderZstdTest, RectanglesAreCheckedAgainstTheTargetToo) {
  // The data holds the full 4 * 40 * 2 = 320 bytes and the rectangle fits the announced 40x60
  // picture, so the target's 30 rows are the only reason to refuse it.
  proto::VideoPacket packet = makePacket({{0, 0, 4, 40}}, compress(std::string(4 * 40 * 2, 'x')));
  setFormat(&packet, kWidth, 60, PixelFormat::RGB565());
  ScopedLogCapture log;
  EXPECT_FALSE(decoder_.decode(packet, frame_.get()));
  EXPECT_TRUE(log.contains("The rectangle is outside the screen area")) << log.text();
  expectWritten({});
}

TEST_F(VideoDecoderZstdTest, UnsupportedFormatDropsThePicture) {
  const std::vector<Box> boxes = {{0, 0, 2, 2}};
  // A working format comes first, so that the failures below show that it was dropped.
  ASSERT_TRUE(decoder_.decode(firstPacket(boxes, compress(rowsOf(boxes))), frame_.get()));

  // A 24-bit format replaces the old one but has no translator.
  proto::VideoPacket packet = makePacket(boxes, compress(std::string(12, 'x')));
  setFormat(&packet, kWidth, kHeight, PixelFormat(24, 255, 255, 255, 16, 8, 0));
  ScopedLogCapture log;
  EXPECT_FALSE(decoder_.decode(packet, frame_.get()));
  // An RGB565 packet without a format fails as well: the old translator is gone, and the decoder
  // does not fall back to it.
  EXPECT_FALSE(decoder_.decode(makePacket(boxes, compress(rowsOf(boxes))), frame_.get()));
  EXPECT_EQ(log.count("A packet with image information was not received"), 2u) << log.text();
}

TEST_F(VideoDecoderZstdTest, ThirtyTwoBitSourcesRound) {
  // 10-bit channels, blue in the low bits.
  const PixelFormat ten_bits(32, 1023, 1023, 1023, 20, 10, 0);
  const uint32_t source[2] = {3u << 20 | 512u << 10 | 1023u, 2u << 20};
  proto::VideoPacket packet = makePacket(
      {{5, 6, 2, 1}}, compress(std::string(reinterpret_cast<const char*>(source), sizeof(source))));
  setFormat(&packet, kWidth, kHeight, ten_bits);
  ASSERT_TRUE(decoder_.decode(packet, frame_.get()));
  // Scaled by 255 / 1023 and rounded to nearest: red 3 gives 0.75 and so 1, green 512 gives 127.6
  // and so 128 (0x80), blue 1023 gives 255.
  EXPECT_EQ(pixel(5, 6), 0xFF0180FFu);
  // Red 2 gives 0.4985, which rounds down to 0.
  EXPECT_EQ(pixel(6, 6), 0xFF000000u);
}

}  // namespace
}  // namespace base
