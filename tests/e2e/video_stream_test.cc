// The road of the host's video through the real program: decoded into shared memory that the
// test reads as the application does, with every buffer, frame and changed area announced.

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/vpx_test_encoder.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/segment.h"
#include "tests/e2e/session_helpers.h"
#include "tests/e2e/video_helpers.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The members are torn down in reverse order, so side_ goes first while host_ still exists. Keep
// host_ declared before side_ if either is changed.
class VideoStreamTest : public testing::Test {
 protected:
  // Brings the session to the point where video may flow. ASSERT_NO_FATAL_FAILURE is needed
  // because a fatal failure inside startDesktop returns only from that helper. Waiting for two
  // messages at the host keeps a test from sending its first packet before the configuration has
  // arrived.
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
  // The expected size has 256 spare pixels in each direction: 4 * (64 + 256) * (48 + 256) = 389120
  // bytes. The rows are still packed at the picture's own width, so the stride checked below is 64
  // * 4 = 256 bytes.
  const uint64_t segment_size = 4ull * (kWidth + 256) * (kHeight + 256);

  ASSERT_TRUE(sendVideo(zstdPacket({rect(0, 0, kWidth, kHeight)}, 0, &format)));
  // readSignals may return fewer than asked for at its deadline, so the size is asserted before
  // anything is indexed. Three are due here and four for the next format, because there is no
  // earlier segment to release yet.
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
    // Mismatches are counted and checked once, so a broken picture gives one failure with a number
    // up to 3072 (64 * 48) instead of a failure for each pixel.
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
  // The RELEASE has already been read at this point, so the name must be gone by the time the
  // application learns of it.
  EXPECT_EQ(Segment(first_id).error(), ENOENT) << "the released segment still exists";
  {
    Segment segment(second_id);
    ASSERT_TRUE(segment.ok());
    // One pixel is taken from inside the first rectangle, and (39, 29) is the last pixel of the
    // second, so an error in the row order or in the offset of the second rectangle's data shows
    // up. The zero at (0, 0) shows that picture 0 was not carried over into the new segment.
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
  // Only the first packet carries the format. Repeating it would make a new segment for each
  // packet, as the zstd part above shows, and the signal count below would no longer hold.
  for (size_t i = 0; i < stream.size(); ++i) {
    proto::VideoPacket packet;
    packet.set_encoding(proto::VIDEO_ENCODING_VP8);
    if (i == 0)
      *packet.mutable_format() = format;
    *packet.add_dirty_rect() = rect(0, 0, kWidth, kHeight);
    packet.set_data(stream[i]);
    ASSERT_TRUE(sendVideo(packet));
  }
  // The first packet gives CREATE, frame, RELEASE and update; the two packets after it give one
  // update each.
  std::vector<Signal> vp8 = readSignals(side_, 4 + 2);
  ASSERT_EQ(vp8.size(), 6u) << side_.client().log();
  EXPECT_EQ(vp8[0].buffer().type(), Buffer::CREATE);
  const int vp8_id = vp8[0].buffer().id();
  EXPECT_EQ(vp8[1].frame().id(), vp8_id);
  EXPECT_EQ(vp8[2].buffer().id(), second_id);
  EXPECT_EQ(vp8[2].buffer().type(), Buffer::RELEASE);
  for (size_t i = 3; i < vp8.size(); ++i)
    EXPECT_TRUE(vp8[i].has_frame_update());
  // Three VP8 packets must log the change once, which shows that the decoder is kept between them.
  EXPECT_EQ(side_.client().count("] Video encoding changed to: 2\n"), 1u);

  // Only the picture after the last packet is compared. VP8 frames after a key frame build on
  // earlier ones, so a mistake in an earlier frame would normally still be visible here. The mask
  // drops the alpha byte of the ARGB reference, since rgb() is compared by colour alone.
  const std::vector<uint32_t> reference = referenceDecode(stream, kWidth, kHeight);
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
  // The format itself is an acceptable 64 x 48, so the packet passes the size checks and fails
  // only once the decoder sees the frame's own header.
  proto::VideoPacket hostile;
  hostile.set_encoding(proto::VIDEO_ENCODING_VP8);
  *hostile.mutable_format() = argbFormat(kWidth, kHeight);
  *hostile.add_dirty_rect() = rect(0, 0, kWidth, kHeight);
  hostile.set_data(oversized_key_frame);

  // The frame size stays valid and only the screen size is out of range, so the refusal has to
  // come from the screen check.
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
  // The order matters. The case without a frame must run before any packet that creates one, and
  // the VP8 packet, which does create one, comes last. Encoding 3 is sent twice to show that the
  // same refusal repeats without a second change being logged.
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
    // Several cases expect the same text, so each waits for one more occurrence than there was
    // before. For height 65535 the size line is already there twice and the wait is for the third;
    // a plain search would be satisfied by the earlier ones.
    const size_t before = side_.client().count(c.line);
    ASSERT_TRUE(sendVideo(c.packet));
    EXPECT_TRUE(side_.client().waitForLog(c.line, before + 1)) << side_.client().log();
  }
  EXPECT_EQ(side_.client().count("] Video encoding changed to: 3\n"), 1u) << "a second attempt";

  // Only the hostile VP8 packet got as far as a frame; it was announced, never updated.
  ASSERT_TRUE(side_.send(statisticsRequest()));
  std::vector<Message> skipped;
  ASSERT_TRUE(side_.readUntil(isStatistics, 10s, &skipped));
  // Messages of other kinds can be in the list too. An unset protobuf submessage reads as its
  // default, so has_frame_update() is false for them and they add 0.
  size_t updates = 0;
  for (const Message& message : skipped)
    updates += message.desktop_manager().frame_signal().has_frame_update();
  EXPECT_EQ(updates, 0u);
  EXPECT_TRUE(side_.client().running());
}

}  // namespace
}  // namespace e2e
