// The video decoders on 1080p streams next to the bare libraries doing the same work: VP8 and VP9
// through VideoDecoderVPX against vpx_codec_decode + I420ToARGB with the same threads, and raw
// zstd frames through VideoDecoderZstd against one-shot ZSTD_decompress plus one translation. The
// hostile VP8 key frame and VP9 packets report their time and how much the process grew; a VP8
// packet of two million rectangles reports the time of its refusal.

#include <libyuv/convert_argb.h>
#include <malloc.h>
#include <unistd.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/codec/pixel_translator.h"
#include "base/codec/video_decoder_vpx.h"
#include "base/codec/video_decoder_zstd.h"
#include "base/desktop/frame_aligned.h"
#include "base/logging.h"
#include "base/test/vp9_test_packets.h"
#include "base/test/vpx_test_encoder.h"
#include "desktop_picture.h"
#include "timed.h"

namespace {

using bench::timed;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kStreamFrames = 30;

// Errors only: the decoders log their construction.
void quietLogging() {
  static const bool done = [] {
    base::LoggingSettings settings;
    settings.min_log_level = base::LOG_ERROR;
    base::initLogging(settings);
    return true;
  }();
  (void)done;
}

const std::vector<std::string>& vpxStream(bool vp9) {
  static std::map<bool, std::vector<std::string>> streams;
  auto found = streams.find(vp9);
  if (found != streams.end())
    return found->second;
  base::test::VpxTestEncoder encoder(vp9, kWidth, kHeight, false, 4);
  return streams[vp9] = encoder.encodeStream(kStreamFrames, base::test::TestPicture::kDesktop);
}

std::unique_ptr<base::FrameAligned> makeTarget() {
  std::unique_ptr<base::FrameAligned> frame =
      base::FrameAligned::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB(), 32);
  std::memset(frame->frameData(), 0, static_cast<size_t>(kWidth) * kHeight * 4);
  return frame;
}

proto::VideoPacket wholeFramePacket(proto::VideoEncoding encoding, const std::string& data) {
  proto::VideoPacket packet;
  packet.set_encoding(encoding);
  proto::Rect* rect = packet.add_dirty_rect();
  rect->set_width(kWidth);
  rect->set_height(kHeight);
  packet.set_data(data);
  return packet;
}

