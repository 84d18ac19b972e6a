// The sound path's costs: Opus decoding through the decoder next to a bare libopus loop on the
// same packets (with the real-time factor, decode time over audio time), one 20 ms render step
// (player, ring, converter) next to a plain copy of its bytes, and the render thread's wake-up
// latency on the semaphore.

#include <opus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/audio/audio_player.h"
#include "base/audio/platform/audio_device_model.h"
#include "base/audio/platform/core_audio.h"
#include "base/audio/platform/mach_semaphore.h"
#include "base/audio/ring_buffer.h"
#include "base/codec/audio_decoder_opus.h"

namespace {

// Samples per channel: 48000 × 0.02 = 960. A stereo buffer needs twice as many values.
constexpr int kFrameSamples = 960;  // 20 ms.
constexpr int kFramesPerPacket = 5;
constexpr int kPackets = 50;  // 5 s of sound.
// 50 × 5 × 0.02 = 5 seconds, the divisor of the real-time factor.
constexpr double kAudioSeconds = kPackets * kFramesPerPacket * 0.02;

// Music-like stereo: two tones and a little noise, encoded at 128 kbit/s.
const std::vector<proto::AudioPacket>& opusPackets() {
  // Built once, at the first call, and shared by both decoding benchmarks, which fetch it before
  // their timed loops. Encoding is thus never measured, and both decode the same bytes.
  static const std::vector<proto::AudioPacket> packets = [] {
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(128000));
    std::vector<proto::AudioPacket> made;
    std::vector<opus_int16> pcm(2 * kFrameSamples);
    uint32_t noise = 1;
    int64_t sample = 0;
    for (int p = 0; p < kPackets; ++p) {
      proto::AudioPacket packet;
      packet.set_encoding(proto::AUDIO_ENCODING_OPUS);
      packet.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
      packet.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
      packet.set_channels(proto::AudioPacket::CHANNELS_STEREO);
      for (int f = 0; f < kFramesPerPacket; ++f) {
        for (int i = 0; i < kFrameSamples; ++i, ++sample) {
          const double t = static_cast<double>(sample) / 48000.0;
          // A linear congruential step on an unsigned value, so overflow wraps by definition. The
          // fixed start value makes the sound the same in every run.
          noise = noise * 1664525u + 1013904223u;
          // The top 12 bits of the noise give 0 to 4095, shifted to -2048 to 2047. With both tones
          // at their peak the sum stays within about 11048, well inside 16 bits.
          const double value = 6000.0 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                               3000.0 * std::sin(2 * std::numbers::pi * 1250.0 * t) +
                               static_cast<double>(static_cast<int32_t>(noise >> 20) - 2048);
          pcm[2 * i] = static_cast<opus_int16>(value);
          // The right channel is the left one inverted, so the two are not identical.
          pcm[2 * i + 1] = static_cast<opus_int16>(-value);
        }
        unsigned char out[4000];
        const int size = opus_encode(encoder, pcm.data(), kFrameSamples, out, sizeof(out));
        // One data entry per Opus frame, five to a packet, which is why the bare loop below walks
        // packet.data().
        packet.add_data(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
      }
      made.push_back(std::move(packet));
    }
    opus_encoder_destroy(encoder);
    return made;
  }();
  return packets;
}

// The elapsed time covers every iteration, so it is divided by the audio of all of them. Ten
// iterations that take 0.5 s in total give 0.5 / 50 = 0.01; below 1 is faster than playback.
void setRealTimeFactor(benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
  state.counters["real_time_factor"] = std::chrono::duration<double>(elapsed).count() /
                                       (static_cast<double>(state.iterations()) * kAudioSeconds);
}

void BM_OpusDecoder(benchmark::State& state) {
  const auto& packets = opusPackets();
  // One decoder serves all iterations, as in the bare loop, so its creation is not timed and its
  // state runs on from the last packet to the first.
  base::AudioDecoderOpus decoder;
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (const auto& packet : packets) {
      std::unique_ptr<proto::AudioPacket> decoded = decoder.decode(packet);
      benchmark::DoNotOptimize(decoded.get());
    }
    elapsed += std::chrono::steady_clock::now() - begin;
  }
  setRealTimeFactor(state, elapsed);
}
BENCHMARK(BM_OpusDecoder)->Unit(benchmark::kMillisecond);

