// Recording of a changing 1080p desktop-like picture: WebmFileWriter::addFrame (conversion, VP8
// encoding, muxing into a file) next to a bare ARGBToI420 + vpx_codec_encode loop with the same
// encoder settings. The writer's cost is the ratio of the two; WriterAgainstBareInterleaved runs
// both on the same frames in turns, so that a busy machine loads them alike. Each time also goes
// beside the 60 ms recording tick ("of_tick").

#include <libyuv/convert.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/codec/webm_file_writer.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/pixel_format.h"
#include "base/test/scoped_temp_dir.h"

namespace {

// Measures what the writer adds on top of colour conversion and VP8 encoding by feeding both paths
// the same prepared pictures. makeDesktopFrames draws a short cycle of frames once, and
// desktopFrames shares it among the benchmarks, so drawing stays outside the timed loops.
// BareEncoder stands for the minimum work: convert into its own planes, encode, and drain the
// packets. Each benchmark first submits frame 0 untimed, then walks the cycle from frame 1 and
// wraps around. The first two report through setTickShare, while the interleaved one keeps a
// separate total for each path.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameCount = 16;
constexpr double kTickMs = 60.0;

using Clock = std::chrono::steady_clock;

void fillRect(base::Frame* frame, int left, int top, int width, int height, uint32_t colour) {
  // Clipping keeps a rectangle that sticks out from running into the next row or past the buffer.
  // The limits are the constants, not the frame's own size, so the frame must be kWidth by kHeight
  // with 32-bit pixels.
  for (int y = std::max(top, 0); y < std::min(top + height, kHeight); ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameDataAtPos(0, y));
    for (int x = std::max(left, 0); x < std::min(left + width, kWidth); ++x)
      row[x] = colour;
  }
}

// A desktop: flat background, a task bar, two windows with title bars and rows of dark "glyphs"
// on white. Frame |index| scrolls the text by a line, moves the second window and the cursor.
std::vector<std::unique_ptr<base::FrameAligned>> makeDesktopFrames() {
  // The fixed seed gives the same glyphs, and so the same encoding work, in every run.
  std::mt19937 random(20261226);
  // 64 glyphs of 8 rows by 6 columns, one byte per dot, about a third of them dark.
  std::vector<uint8_t> glyphs(64 * 6 * 8);
  for (uint8_t& glyph : glyphs)
    glyph = random() % 3 == 0;

  std::vector<std::unique_ptr<base::FrameAligned>> frames;
  for (int index = 0; index < kFrameCount; ++index) {
    auto frame =
        base::FrameAligned::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB(), 32);
    fillRect(frame.get(), 0, 0, kWidth, kHeight, 0xFF2F5F8F);
    fillRect(frame.get(), 0, kHeight - 40, kWidth, 40, 0xFF202020);
    // The text window.
    fillRect(frame.get(), 100, 80, 1100, 800, 0xFFFFFFFF);
    fillRect(frame.get(), 100, 80, 1100, 30, 0xFF3C3C3C);
    for (int line = 0; line < 48; ++line) {
      const int y0 = 120 + line * 16;
      for (int column = 0; column < 130; ++column) {
        const size_t glyph = static_cast<size_t>((line + index) * 131 + column) % 64;
        for (int gy = 0; gy < 8; ++gy) {
          for (int gx = 0; gx < 6; ++gx) {
            if (glyphs[(glyph * 8 + gy) * 6 + gx])
              fillRect(frame.get(), 110 + column * 8 + gx, y0 + gy, 1, 1, 0xFF101010);
          }
        }
      }
    }
    // The moving window and the cursor.
    fillRect(frame.get(), 1000 + index * 20, 300 + index * 10, 700, 500, 0xFFECECEC);
    // Drawn after the text, so the window covers it. From index 12 on the window passes the right
    // edge (1240 + 700 = 1940) and fillRect cuts it.
    fillRect(frame.get(), 1000 + index * 20, 300 + index * 10, 700, 30, 0xFF5A2D82);
    fillRect(frame.get(), 900 + index * 37, 600 - index * 11, 12, 18, 0xFF000000);
    frames.push_back(std::move(frame));
  }
  return frames;
}