// Both ways in every iteration, in turns, so that a busy machine slows them alike and neither
// always finds the caches warmed by the other. The iteration time is the decoder's; the counters
// give both in milliseconds and their ratio.
template <typename ThroughDecoder, typename Bare>
void runSideBySide(benchmark::State& state, ThroughDecoder&& through_decoder, Bare&& bare) {
  double decoder_time = 0;
  double bare_time = 0;
  bool decoder_first = true;
  for (auto _ : state) {
    if (!decoder_first)
      bare_time += timed(bare);
    const double elapsed = timed(through_decoder);
    state.SetIterationTime(elapsed);
    decoder_time += elapsed;
    if (decoder_first)
      bare_time += timed(bare);
    decoder_first = !decoder_first;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["decoder_ms"] = decoder_time * 1e3 / iterations;
  state.counters["bare_ms"] = bare_time * 1e3 / iterations;
  state.counters["ratio"] = decoder_time / bare_time;
}

// state.range(0): 0 VP8, 1 VP9. Each way decodes the whole stream from its key frame with a new
// decoder of the same thread count.
void BM_VpxDecode(benchmark::State& state) {
  quietLogging();
  const bool vp9 = state.range(0) == 1;
  const proto::VideoEncoding encoding = vp9 ? proto::VIDEO_ENCODING_VP9 : proto::VIDEO_ENCODING_VP8;
  const std::vector<std::string>& stream = vpxStream(vp9);
  std::vector<proto::VideoPacket> packets;
  for (const std::string& data : stream)
    packets.push_back(wholeFramePacket(encoding, data));
  std::unique_ptr<base::FrameAligned> frame = makeTarget();
  const unsigned hardware_threads = std::thread::hardware_concurrency();

  auto throughDecoder = [&]() {
    base::VideoDecoderVPX decoder(encoding, hardware_threads);
    for (const proto::VideoPacket& packet : packets) {
      if (!decoder.decode(packet, frame.get()))
        state.SkipWithError("decoding failed");
    }
  };
  auto bare = [&]() {
    vpx_codec_ctx_t codec;
    vpx_codec_dec_cfg_t config = {};
    config.threads = static_cast<unsigned>(base::VideoDecoderVPX::threadCount(hardware_threads));
    vpx_codec_dec_init(&codec, vp9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx(), &config, 0);
    for (const std::string& data : stream) {
      vpx_codec_decode(&codec, reinterpret_cast<const uint8_t*>(data.data()),
                       static_cast<unsigned>(data.size()), nullptr, 0);
      vpx_codec_iter_t iterator = nullptr;
      const vpx_image_t* image = vpx_codec_get_frame(&codec, &iterator);
      if (!image) {
        state.SkipWithError("no picture");
        break;
      }
      libyuv::I420ToARGB(image->planes[0], image->stride[0], image->planes[1], image->stride[1],
                         image->planes[2], image->stride[1], frame->frameData(), frame->stride(),
                         kWidth, kHeight);
    }
    vpx_codec_destroy(&codec);
  };

  runSideBySide(state, throughDecoder, bare);
  state.counters["frames"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_VpxDecode)
    ->ArgName("vp9")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A desktop-like 1080p frame in the host's format, compressed as one stream of one rectangle.
struct ZstdInput {
  explicit ZstdInput(bool rgb565)
      : format(rgb565 ? base::PixelFormat::RGB565() : base::PixelFormat::ARGB()) {
    const std::vector<uint32_t> argb = bench::desktopPicture(kWidth, kHeight);
    if (rgb565) {
      const std::vector<uint16_t> narrow = bench::toRgb565(argb);
      raw.assign(reinterpret_cast<const char*>(narrow.data()), narrow.size() * 2);
    } else {
      raw.assign(reinterpret_cast<const char*>(argb.data()), argb.size() * 4);
    }
    compressed.resize(ZSTD_compressBound(raw.size()));
    compressed.resize(
        ZSTD_compress(compressed.data(), compressed.size(), raw.data(), raw.size(), 3));
  }

  base::PixelFormat format;
  std::string raw;
  std::string compressed;
};

// state.range(0): 0 ARGB source, 1 RGB565 source.
void BM_ZstdDecode(benchmark::State& state) {
  quietLogging();
  const ZstdInput input(state.range(0) == 1);
  std::unique_ptr<base::FrameAligned> frame = makeTarget();

  base::VideoDecoderZstd decoder;
  proto::VideoPacket first = wholeFramePacket(proto::VIDEO_ENCODING_ZSTD, input.compressed);
  proto::VideoPacketFormat* format = first.mutable_format();
  format->mutable_video_rect()->set_width(kWidth);
  format->mutable_video_rect()->set_height(kHeight);
  proto::PixelFormat* pixel = format->mutable_pixel_format();
  pixel->set_bits_per_pixel(input.format.bitsPerPixel());
  pixel->set_red_max(input.format.redMax());
  pixel->set_green_max(input.format.greenMax());
  pixel->set_blue_max(input.format.blueMax());
  pixel->set_red_shift(input.format.redShift());
  pixel->set_green_shift(input.format.greenShift());
  pixel->set_blue_shift(input.format.blueShift());
  if (!decoder.decode(first, frame.get()))
    state.SkipWithError("decoding failed");
  const proto::VideoPacket packet = wholeFramePacket(proto::VIDEO_ENCODING_ZSTD, input.compressed);

  std::unique_ptr<base::PixelTranslator> translator =
      base::PixelTranslator::create(input.format, base::PixelFormat::ARGB());
  std::vector<uint8_t> source(input.raw.size());
  const int source_stride = kWidth * input.format.bytesPerPixel();
  auto bare = [&]() {
    ZSTD_decompress(source.data(), source.size(), input.compressed.data(), input.compressed.size());
    translator->translate(source.data(), source_stride, frame->frameData(), frame->stride(), kWidth,
                          kHeight);
  };

  auto throughDecoder = [&]() {
    if (!decoder.decode(packet, frame.get()))
      state.SkipWithError("decoding failed");
  };

  runSideBySide(state, throughDecoder, bare);
}
BENCHMARK(BM_ZstdDecode)
    ->ArgName("rgb565")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Resident memory of the process now, in KiB.
int64_t residentKilobytes() {
  long pages_total = 0;
  long pages_resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2)
      pages_resident = 0;
    std::fclose(statm);
  }
  return static_cast<int64_t>(pages_resident) * sysconf(_SC_PAGESIZE) / 1024;
}

// A 60-byte VP8 key frame that declares 16383 × 16383, into a 1080p frame.
void BM_HostileVp8KeyFrame(benchmark::State& state) {
  quietLogging();
  std::string data(60, '\x5a');
  const uint32_t tag = 0x10 | (40u << 5);
  const uint8_t header[10] = {static_cast<uint8_t>(tag),
                              static_cast<uint8_t>(tag >> 8),
                              static_cast<uint8_t>(tag >> 16),
                              0x9d,
                              0x01,
                              0x2a,
                              0xff,
                              0x3f,
                              0xff,
                              0x3f};
  std::memcpy(data.data(), header, sizeof(header));
  const proto::VideoPacket packet = wholeFramePacket(proto::VIDEO_ENCODING_VP8, data);
  std::unique_ptr<base::FrameAligned> frame = makeTarget();
  base::LoggingSettings settings;
  settings.min_log_level = base::LOG_FATAL;
  base::initLogging(settings);

  base::VideoDecoderVPX decoder(proto::VIDEO_ENCODING_VP8, std::thread::hardware_concurrency());
  const int64_t before = residentKilobytes();
  for (auto _ : state) {
    if (decoder.decode(packet, frame.get()))
      state.SkipWithError("the hostile frame was decoded");
  }
  state.counters["resident_growth_kib"] = static_cast<double>(residentKilobytes() - before);
  base::initLogging(base::LoggingSettings());
  quietLogging();
}
BENCHMARK(BM_HostileVp8KeyFrame)->Unit(benchmark::kMicrosecond);

