// Pixel translation at 1080p and 2160p, random and desktop-like content: the translator next to a
// plain scalar loop over the same tables and next to memcpy of the target's bytes, in nanoseconds
// per pixel and as ratios.

#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/codec/pixel_translator.h"
#include "desktop_picture.h"

namespace {

// Times three ways of filling the same 32-bit target buffer and turns the sums into per-pixel
// costs and ratios. Input draws the picture and packs it into the chosen source format;
// BM_Translation then fills its lookup tables and wraps each way in a lambda, all before the first
// timed iteration. Each iteration passes the three lambdas to timed() in a rotating order and adds
// the results to running totals. The values listed in arguments() arrive as state.range(0) to
// state.range(2), so their order there must match the indices read in Input.
struct Resolution {
  int width;
  int height;
};

// Indexed by state.range(0) without a bounds check; the resolution loop in arguments() must stop
// at the length of this array.
constexpr Resolution kResolutions[] = {{1920, 1080}, {3840, 2160}};

// state.range(0): resolution index; state.range(1): 0 desktop-like, 1 random;
// state.range(2): 0 RGB565 source (one table), 1 ARGB source (three tables).
struct Input {
  explicit Input(const benchmark::State& state)
      : width(kResolutions[state.range(0)].width), height(kResolutions[state.range(0)].height) {
    const std::vector<uint32_t> argb = state.range(1) == 0 ? bench::desktopPicture(width, height)
                                                           : bench::randomPicture(width, height);
    sixteen_bits = state.range(2) == 0;
    if (sixteen_bits) {
      const std::vector<uint16_t> rgb565 = bench::toRgb565(argb);
      source.resize(rgb565.size() * 2);
      std::memcpy(source.data(), rgb565.data(), source.size());
    } else {
      source.resize(argb.size() * 4);
      std::memcpy(source.data(), argb.data(), source.size());
    }
    target.resize(static_cast<size_t>(width) * height * 4);
  }

  base::PixelFormat format() const {
    return sixteen_bits ? base::PixelFormat::RGB565() : base::PixelFormat::ARGB();
  }
  int sourceStride() const { return width * (sixteen_bits ? 2 : 4); }

  int width;
  int height;
  bool sixteen_bits;
  std::vector<uint8_t> source;
  std::vector<uint8_t> target;
};

// Seconds that |work| takes.
template <typename Work>
double timed(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  // Makes the optimiser treat the written memory as read, so the stores into the target cannot be
  // dropped or moved past the second clock reading.
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three ways in turn in every iteration, so that a busy machine slows them alike; the
// iteration time is the translator's.
void BM_Translation(benchmark::State& state) {
  Input input(state);
  const base::PixelFormat format = input.format();
  std::unique_ptr<base::PixelTranslator> translator =
      base::PixelTranslator::create(format, base::PixelFormat::ARGB());

  // The translator's tables, walked by the simplest loop.
  std::vector<uint32_t> table;
  std::vector<uint32_t> red(256), green(256), blue(256);
  if (input.sixteen_bits) {
    table.resize(65536);
    for (uint32_t v = 0; v < 65536; ++v) {
      // Each field is stretched to 0..255 with integer division before the shift, since * and /
      // bind tighter than <<. For v = 0x8410 the fields are 16, 32 and 16, which give 131, 129 and
      // 131, so the entry is 0xFF838183.
      table[v] = ((v >> 11) & 31) * 255 / 31 << 16 | ((v >> 5) & 63) * 255 / 63 << 8 |
                 (v & 31) * 255 / 31 | 0xFF000000;
    }
  } else {
    for (uint32_t k = 0; k < 256; ++k) {
      // Entries are already shifted into place, so the loop only has to OR three lookups together.
      red[k] = k << 16;
      green[k] = k << 8;
      blue[k] = k;
    }
  }
  // Read once here, so that the scalar loop makes no format calls per pixel; only its three-table
  // branch uses them.
  const uint32_t red_shift = format.redShift();
  const uint32_t green_shift = format.greenShift();
  const uint32_t blue_shift = format.blueShift();
  const uint32_t red_max = format.redMax();
  const uint32_t green_max = format.greenMax();
  const uint32_t blue_max = format.blueMax();
  auto scalarLoop = [&]() {
    for (int y = 0; y < input.height; ++y) {
      uint32_t* out =
          reinterpret_cast<uint32_t*>(input.target.data()) + static_cast<size_t>(y) * input.width;
      if (input.sixteen_bits) {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(input.source.data()) +
                             static_cast<size_t>(y) * input.width;
        for (int x = 0; x < input.width; ++x)
          out[x] = table[in[x]];
      } else {
        const uint32_t* in = reinterpret_cast<const uint32_t*>(input.source.data()) +
                             static_cast<size_t>(y) * input.width;
        for (int x = 0; x < input.width; ++x) {
          const uint32_t v = in[x];
          out[x] = red[(v >> red_shift) & red_max] | green[(v >> green_shift) & green_max] |
                   blue[(v >> blue_shift) & blue_max] | 0xFF000000;
        }
      }
    }
  };
  // As long as the target, so memcpy moves four bytes per pixel even when the source has two.
  std::vector<uint8_t> copy_source(input.target.size(), 0x5a);

  double translator_time = 0;
  double scalar_time = 0;
  double memcpy_time = 0;
  auto translate = [&]() {
    translator->translate(input.source.data(), input.sourceStride(), input.target.data(),
                          input.width * 4, input.width, input.height);
  };
  auto copy = [&]() { std::memcpy(input.target.data(), copy_source.data(), input.target.size()); };

  // The order turns every iteration, so that no way always finds the caches warmed by another.
  int turn = 0;
  for (auto _ : state) {
    for (int step = 0; step < 3; ++step) {
      // Turn 0 runs translator, scalar, memcpy; turn 1 scalar, memcpy, translator; turn 2 memcpy,
      // translator, scalar. Case 0 comes up exactly once per iteration, so the iteration time is
      // set once.
      switch ((turn + step) % 3) {
        case 0: {
          const double elapsed = timed(translate);
          state.SetIterationTime(elapsed);
          translator_time += elapsed;
          break;
        }
        case 1:
          scalar_time += timed(scalarLoop);
          break;
        default:
          memcpy_time += timed(copy);
          break;
      }
    }
    ++turn;
  }

  // One 1080p iteration is 2073600 pixels, so 2.0736 ms of translation reads as 1 ns per pixel. A
  // ratio below 1 means the translator was the faster.
  const double pixels = static_cast<double>(input.width) * input.height * state.iterations();
  state.counters["translator_ns_px"] = translator_time * 1e9 / pixels;
  state.counters["scalar_ns_px"] = scalar_time * 1e9 / pixels;
  state.counters["memcpy_ns_px"] = memcpy_time * 1e9 / pixels;
  state.counters["vs_scalar"] = translator_time / scalar_time;
  state.counters["vs_memcpy"] = translator_time / memcpy_time;
}

void arguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"res", "random", "argb"});
  // Two values for each of three arguments give eight runs.
  for (int64_t resolution = 0; resolution < 2; ++resolution)
    for (int64_t content = 0; content < 2; ++content)
      for (int64_t source = 0; source < 2; ++source)
        benchmark->Args({resolution, content, source});
  benchmark->Unit(benchmark::kMillisecond);
}

// Manual time makes the library use the value from SetIterationTime; otherwise the scalar loop and
// memcpy would count too.
BENCHMARK(BM_Translation)->Apply(arguments)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