const std::vector<std::unique_ptr<base::FrameAligned>>& desktopFrames() {
  // Built on the first call and never freed, about 133 MB for 16 frames. Callers fetch it before
  // they start their clocks.
  static const auto* frames = new std::vector(makeDesktopFrames());
  return *frames;
}

// The same picture layout and encoder settings as the writer's encoder, without the file.
class BareEncoder {
 public:
  BareEncoder() {
    // Rounds up to whole 16-pixel macroblocks: 1920 stays, 1080 becomes 1088, and the chroma
    // stride is 960. The conversion writes only the 1080 visible rows, so the padding rows keep
    // the fill value 128.
    const int aligned_width = (kWidth + 15) / 16 * 16;
    const int aligned_height = (kHeight + 15) / 16 * 16;
    const int chroma_stride = (aligned_width / 2 + 15) / 16 * 16;
    const size_t y_size = static_cast<size_t>(aligned_width) * aligned_height;
    const size_t chroma_size = static_cast<size_t>(aligned_height / 2) * chroma_stride;
    buffer_.assign(y_size + 2 * chroma_size, 128);
    image_.fmt = VPX_IMG_FMT_YV12;
    image_.w = image_.d_w = kWidth;
    image_.h = image_.d_h = kHeight;
    image_.x_chroma_shift = image_.y_chroma_shift = 1;
    // The image only points into buffer_, which must not be resized after this.
    image_.planes[VPX_PLANE_Y] = buffer_.data();
    image_.planes[VPX_PLANE_U] = buffer_.data() + y_size;
    image_.planes[VPX_PLANE_V] = buffer_.data() + y_size + chroma_size;
    image_.stride[VPX_PLANE_Y] = aligned_width;
    image_.stride[VPX_PLANE_U] = image_.stride[VPX_PLANE_V] = chroma_stride;

    vpx_codec_enc_cfg_t config;
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0);
    // Half the hardware threads, rounded up: 8 give 4, and 1 still gives 1.
    config.g_threads = (std::thread::hardware_concurrency() + 1) / 2;
    config.g_profile = 2;
    config.g_w = kWidth;
    config.g_h = kHeight;
    // Timestamps and durations count in microseconds.
    config.g_timebase = {1, 1000000};
    config.g_pass = VPX_RC_ONE_PASS;
    // No lookahead and no dropped frames, so each submitted picture is encoded within its own call
    // and its cost falls in the right iteration.
    config.g_lag_in_frames = 0;
    config.rc_dropframe_thresh = 0;
    config.rc_end_usage = VPX_CBR;
    config.rc_target_bitrate = 1000;
    config.rc_min_quantizer = 20;
    config.rc_max_quantizer = 30;
    config.rc_undershoot_pct = 100;
    config.rc_overshoot_pct = 15;
    // Key frames are far apart, so the timed frames are nearly all inter frames.
    config.kf_min_dist = config.kf_max_dist = 1000;
    // The controls need an initialised codec; && stops at the first failure and leaves ok_ false,
    // which callers must check before encode().
    ok_ = vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config, 0) == VPX_CODEC_OK &&
          vpx_codec_control(&codec_, VP8E_SET_CPUUSED, 16) == VPX_CODEC_OK &&
          vpx_codec_control(&codec_, VP8E_SET_SCREEN_CONTENT_MODE, 1u) == VPX_CODEC_OK &&
          vpx_codec_control(&codec_, VP8E_SET_NOISE_SENSITIVITY, 0u) == VPX_CODEC_OK;
  }
  ~BareEncoder() { vpx_codec_destroy(&codec_); }

  bool ok() const { return ok_; }

  size_t encode(const base::Frame& frame) {
    libyuv::ARGBToI420(frame.frameData(), frame.stride(), image_.planes[VPX_PLANE_Y],
                       image_.stride[VPX_PLANE_Y], image_.planes[VPX_PLANE_U],
                       image_.stride[VPX_PLANE_U], image_.planes[VPX_PLANE_V],
                       image_.stride[VPX_PLANE_V], kWidth, kHeight);
    // The duration of 80000 is 80 ms in the time base set above.
    vpx_codec_encode(&codec_, &image_, 0, 80000, 0, VPX_DL_REALTIME);
    vpx_codec_iter_t iter = nullptr;
    size_t bytes = 0;
    // The iterator must start at null, and the loop runs until the encoder has no packets left.
    // Packets of other kinds are not counted.
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iter)) {
      if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
        bytes += packet->data.frame.sz;
    }
    return bytes;
  }

 private:
  std::vector<uint8_t> buffer_;
  vpx_image_t image_{};
  vpx_codec_ctx_t codec_{};
  bool ok_ = false;
};