void BM_BareOpusDecode(benchmark::State& state) {
  const auto& packets = opusPackets();
  int error = OPUS_OK;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  // Room for five frames of 5760 samples, the longest Opus allows at 48 kHz, in stereo: 57600
  // values. The frames used here fill only 9600 of them.
  std::vector<opus_int16> pcm(static_cast<size_t>(kFramesPerPacket) * 5760 * 2);
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (const auto& packet : packets) {
      size_t position = 0;
      for (const std::string& frame : packet.data()) {
        const int samples =
            opus_decode(decoder, reinterpret_cast<const unsigned char*>(frame.data()),
                        static_cast<opus_int32>(frame.size()), pcm.data() + position, 5760, 0);
        // opus_decode returns samples per channel, so the write position moves by twice that.
        position += static_cast<size_t>(samples) * 2;
      }
      benchmark::DoNotOptimize(pcm.data());
    }
    elapsed += std::chrono::steady_clock::now() - begin;
  }
  opus_decoder_destroy(decoder);
  setRealTimeFactor(state, elapsed);
}
BENCHMARK(BM_BareOpusDecode)->Unit(benchmark::kMillisecond);

// The I/O proc's input: reads the ring as the output does.
struct RingInput {
  base::RingBuffer* ring;
  uint8_t buffer[5760];

  // The converter calls this whenever it needs input. The data must stay valid after the return,
  // so the buffer lives in the struct and not on the stack.
  static OSStatus proc(AudioConverterRef,
                       UInt32* packets,
                       AudioBufferList* data,
                       AudioStreamPacketDescription**,
                       void* user_data) {
    auto* self = static_cast<RingInput*>(user_data);
    // 1440 stereo frames of 4 bytes fill the 5760-byte buffer exactly. Writing the smaller count
    // back tells the converter how much it really got.
    const UInt32 count = std::min<UInt32>(*packets, 1440);
    *packets = count;
    data->mNumberBuffers = 1;
    data->mBuffers[0] = {2, count * 4, self->buffer};
    // Whatever the ring cannot supply is left as silence.
    std::memset(self->buffer, 0, sizeof(self->buffer));
    // The ring counts single 16-bit samples, hence two for each stereo frame.
    base::readRingBuffer(self->ring, self->buffer, static_cast<int32_t>(2 * count));
    return noErr;
  }
};

// One 20 ms step: a 3840-byte packet queued, rendered in two 960-sample blocks into the ring,
// and converted into a 48 kHz stereo float device buffer.
void BM_RenderPath20ms(benchmark::State& state) {
  base::AudioPlayer player;  // No output: this thread renders.
  std::vector<int16_t> storage(4096);
  base::RingBuffer ring;
  // Elements of 2 bytes, 4096 of them, matching the storage. Each iteration writes 1920 and the
  // converter asks for as many, so the ring does not fill up over time.
  base::initializeRingBuffer(&ring, 2, 4096, storage.data());
  const AudioStreamBasicDescription source = base::AudioDeviceModel::pcmFormat(48000, 2, false);
  const AudioStreamBasicDescription device = base::AudioDeviceModel::pcmFormat(48000, 2, true);
  AudioConverterRef converter = nullptr;
  AudioConverterNew(&source, &device, &converter);
  RingInput input{&ring, {}};
  std::vector<float> output(2 * 960);
  proto::AudioPacket packet;
  // 3840 bytes are 960 stereo frames of 4 bytes, or 20 ms at 48 kHz.
  packet.add_data(std::string(3840, '\x21'));
  int16_t block[960];

  for (auto _ : state) {
    // The player takes ownership of the packet, so each iteration queues a fresh copy, whose cost
    // is part of the measurement.
    player.addPacket(std::make_unique<proto::AudioPacket>(packet));
    // A block holds 960 samples, which is 480 stereo frames or 10 ms, so two of them use up the
    // packet.
    for (int i = 0; i < 2; ++i) {
      player.onMoreDataRequired(reinterpret_cast<uint8_t*>(block), sizeof(block));
      base::writeRingBuffer(&ring, block, 960);
    }
    // The converter overwrites both the frame count and the byte size in the list, so they are set
    // anew for each iteration.
    UInt32 frames = 960;
    AudioBufferList list = {1, {{2, static_cast<UInt32>(output.size() * 4), output.data()}}};
    AudioConverterFillComplexBuffer(converter, &RingInput::proc, &input, &frames, &list, nullptr);
    benchmark::DoNotOptimize(output.data());
  }
  AudioConverterDispose(converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3840);
}
BENCHMARK(BM_RenderPath20ms);

