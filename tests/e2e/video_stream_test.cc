// The road of the host's video through the real program: decoded into shared memory that the
// test reads as the application does, with every buffer, frame and changed area announced.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <zstd.h>

#include "base/test/vpx_test_encoder.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

using Signal = proto::client::FrameStreamSignal;
using Buffer = proto::client::SharedFrameBuffer;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// One shared-memory segment of the client, mapped read-only as the application maps it.
class Segment {
 public:
  explicit Segment(int id) {
    const std::string name = "/trevalin_wvn_shm_" + std::to_string(id);
    fd_ = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd_ == -1) {
      error_ = errno;
      return;
    }
    struct stat info = {};
    if (::fstat(fd_, &info) != 0)
      return;
    size_ = static_cast<size_t>(info.st_size);
    mode_ = info.st_mode & 0777;
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (data != MAP_FAILED)
      data_ = static_cast<const uint8_t*>(data);
  }
  ~Segment() {
    if (data_)
      ::munmap(const_cast<uint8_t*>(data_), size_);
    if (fd_ != -1)
      ::close(fd_);
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  bool ok() const { return data_ != nullptr; }
  int error() const { return error_; }
  size_t size() const { return size_; }
  unsigned mode() const { return mode_; }
  // The RGB of pixel (x, y) of a frame of |stride| bytes a row; the alpha byte is left out.
  uint32_t rgb(int x, int y, int stride) const {
    uint32_t pixel = 0;
    std::memcpy(&pixel, data_ + int64_t{y} * stride + int64_t{x} * 4, 4);
    return pixel & 0x00ffffff;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  size_t size_ = 0;
  unsigned mode_ = 0;
  const uint8_t* data_ = nullptr;
};

proto::VideoPacketFormat argbFormat(int width, int height) {
  proto::VideoPacketFormat format;
  format.mutable_video_rect()->set_width(width);
  format.mutable_video_rect()->set_height(height);
  proto::PixelFormat* pixels = format.mutable_pixel_format();
  pixels->set_bits_per_pixel(32);
  pixels->set_red_max(255);
  pixels->set_green_max(255);
  pixels->set_blue_max(255);
  pixels->set_red_shift(16);
  pixels->set_green_shift(8);
  pixels->set_blue_shift(0);
  return format;
}

uint32_t testPixel(int x, int y, int picture) {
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

// A zstd packet of picture |picture| over |rects|: their rows in order, 32-bit pixels.
proto::VideoPacket zstdPacket(const std::vector<proto::Rect>& rects,
                              int picture,
                              const proto::VideoPacketFormat* format) {
  std::string raw;
  for (const proto::Rect& r : rects) {
    for (int y = r.y(); y < r.y() + r.height(); ++y) {
      for (int x = r.x(); x < r.x() + r.width(); ++x) {
        const uint32_t pixel = testPixel(x, y, picture) | 0xff000000u;
        raw.append(reinterpret_cast<const char*>(&pixel), 4);
      }
    }
  }
  std::string compressed(ZSTD_compressBound(raw.size()), '\0');
  compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), raw.data(), raw.size(), 3));
  proto::VideoPacket packet;
  packet.set_encoding(proto::VIDEO_ENCODING_ZSTD);
  if (format)
    *packet.mutable_format() = *format;
  for (const proto::Rect& r : rects)
    *packet.add_dirty_rect() = r;
  packet.set_data(compressed);
  return packet;
}

std::string videoMessage(const proto::VideoPacket& packet) {
  return hostMessage([&](auto* m) { *m->mutable_video_packet() = packet; });
}

bool isFrameSignal(const Message& message) {
  return message.desktop_manager().has_frame_signal();
}

// The frame signals of one packet: CREATE and frame when it has a format, RELEASE when a frame
// was replaced, then the update.
std::vector<Signal> readSignals(AppSide& side, size_t count) {
  std::vector<Signal> signals;
  while (signals.size() < count) {
    std::optional<Message> message = side.readUntil(isFrameSignal);
    if (!message)
      break;
    signals.push_back(message->desktop_manager().frame_signal());
  }
  return signals;
}

// The reference: libvpx's own decoding of the stream, converted to ARGB by libyuv.
std::vector<uint32_t> referenceDecode(const std::vector<std::string>& stream) {
  vpx_codec_ctx_t codec = {};
  vpx_codec_dec_cfg_t config = {1, kWidth, kHeight};
  std::vector<uint32_t> argb(kWidth * kHeight);
  if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &config, 0) != VPX_CODEC_OK)
    return {};
  for (const std::string& packet : stream) {
    vpx_codec_decode(&codec, reinterpret_cast<const uint8_t*>(packet.data()),
                     static_cast<unsigned>(packet.size()), nullptr, 0);
    vpx_codec_iter_t iterator = nullptr;
    while (vpx_image_t* image = vpx_codec_get_frame(&codec, &iterator)) {
      libyuv::I420ToARGB(image->planes[0], image->stride[0], image->planes[1], image->stride[1],
                         image->planes[2], image->stride[2],
                         reinterpret_cast<uint8_t*>(argb.data()), kWidth * 4, kWidth, kHeight);
    }
  }
  vpx_codec_destroy(&codec);
  return argb;
}

class VideoStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(side_.connected());
    ASSERT_NO_FATAL_FAILURE(startDesktop(side_, host_));
    ASSERT_TRUE(side_.send(desktopInput([](auto* m) { m->mutable_config(); })));
    ASSERT_TRUE(host_.waitForMessages(2));
  }

  bool sendVideo(const proto::VideoPacket& packet) { return host_.sendTo(0, videoMessage(packet)); }

  test_support::WebSocketHost host_;
  AppSide side_;
};

// zstd frames, then VP8: each format makes a new segment, announced before the frame that uses
// it, the old one released after; the pixels are in shared memory and the old segment is gone.
TEST_F(VideoStreamTest, FramesReachSharedMemoryInTheAnnouncedOrder) {
  const proto::VideoPacketFormat format = argbFormat(kWidth, kHeight);
  const uint64_t segment_size = 4ull * (kWidth + 256) * (kHeight + 256);

  ASSERT_TRUE(sendVideo(zstdPacket({rect(0, 0, kWidth, kHeight)}, 0, &format)));
  std::vector<Signal> first = readSignals(side_, 3);
  ASSERT_EQ(first.size(), 3u) << side_.client().log();
  ASSERT_TRUE(first[0].has_buffer());
  EXPECT_EQ(first[0].buffer().type(), Buffer::CREATE);
  EXPECT_EQ(first[0].buffer().size(), segment_size);
  const int first_id = first[0].buffer().id();
  EXPECT_EQ(first[1].frame().id(), first_id);
  EXPECT_EQ(first[1].frame().width(), kWidth);
  EXPECT_EQ(first[1].frame().height(), kHeight);
  EXPECT_EQ(first[1].frame().stride(), kWidth * 4);
  ASSERT_TRUE(first[2].has_frame_update()) << "no RELEASE for the first frame";
  ASSERT_EQ(first[2].frame_update().dirty_regions_size(), 1);
  EXPECT_EQ(first[2].frame_update().dirty_regions(0).SerializeAsString(),
            rect(0, 0, kWidth, kHeight).SerializeAsString());
  {
    Segment segment(first_id);
    ASSERT_TRUE(segment.ok()) << std::strerror(segment.error());
    EXPECT_EQ(segment.size(), segment_size);
    EXPECT_EQ(segment.mode(), 0600u);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        wrong += segment.rgb(x, y, kWidth * 4) != testPixel(x, y, 0);
    EXPECT_EQ(wrong, 0);
  }

  // The same format again: a new segment; two rectangles, one bounding update.
  ASSERT_TRUE(sendVideo(zstdPacket({rect(10, 10, 5, 5), rect(30, 20, 10, 10)}, 1, &format)));
  std::vector<Signal> second = readSignals(side_, 4);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0].buffer().type(), Buffer::CREATE);
  const int second_id = second[0].buffer().id();
  EXPECT_NE(second_id, first_id);
  EXPECT_EQ(second[1].frame().id(), second_id);
  EXPECT_EQ(second[2].buffer().type(), Buffer::RELEASE);
  EXPECT_EQ(second[2].buffer().id(), first_id);
  EXPECT_EQ(second[2].buffer().size(), 0u);
  ASSERT_EQ(second[3].frame_update().dirty_regions_size(), 1);
  EXPECT_EQ(second[3].frame_update().dirty_regions(0).SerializeAsString(),
            rect(10, 10, 30, 20).SerializeAsString());
  EXPECT_EQ(Segment(first_id).error(), ENOENT) << "the released segment still exists";
  {
    Segment segment(second_id);
    ASSERT_TRUE(segment.ok());
    EXPECT_EQ(segment.rgb(12, 12, kWidth * 4), testPixel(12, 12, 1));
    EXPECT_EQ(segment.rgb(39, 29, kWidth * 4), testPixel(39, 29, 1));
    EXPECT_EQ(segment.rgb(0, 0, kWidth * 4), 0u) << "outside the rectangles";
  }

  // A packet without rectangles: an update with none.
  ASSERT_TRUE(sendVideo(zstdPacket({}, 2, nullptr)));
  std::vector<Signal> empty = readSignals(side_, 1);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].frame_update().dirty_regions_size(), 0);

  // VP8 from a key frame on.
  base::test::VpxTestEncoder encoder(false, kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  const std::vector<std::string> stream = encoder.encodeStream(3);
  for (size_t i = 0; i < stream.size(); ++i) {
    proto::VideoPacket packet;
    packet.set_encoding(proto::VIDEO_ENCODING_VP8);
    if (i == 0)
      *packet.mutable_format() = format;
    *packet.add_dirty_rect() = rect(0, 0, kWidth, kHeight);
    packet.set_data(stream[i]);
    ASSERT_TRUE(sendVideo(packet));
  }
  std::vector<Signal> vp8 = readSignals(side_, 4 + 2);
  ASSERT_EQ(vp8.size(), 6u) << side_.client().log();
  EXPECT_EQ(vp8[0].buffer().type(), Buffer::CREATE);
  const int vp8_id = vp8[0].buffer().id();
  EXPECT_EQ(vp8[1].frame().id(), vp8_id);
  EXPECT_EQ(vp8[2].buffer().id(), second_id);
  EXPECT_EQ(vp8[2].buffer().type(), Buffer::RELEASE);
  for (size_t i = 3; i < vp8.size(); ++i)
    EXPECT_TRUE(vp8[i].has_frame_update());
  EXPECT_EQ(side_.client().count("] Video encoding changed to: 2\n"), 1u);

  const std::vector<uint32_t> reference = referenceDecode(stream);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kWidth * kHeight));
  Segment segment(vp8_id);
  ASSERT_TRUE(segment.ok());
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      wrong += segment.rgb(x, y, kWidth * 4) != (reference[y * kWidth + x] & 0x00ffffff);
  EXPECT_EQ(wrong, 0);

  // Statistics count the decoded frames.
  ASSERT_TRUE(side_.send(statisticsRequest()));
  std::optional<Message> statistics = side_.readUntil(isStatistics);
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->statistics_response().bits_per_pixel(), 32);
}