void setTickShare(benchmark::State& state, Clock::duration total) {
  // The lower bound of 1 avoids dividing by zero when no iteration ran. For example, 3 s over 250
  // iterations is 12 ms per frame, or 0.2 of a tick.
  const double ms_per_frame = std::chrono::duration<double, std::milli>(total).count() /
                              std::max<int64_t>(state.iterations(), 1);
  state.counters["ms_per_frame"] = ms_per_frame;
  state.counters["of_tick"] = ms_per_frame / kTickMs;
}

void WebmFileWriterAddFrame(benchmark::State& state) {
  const auto& frames = desktopFrames();
  // Declared before the writer so that it is destroyed after it: the writer is gone before the
  // folder is.
  base::test::ScopedTempDir folder;
  base::WebmFileWriter writer(folder.path().string());
  writer.addFrame(*frames[0]);  // Opens the file and gives the key frame.
  size_t index = 1;
  const Clock::time_point start = Clock::now();
  for (auto _ : state)
    writer.addFrame(*frames[index++ % frames.size()]);
  setTickShare(state, Clock::now() - start);
}
// Wall-clock time, because the encoder's worker threads do not show in the CPU time of the
// benchmark thread.
BENCHMARK(WebmFileWriterAddFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareArgbToI420AndVp8Encode(benchmark::State& state) {
  const auto& frames = desktopFrames();
  BareEncoder encoder;
  if (!encoder.ok()) {
    state.SkipWithError("encoder");
    return;
  }
  // Takes the key frame before the clock starts, as the writer's benchmark does.
  encoder.encode(*frames[0]);
  size_t index = 1;
  const Clock::time_point start = Clock::now();
  for (auto _ : state)
    benchmark::DoNotOptimize(encoder.encode(*frames[index++ % frames.size()]));
  setTickShare(state, Clock::now() - start);
}
BENCHMARK(BareArgbToI420AndVp8Encode)->Unit(benchmark::kMillisecond)->UseRealTime();

// One writer frame and one bare frame per iteration, the same picture for both.
void WriterAgainstBareInterleaved(benchmark::State& state) {
  const auto& frames = desktopFrames();
  base::test::ScopedTempDir folder;
  base::WebmFileWriter writer(folder.path().string());
  BareEncoder encoder;
  if (!encoder.ok()) {
    state.SkipWithError("encoder");
    return;
  }
  // Both encoders get the same first picture, so their reference frames start from the same
  // content.
  writer.addFrame(*frames[0]);
  encoder.encode(*frames[0]);
  Clock::duration writer_time{};
  Clock::duration bare_time{};
  size_t index = 1;
  for (auto _ : state) {
    const base::Frame& frame = *frames[index++ % frames.size()];
    const Clock::time_point t0 = Clock::now();
    writer.addFrame(frame);
    // One reading ends the writer's span and starts the bare encoder's, so nothing between them
    // goes uncounted.
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(encoder.encode(frame));
    bare_time += Clock::now() - t1;
    writer_time += t1 - t0;
  }
  const double iterations = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  const double writer_ms =
      std::chrono::duration<double, std::milli>(writer_time).count() / iterations;
  const double bare_ms = std::chrono::duration<double, std::milli>(bare_time).count() / iterations;
  state.counters["writer_ms"] = writer_ms;
  state.counters["bare_ms"] = bare_ms;
  // Above 1 is the writer's extra cost: 13 ms against 10 ms gives 1.3.
  state.counters["ratio"] = bare_ms > 0 ? writer_ms / bare_ms : 0;
  state.counters["writer_of_tick"] = writer_ms / kTickMs;
}
// The reported iteration time covers both paths together; the split is in the counters.
BENCHMARK(WriterAgainstBareInterleaved)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