// A 1080p VP9 stream and the hostile packets made from it: an inter frame that names 16384 × 16384
// of its own, that frame after a right-sized key frame in a superframe, the two without an index
// (only the key frame is decoded), and superframe indexes that do not add up to the packet.
struct HostileVp9Packets {
  HostileVp9Packets() {
    base::test::Vp9ResizingStream stream =
        base::test::vp9ResizingStream(kWidth, kHeight, 1, std::thread::hardware_concurrency());
    if (stream.frames.size() != 1)
      return;
    key = stream.frames[0];
    std::string large = stream.resized;
    if (!base::test::setVp9ExplicitInterFrameSize(&large, 16384, 16384))
      return;
    const std::string both = key + large;
    cases = {
        {"inter frame naming 16384x16384", large, false},
        {"superframe of a key frame and it", base::test::vp9Superframe({key, large}), false},
        {"index reaching into itself",
         both + base::test::vp9SuperframeIndex({key.size(), large.size() + 1}), false},
        {"index beyond the packet",
         both + base::test::vp9SuperframeIndex({key.size(), large.size() + 64}), false},
        {"the two without an index", both, true},
    };
  }

  struct Case {
    const char* name;
    std::string data;
    bool accepted;
  };

  std::string key;
  std::vector<Case> cases;
};

const HostileVp9Packets& hostileVp9Packets() {
  static const HostileVp9Packets packets;
  return packets;
}

// state.range(0): the hostile packet. A decoder that has decoded the 1080p key frame is fed the
// packet in every iteration; the iteration time is that of the packet, and the counters give the
// resident memory that the key frame took and how much more the hostile packets took after it.
void BM_HostileVp9Packet(benchmark::State& state) {
  const HostileVp9Packets& packets = hostileVp9Packets();
  const size_t which = static_cast<size_t>(state.range(0));
  if (which >= packets.cases.size()) {
    state.SkipWithError("no hostile packets");
    return;
  }
  const HostileVp9Packets::Case& hostile = packets.cases[which];
  state.SetLabel(hostile.name);
  std::unique_ptr<base::FrameAligned> frame = makeTarget();
  base::LoggingSettings settings;
  settings.min_log_level = base::LOG_FATAL;
  base::initLogging(settings);

  {
    // Memory that earlier runs freed goes back to the system first, so that it cannot hide what
    // this decoder takes.
    malloc_trim(0);
    const int64_t before_decoder = residentKilobytes();
    base::VideoDecoderVPX decoder(proto::VIDEO_ENCODING_VP9, std::thread::hardware_concurrency());
    if (!decoder.decode(wholeFramePacket(proto::VIDEO_ENCODING_VP9, packets.key), frame.get()))
      state.SkipWithError("the key frame was not decoded");
    const int64_t after_key = residentKilobytes();
    const proto::VideoPacket packet = wholeFramePacket(proto::VIDEO_ENCODING_VP9, hostile.data);
    for (auto _ : state) {
      if (decoder.decode(packet, frame.get()) != hostile.accepted)
        state.SkipWithError(hostile.accepted ? "refused" : "accepted");
    }
    state.counters["key_frame_resident_mib"] =
        static_cast<double>(after_key - before_decoder) / 1024.0;
    state.counters["growth_mib"] = static_cast<double>(residentKilobytes() - after_key) / 1024.0;
  }
  base::initLogging(base::LoggingSettings());
  quietLogging();
}
BENCHMARK(BM_HostileVp9Packet)->ArgName("packet")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A parsed 1080p VP8 packet whose two million rectangles each cover the whole frame: the packet
// is refused before any conversion.
void BM_Vp8PacketOfTwoMillionRectangles(benchmark::State& state) {
  const std::vector<std::string>& stream = vpxStream(false);
  std::unique_ptr<base::FrameAligned> frame = makeTarget();
  base::LoggingSettings settings;
  settings.min_log_level = base::LOG_FATAL;
  base::initLogging(settings);

  base::VideoDecoderVPX decoder(proto::VIDEO_ENCODING_VP8, std::thread::hardware_concurrency());
  if (!decoder.decode(wholeFramePacket(proto::VIDEO_ENCODING_VP8, stream[0]), frame.get()))
    state.SkipWithError("the key frame was not decoded");
  proto::VideoPacket packet = wholeFramePacket(proto::VIDEO_ENCODING_VP8, stream[1]);
  for (int i = 1; i < 2000000; ++i)
    *packet.add_dirty_rect() = packet.dirty_rect(0);
  for (auto _ : state) {
    if (decoder.decode(packet, frame.get()))
      state.SkipWithError("the rectangles were converted");
  }
  state.counters["rectangles"] = static_cast<double>(packet.dirty_rect_size());
  base::initLogging(base::LoggingSettings());
  quietLogging();
}
BENCHMARK(BM_Vp8PacketOfTwoMillionRectangles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