// The lower bound for BM_RenderPath20ms: the same 3840 bytes, moved once. Both report bytes
// processed, so their rates can be compared directly.
void BM_Memcpy20ms(benchmark::State& state) {
  std::vector<uint8_t> from(3840, 0x21);
  std::vector<uint8_t> to(3840);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler assume that memory is read here, so the repeated copy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3840);
}
BENCHMARK(BM_Memcpy20ms);

// From semaphore_signal_all to the waiting thread running again, as the I/O proc wakes the
// render thread. Median and 99th percentile in microseconds.
void BM_RenderWakeUpLatency(benchmark::State& state) {
  semaphore_t semaphore = nullptr;
  semaphore_create(mach_task_self(), &semaphore, SYNC_POLICY_FIFO, 0);
  std::atomic<int64_t> signalled_at{0};
  std::atomic<int64_t> woken{0};
  std::atomic<bool> quit{false};
  std::vector<double> latencies;
  std::thread waiter([&] {
    // A wait of 40 ms, after which the loop looks at the quit flag again and does not hang on a
    // signal that never comes.
    const mach_timespec_t timeout = {0, 40000000};
    while (!quit.load()) {
      if (semaphore_timedwait(semaphore, timeout) != KERN_SUCCESS)
        continue;
      const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
      // Appended before the counter goes up, so once the main loop sees the new count the latency
      // is stored and signalled_at may be overwritten.
      latencies.push_back(static_cast<double>(now - signalled_at.load()) / 1000.0);
      woken.fetch_add(1);
    }
  });

  int64_t expected = 0;
  for (auto _ : state) {
    // The waiter must already be blocked; otherwise the time would include its way back to the
    // semaphore and not just the wake-up.
    base::waitForSemaphoreWaiterForTesting(std::chrono::seconds(10));
    // Stored before the signal, so the waiter cannot wake and read the time of the previous round.
    signalled_at.store(std::chrono::steady_clock::now().time_since_epoch().count());
    semaphore_signal_all(semaphore);
    ++expected;
    // Holds each round until the waiter has reported, so that signals and latencies pair up one to
    // one.
    while (woken.load() < expected)
      std::this_thread::yield();
  }
  quit.store(true);
  semaphore_signal_all(semaphore);
  // The vector has no lock of its own; joining first is what makes it legal to sort it on this
  // thread.
  waiter.join();
  semaphore_destroy(mach_task_self(), semaphore);

  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["median_us"] = latencies[latencies.size() / 2];
    // Integer arithmetic keeps the index below the size: with 2000 values the median is element
    // 1000 and the 99th percentile element 1980.
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
  }
}
// A fixed count gives the percentiles a steady number of values. Wall-clock time is reported
// because much of each round is spent waiting.
BENCHMARK(BM_RenderWakeUpLatency)->Iterations(2000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