// What the session refuses: the client logs it, announces nothing and keeps serving.
TEST_F(VideoStreamTest, RefusedPacketsLeaveTheClientRunning) {
  // A VP8 key frame whose header declares 16383 x 16383 inside a 64 x 48 format.
  const std::string oversized_key_frame =
      std::string("\x50\x01\x00\x9d\x01\x2a\xff\x3f\xff\x3f", 10) + std::string(32, '\0');
  proto::VideoPacket hostile;
  hostile.set_encoding(proto::VIDEO_ENCODING_VP8);
  *hostile.mutable_format() = argbFormat(kWidth, kHeight);
  *hostile.add_dirty_rect() = rect(0, 0, kWidth, kHeight);
  hostile.set_data(oversized_key_frame);

  proto::VideoPacketFormat wide_screen = argbFormat(kWidth, kHeight);
  wide_screen.mutable_screen_size()->set_width(65535);
  wide_screen.mutable_screen_size()->set_height(10);

  struct Case {
    const char* name;
    proto::VideoPacket packet;
    const char* line;
  };
  const proto::VideoPacketFormat zero = argbFormat(0, kHeight);
  const proto::VideoPacketFormat too_wide = argbFormat(65535, kHeight);
  const proto::VideoPacketFormat too_high = argbFormat(kWidth, 65535);
  proto::VideoPacket unknown_encoding = zstdPacket({rect(0, 0, 1, 1)}, 0, nullptr);
  unknown_encoding.set_encoding(static_cast<proto::VideoEncoding>(3));
  const Case cases[] = {
      {"no frame yet", zstdPacket({rect(0, 0, 1, 1)}, 0, nullptr),
       "] The desktop frame is not initialized\n"},
      {"width 0", zstdPacket({}, 0, &zero), "] Wrong video frame size\n"},
      {"width 65535", zstdPacket({}, 0, &too_wide), "] Wrong video frame size\n"},
      {"height 65535", zstdPacket({}, 0, &too_high), "] Wrong video frame size\n"},
      {"screen 65535", zstdPacket({}, 0, &wide_screen), "] Wrong screen size\n"},
      {"encoding 3", unknown_encoding, "] Video decoder not initialized\n"},
      {"encoding 3 again", unknown_encoding, "] Video decoder not initialized\n"},
      {"oversized VP8 key frame", hostile, "] The video packet could not be decoded\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = side_.client().count(c.line);
    ASSERT_TRUE(sendVideo(c.packet));
    EXPECT_TRUE(side_.client().waitForLog(c.line, before + 1)) << side_.client().log();
  }
  EXPECT_EQ(side_.client().count("] Video encoding changed to: 3\n"), 1u) << "a second attempt";

  // Only the hostile VP8 packet got as far as a frame; it was announced, never updated.
  ASSERT_TRUE(side_.send(statisticsRequest()));
  std::vector<Message> skipped;
  ASSERT_TRUE(side_.readUntil(isStatistics, 10s, &skipped));
  size_t updates = 0;
  for (const Message& message : skipped)
    updates += message.desktop_manager().frame_signal().has_frame_update();
  EXPECT_EQ(updates, 0u);
  EXPECT_TRUE(side_.client().running());
}

}  // namespace
}  // namespace e2e
