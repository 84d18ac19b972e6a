#include "base/codec/video_decoder_vpx.h"

#include <libyuv/convert_argb.h>
#include <vpx/vp8dx.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/desktop/frame_aligned.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/vp9_test_packets.h"
#include "base/test/vpx_test_encoder.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WVN_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WVN_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(WVN_HEAP_FROM_SANITIZER)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace base {
namespace {

using test::ScopedLogCapture;
using test::VpxTestEncoder;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A dirty rectangle as the wire carries it.
struct Box {
  int x, y, width, height;

  bool contains(int px, int py) const {
    return px >= x && py >= y && px - x < width && py - y < height;
  }
};

proto::VideoPacket makePacket(proto::VideoEncoding encoding,
                              const std::string& data,
                              const std::vector<Box>& boxes) {
  proto::VideoPacket packet;
  packet.set_encoding(encoding);
  packet.set_data(data);
  for (const Box& box : boxes) {
    proto::Rect* dirty = packet.add_dirty_rect();
    dirty->set_x(box.x);
    dirty->set_y(box.y);
    dirty->set_width(box.width);
    dirty->set_height(box.height);
  }
  return packet;
}

std::unique_ptr<FrameAligned> makeFrame(int width, int height) {
  std::unique_ptr<FrameAligned> frame =
      FrameAligned::create(Size(width, height), PixelFormat::ARGB(), 32);
  std::memset(frame->frameData(), 0, Frame::calcMemorySize(frame->size(), 4));
  return frame;
}

// Bytes that the process holds from malloc and new now, the decoder's own allocations included.
int64_t heapInUse() {
#if defined(WVN_HEAP_FROM_SANITIZER)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

uint32_t pixelAt(const Frame& frame, int x, int y) {
  uint32_t value;
  std::memcpy(&value, frame.frameDataAtPos(x, y), 4);
  return value;
}

// The whole picture as a bare decoder and one full conversion give it.
std::vector<uint32_t> referencePicture(bool vp9, const std::vector<std::string>& stream) {
  vpx_codec_ctx_t codec;
  vpx_codec_dec_cfg_t config = {1, 0, 0};
  EXPECT_EQ(vpx_codec_dec_init(&codec, vp9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx(), &config, 0),
            VPX_CODEC_OK);
  std::vector<uint32_t> argb;
  for (const std::string& data : stream) {
    EXPECT_EQ(vpx_codec_decode(&codec, reinterpret_cast<const uint8_t*>(data.data()),
                               static_cast<unsigned>(data.size()), nullptr, 0),
              VPX_CODEC_OK);
    vpx_codec_iter_t iterator = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(&codec, &iterator);
    if (!image)
      continue;
    argb.assign(image->d_w * image->d_h, 0);
    libyuv::I420ToARGB(image->planes[0], image->stride[0], image->planes[1], image->stride[1],
                       image->planes[2], image->stride[1], reinterpret_cast<uint8_t*>(argb.data()),
                       static_cast<int>(image->d_w) * 4, static_cast<int>(image->d_w),
                       static_cast<int>(image->d_h));
  }
  vpx_codec_destroy(&codec);
  return argb;
}

// A VP8 key frame header that declares |width| × |height|, followed by junk.
std::string hostileKeyFrame(int width, int height, size_t size) {
  std::string data(size, '\x5a');
  // Frame tag: key frame, version 0, shown, first partition of 40 bytes.
  const uint32_t tag = 0x10 | (40u << 5);
  data[0] = static_cast<char>(tag & 0xff);
  data[1] = static_cast<char>((tag >> 8) & 0xff);
  data[2] = static_cast<char>((tag >> 16) & 0xff);
  data[3] = '\x9d';
  data[4] = '\x01';
  data[5] = '\x2a';
  data[6] = static_cast<char>(width & 0xff);
  data[7] = static_cast<char>((width >> 8) & 0x3f);
  data[8] = static_cast<char>(height & 0xff);
  data[9] = static_cast<char>((height >> 8) & 0x3f);
  return data;
}

class VideoDecoderVPXTest : public testing::TestWithParam<proto::VideoEncoding> {
 protected:
  bool vp9() const { return GetParam() == proto::VIDEO_ENCODING_VP9; }
};

INSTANTIATE_TEST_SUITE_P(Codecs,
                         VideoDecoderVPXTest,
                         testing::Values(proto::VIDEO_ENCODING_VP8, proto::VIDEO_ENCODING_VP9),
                         [](const testing::TestParamInfo<proto::VideoEncoding>& info) {
                           return info.param == proto::VIDEO_ENCODING_VP8 ? "VP8" : "VP9";
                         });

// Each rectangle matches the full conversion of the picture, and only the rectangles are written,
// opaque.
TEST_P(VideoDecoderVPXTest, RectanglesMatchAFullConversion) {
  VpxTestEncoder encoder(vp9(), kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  const std::vector<std::string> stream = encoder.encodeStream(3);
  ASSERT_EQ(stream.size(), 3u);
  const std::vector<uint32_t> reference = referencePicture(vp9(), stream);
  ASSERT_EQ(reference.size(), size_t{kWidth * kHeight});

  std::unique_ptr<VideoDecoder> decoder = VideoDecoder::create(GetParam());
  ASSERT_NE(decoder, nullptr);
  std::unique_ptr<FrameAligned> frame = makeFrame(kWidth, kHeight);
  // A rectangle on row 1 reads chroma row 0, as the full conversion does; chroma differs by row.
  const std::vector<Box> rects = {Box{2, 1, 7, 1}, Box{32, 4, 5, 9}, Box{0, 40, 64, 8}};
  for (size_t i = 0; i < stream.size(); ++i) {
    const bool last = i + 1 == stream.size();
    EXPECT_TRUE(decoder->decode(
        makePacket(GetParam(), stream[i], last ? rects : std::vector<Box>{}), frame.get()));
  }

  int checked = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool inside = false;
      for (const Box& rect : rects)
        inside = inside || rect.contains(x, y);
      const uint32_t expected = inside ? reference[y * kWidth + x] : 0;
      ASSERT_EQ(pixelAt(*frame, x, y), expected) << x << "," << y;
      if (inside) {
        ASSERT_EQ(expected >> 24, 0xffu);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 7 + 45 + 512);
}

TEST_P(VideoDecoderVPXTest, SizeMismatchIsRefusedBeforeDecoding) {
  VpxTestEncoder encoder(vp9(), kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  const std::vector<std::string> stream = encoder.encodeStream(2);
  ASSERT_EQ(stream.size(), 2u);

  VideoDecoderVPX decoder(GetParam(), 4);
  std::unique_ptr<FrameAligned> larger = makeFrame(kWidth + 32, kHeight + 16);
  std::unique_ptr<FrameAligned> matching = makeFrame(kWidth, kHeight);
  const std::vector<Box> all = {Box{0, 0, kWidth, kHeight}};
  {
    ScopedLogCapture log;
    // Key frame into the wrong size; then a delta frame before any key frame was decoded.
    EXPECT_FALSE(decoder.decode(makePacket(GetParam(), stream[0], all), larger.get()));
    EXPECT_FALSE(decoder.decode(makePacket(GetParam(), stream[1], all), matching.get()));
    EXPECT_EQ(log.count("Size of the encoded frame doesn't match size in the header"), 2u)
        << log.text();
    EXPECT_FALSE(log.contains("Decoding failed"));
  }
  EXPECT_EQ(pixelAt(*larger, 0, 0), 0u);

  // The stream from its key frame decodes; a delta frame into a frame of another size does not.
  EXPECT_TRUE(decoder.decode(makePacket(GetParam(), stream[0], all), matching.get()));
  EXPECT_TRUE(decoder.decode(makePacket(GetParam(), stream[1], all), matching.get()));
  ScopedLogCapture log;
  EXPECT_FALSE(decoder.decode(makePacket(GetParam(), stream[1], all), larger.get()));
  EXPECT_TRUE(log.contains("Size of the encoded frame doesn't match size in the header"));
}

TEST_P(VideoDecoderVPXTest, GarbageAndBadRectanglesFail) {
  VpxTestEncoder encoder(vp9(), kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  const std::vector<std::string> stream = encoder.encodeStream(3);
  ASSERT_EQ(stream.size(), 3u);
  VideoDecoderVPX decoder(GetParam(), 0);
  std::unique_ptr<FrameAligned> frame = makeFrame(kWidth, kHeight);
  ASSERT_TRUE(decoder.decode(makePacket(GetParam(), stream[0], {}), frame.get()));
  // A packet without rectangles leaves the frame alone.
  EXPECT_EQ(pixelAt(*frame, 10, 10), 0u);

  {
    ScopedLogCapture log;
    std::string garbage = stream[1];
    for (size_t i = 1; i < garbage.size(); i += 2)
      garbage[i] = static_cast<char>(garbage[i] ^ 0xa5);
    garbage.resize(std::min<size_t>(garbage.size(), 12));
    EXPECT_FALSE(decoder.decode(makePacket(GetParam(), garbage, {}), frame.get()));
    EXPECT_TRUE(log.contains("Decoding failed: ")) << log.text();
    EXPECT_TRUE(log.contains("\nDetails: ")) << log.text();
  }

  struct Case {
    Box rect;
  } const bad[] = {
      {Box{kWidth - 4, 0, 5, 4}}, {Box{0, kHeight - 1, 4, 2}},  {Box{4, 4, -2, 4}},
      {Box{-1, 0, 4, 4}},         {Box{2147483600, 0, 100, 4}},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(testing::Message()
                 << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height);
    std::unique_ptr<FrameAligned> target = makeFrame(kWidth, kHeight);
    VideoDecoderVPX fresh(GetParam(), 0);
    ScopedLogCapture log;
    // The rectangle before the bad one stays written.
    EXPECT_FALSE(
        fresh.decode(makePacket(GetParam(), stream[0], {Box{0, 0, 2, 2}, c.rect}), target.get()));
    EXPECT_TRUE(log.contains("The rectangle is outside the screen area")) << log.text();
    EXPECT_NE(pixelAt(*target, 1, 1), 0u);
  }
}

// The rectangles may cover four frames between them; one pixel more and the packet is refused
// before it is decoded or converted.
TEST_P(VideoDecoderVPXTest, RectanglesCoverAtMostFourFrames) {
  VpxTestEncoder encoder(vp9(), kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  const std::vector<std::string> stream = encoder.encodeStream(2);
  ASSERT_EQ(stream.size(), 2u);
  const std::vector<uint32_t> first = referencePicture(vp9(), {stream[0]});
  const std::vector<uint32_t> second = referencePicture(vp9(), stream);
  ASSERT_NE(first, second);

  VideoDecoderVPX decoder(GetParam(), 2);
  std::unique_ptr<FrameAligned> frame = makeFrame(kWidth, kHeight);
  auto expectPicture = [&](const std::vector<uint32_t>& picture) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(pixelAt(*frame, x, y), picture[y * kWidth + x]) << x << "," << y;
    }
  };
  const Box whole{0, 0, kWidth, kHeight};
  // Halves and a zero-sized rectangle add up to exactly four frames.
  const std::vector<Box> four = {whole,
                                 whole,
                                 Box{0, 0, kWidth, kHeight / 2},
                                 Box{0, kHeight / 2, kWidth, kHeight / 2},
                                 whole,
                                 Box{3, 3, 0, 9}};
  ASSERT_TRUE(decoder.decode(makePacket(GetParam(), stream[0], four), frame.get()));
  expectPicture(first);

  std::vector<Box> too_many = four;
  too_many.push_back(Box{5, 5, 1, 1});
  {
    ScopedLogCapture log;
    EXPECT_FALSE(decoder.decode(makePacket(GetParam(), stream[1], too_many), frame.get()));
    EXPECT_EQ(log.count("The total area of the rectangles is too large"), 1u) << log.text();
    EXPECT_FALSE(log.contains("Decoding failed")) << log.text();
  }
  expectPicture(first);

  // Not decoded by the refused packet: decoded now, the delta frame gives its own picture.
  ASSERT_TRUE(decoder.decode(makePacket(GetParam(), stream[1], {whole}), frame.get()));
  expectPicture(second);
}

TEST_P(VideoDecoderVPXTest, HostileKeyFrameFailsWithoutDecoding) {
  VideoDecoderVPX decoder(GetParam(), 8);
  std::unique_ptr<FrameAligned> frame = makeFrame(kWidth, kHeight);
  ScopedLogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(decoder.decode(
      makePacket(GetParam(), hostileKeyFrame(16383, 16383, 60), {Box{0, 0, 8, 8}}), frame.get()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  if (!vp9()) {
    EXPECT_TRUE(log.contains("Size of the encoded frame doesn't match size in the header"))
        << log.text();
  }
}

// The frame buffers of VP9 are no larger than the target's size needs: an inter frame that grows
// the picture (peek tells nothing of its size) fails in the decoder instead of allocating.
TEST(VideoDecoderVP9Test, GrowingInterFrameIsRefusedByTheAllocator) {
  // Coded at full size first, an encoder may later grow a half-size picture without a key frame.
  VpxTestEncoder encoder(true, 1280, 720);
  ASSERT_TRUE(encoder.ok());
  ASSERT_EQ(encoder.encode(0, test::TestPicture::kGradient, true).size(), 1u);
  ASSERT_TRUE(encoder.resize(640, 360));
  std::vector<test::EncodedPacket> key = encoder.encode(1, test::TestPicture::kGradient, true);
  std::vector<test::EncodedPacket> delta = encoder.encode(2);
  ASSERT_TRUE(encoder.resize(1280, 720));
  std::vector<test::EncodedPacket> grown = encoder.encode(3);
  ASSERT_EQ(key.size(), 1u);
  ASSERT_EQ(delta.size(), 1u);
  ASSERT_EQ(grown.size(), 1u);
  ASSERT_TRUE(key[0].key_frame);
  ASSERT_FALSE(grown[0].key_frame);

  VideoDecoderVPX decoder(proto::VIDEO_ENCODING_VP9, 2);
  std::unique_ptr<FrameAligned> frame = makeFrame(640, 360);
  const std::vector<Box> all = {Box{0, 0, 640, 360}};
  ASSERT_TRUE(decoder.decode(makePacket(proto::VIDEO_ENCODING_VP9, key[0].data, all), frame.get()));
  ASSERT_TRUE(
      decoder.decode(makePacket(proto::VIDEO_ENCODING_VP9, delta[0].data, all), frame.get()));
  ScopedLogCapture log;
  EXPECT_FALSE(
      decoder.decode(makePacket(proto::VIDEO_ENCODING_VP9, grown[0].data, all), frame.get()));
  EXPECT_TRUE(log.contains("Size of the encoded frame doesn't match size in the header"))
      << log.text();
  EXPECT_FALSE(log.contains("Decoding failed: ")) << log.text();
}

// Every frame that libvpx would decode has its size read before the packet reaches it: an inter
// frame that names a size of its own, the later frames of a superframe, frames that follow the
// first without an index, and indexes that do not add up. A refused packet leaves the decoder as
// it was, so the stream goes on with its next frame.
TEST(VideoDecoderVP9Test, EveryFrameIsSizedBeforeDecoding) {
  constexpr int kStreamWidth = 320;
  constexpr int kStreamHeight = 240;
  // Sixteen times the references, as much as libvpx lets an inter frame grow.
  constexpr int kHostileWidth = 16 * kStreamWidth;
  constexpr int kHostileHeight = 16 * kStreamHeight;
  const test::Vp9ResizingStream source = test::vp9ResizingStream(kStreamWidth, kStreamHeight, 3);
  ASSERT_EQ(source.frames.size(), 3u);
  const std::string& key = source.frames[0];
  ASSERT_EQ(test::vp9ExplicitInterFrameSize(source.resized),
            std::make_pair(kStreamWidth / 2, kStreamHeight / 2));
  std::string hostile = source.resized;
  ASSERT_TRUE(test::setVp9ExplicitInterFrameSize(&hostile, kHostileWidth, kHostileHeight));

  std::vector<std::vector<uint32_t>> reference;
  for (size_t count = 1; count <= source.frames.size(); ++count) {
    reference.push_back(referencePicture(
        true, std::vector<std::string>(source.frames.begin(), source.frames.begin() + count)));
  }

  const std::string both = key + hostile;
  struct Case {
    const char* name;
    std::string packet;
    // Accepted packets show this many frames of the stream; the stream goes on after them.
    size_t shows;
  } const cases[] = {
      {"inter frame naming a large size", hostile, 0},
      {"superframe of a key frame and a large frame", test::vp9Superframe({key, hostile}), 0},
      {"frame reaching into the index",
       both + test::vp9SuperframeIndex({key.size(), hostile.size() + 1}), 0},
      {"index short of the data", both + test::vp9SuperframeIndex({key.size(), hostile.size() - 1}),
       0},
      {"frame beyond the packet", both + test::vp9SuperframeIndex({key.size(), hostile.size() + 8}),
       0},
      {"index naming an empty frame", both + test::vp9SuperframeIndex({0, both.size()}), 0},
      {"index of one frame too many",
       both + test::vp9SuperframeIndex({key.size(), hostile.size(), 1}), 0},
      // Without an index only the first frame is decoded: the key frame starts the stream anew.
      {"two frames without an index", both, 1},
  };
  const std::vector<Box> all = {Box{0, 0, kStreamWidth, kStreamHeight}};
  // A lambda, so that a failed assertion ends one case only.
  auto run = [&](const Case& c) {
    VideoDecoderVPX decoder(proto::VIDEO_ENCODING_VP9, 4);
    std::unique_ptr<FrameAligned> frame = makeFrame(kStreamWidth, kStreamHeight);
    auto expectPicture = [&](const std::vector<uint32_t>& picture) {
      for (int y = 0; y < kStreamHeight; ++y) {
        for (int x = 0; x < kStreamWidth; ++x)
          ASSERT_EQ(pixelAt(*frame, x, y), picture[y * kStreamWidth + x]) << x << "," << y;
      }
    };
    ASSERT_TRUE(decoder.decode(makePacket(proto::VIDEO_ENCODING_VP9, key, all), frame.get()));
    ASSERT_TRUE(
        decoder.decode(makePacket(proto::VIDEO_ENCODING_VP9, source.frames[1], all), frame.get()));

    const int64_t heap_before = heapInUse();
    {
      ScopedLogCapture log;
      const bool accepted =
          decoder.decode(makePacket(proto::VIDEO_ENCODING_VP9, c.packet, all), frame.get());
      EXPECT_EQ(accepted, c.shows != 0) << log.text();
      if (!accepted) {
        EXPECT_TRUE(log.contains("Size of the encoded frame doesn't match size in the header"))
            << log.text();
      }
      EXPECT_FALSE(log.contains("Decoding failed")) << log.text();
    }
    // A large frame that reached libvpx would have taken over a hundred megabytes.
    EXPECT_LT(heapInUse() - heap_before, 8 << 20);
    if (c.shows != 0)
      expectPicture(reference[c.shows - 1]);

    const size_t next = c.shows != 0 ? c.shows : 2;
    ASSERT_TRUE(decoder.decode(makePacket(proto::VIDEO_ENCODING_VP9, source.frames[next], all),
                               frame.get()));
    expectPicture(reference[next]);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c);
  }
}

// Superframes of frames of the right size are decoded frame by frame, the last one shown.
TEST(VideoDecoderVP9Test, SuperframesOfTheRightSizeDecode) {
  VpxTestEncoder encoder(true, kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  const std::vector<std::string> stream = encoder.encodeStream(4);
  ASSERT_EQ(stream.size(), 4u);
  const std::vector<uint32_t> reference = referencePicture(true, stream);

  VideoDecoderVPX decoder(proto::VIDEO_ENCODING_VP9, 2);
  std::unique_ptr<FrameAligned> frame = makeFrame(kWidth, kHeight);
  const std::vector<Box> all = {Box{0, 0, kWidth, kHeight}};
  ASSERT_TRUE(decoder.decode(
      makePacket(proto::VIDEO_ENCODING_VP9, test::vp9Superframe({stream[0], stream[1]}), all),
      frame.get()));
  ASSERT_TRUE(decoder.decode(
      makePacket(proto::VIDEO_ENCODING_VP9, test::vp9Superframe({stream[2], stream[3]}), all),
      frame.get()));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(pixelAt(*frame, x, y), reference[y * kWidth + x]) << x << "," << y;
  }
}

TEST(VideoDecoderVP9Test, NonI420PicturesFailSilently) {
  VpxTestEncoder encoder(true, kWidth, kHeight, /*i444=*/true);
  ASSERT_TRUE(encoder.ok());
  const std::vector<std::string> stream = encoder.encodeStream(1);
  ASSERT_EQ(stream.size(), 1u);
  VideoDecoderVPX decoder(proto::VIDEO_ENCODING_VP9, 2);
  std::unique_ptr<FrameAligned> frame = makeFrame(kWidth, kHeight);
  ScopedLogCapture log;
  EXPECT_FALSE(decoder.decode(
      makePacket(proto::VIDEO_ENCODING_VP9, stream[0], {Box{0, 0, kWidth, kHeight}}), frame.get()));
  EXPECT_FALSE(log.contains(" W ")) << log.text();
  EXPECT_FALSE(log.contains(" E ")) << log.text();
  EXPECT_EQ(pixelAt(*frame, 0, 0), 0u);
}

// A picture that is decoded but not shown gives no image.
TEST(VideoDecoderVP8Test, HiddenFrameGivesNoPicture) {
  VpxTestEncoder encoder(false, kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  std::vector<std::string> stream = encoder.encodeStream(1);
  ASSERT_EQ(stream.size(), 1u);
  // The frame tag's show_frame bit.
  stream[0][0] = static_cast<char>(stream[0][0] & ~0x10);

  VideoDecoderVPX decoder(proto::VIDEO_ENCODING_VP8, 2);
  std::unique_ptr<FrameAligned> frame = makeFrame(kWidth, kHeight);
  ScopedLogCapture log;
  EXPECT_FALSE(decoder.decode(
      makePacket(proto::VIDEO_ENCODING_VP8, stream[0], {Box{0, 0, kWidth, kHeight}}), frame.get()));
  EXPECT_TRUE(log.contains("No video frame decoded")) << log.text();
  EXPECT_EQ(pixelAt(*frame, 0, 0), 0u);
}

TEST(VideoDecoderVPXDeathTest, OtherEncodingsAreFatal) {
  EXPECT_DEATH(VideoDecoderVPX(proto::VIDEO_ENCODING_ZSTD, 2), "Unsupported video encoding: 1");
}

TEST(VideoDecoderVPXThreadsTest, ThreadCountFromTheHardware) {
  struct Case {
    unsigned hardware;
    int threads;
  } const cases[] = {{0, 2}, {1, 2}, {7, 2}, {8, 4}, {11, 4}, {12, 8}, {64, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(VideoDecoderVPX::threadCount(c.hardware), c.threads) << c.hardware;
}

TEST(VideoDecoderTest, CreateByEncoding) {
  ScopedLogCapture log;
  EXPECT_NE(VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD), nullptr);
  EXPECT_NE(VideoDecoder::create(proto::VIDEO_ENCODING_VP8), nullptr);
  EXPECT_NE(VideoDecoder::create(proto::VIDEO_ENCODING_VP9), nullptr);
  EXPECT_EQ(VideoDecoder::create(proto::VIDEO_ENCODING_UNKNOWN), nullptr);
  EXPECT_EQ(VideoDecoder::create(static_cast<proto::VideoEncoding>(3)), nullptr);
  EXPECT_TRUE(log.contains("VPX(2) Ctor"));
  EXPECT_TRUE(log.contains("VPX(4) Ctor"));
  EXPECT_EQ(log.count("] Dtor"), 2u) << log.text();
}

}  // namespace
}  // namespace base
