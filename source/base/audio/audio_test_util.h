#ifndef BASE_AUDIO_AUDIO_TEST_UTIL_H
#define BASE_AUDIO_AUDIO_TEST_UTIL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/audio/platform/audio_device_model.h"
#include "base/logging.h"
#include "proto/desktop_stream.h"
#include "tests/support/stderr_recorder.h"

namespace base {

// Every log line from INFO up, on standard error, recorded for the test's life.
class AudioLogRecorder {
 public:
  AudioLogRecorder() {
    LoggingSettings settings;
    settings.destination = LOG_TO_STDERR;
    settings.min_log_level = LOG_INFO;
    initLogging(settings);
  }
  ~AudioLogRecorder() { initLogging(LoggingSettings()); }

  AudioLogRecorder(const AudioLogRecorder&) = delete;
  AudioLogRecorder& operator=(const AudioLogRecorder&) = delete;

  std::string text() const { return recorder_.text(); }
  size_t count(std::string_view needle) const { return recorder_.count(needle); }
  bool waitFor(std::string_view needle, size_t times = 1) const {
    return recorder_.waitFor(needle, times);
  }

 private:
  test_support::StderrRecorder recorder_;
};

// Interleaved 16-bit stereo: a sine of |frequency| Hz at 48 kHz, half of full scale, from frame
// |first_frame| on.
inline std::vector<int16_t> stereoSine(double frequency, size_t frames, size_t first_frame = 0) {
  std::vector<int16_t> samples(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const double phase =
        2.0 * std::numbers::pi * frequency * static_cast<double>(first_frame + i) / 48000.0;
    const auto value = static_cast<int16_t>(std::lround(16384.0 * std::sin(phase)));
    samples[2 * i] = value;
    samples[2 * i + 1] = value;
  }
  return samples;
}

inline std::unique_ptr<proto::AudioPacket> rawPacket(const std::vector<int16_t>& samples,
                                                     int channels = 2) {
  auto packet = std::make_unique<proto::AudioPacket>();
  packet->set_encoding(proto::AUDIO_ENCODING_RAW);
  packet->set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
  packet->set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
  packet->set_channels(static_cast<proto::AudioPacket::Channels>(channels));
  std::string bytes(samples.size() * sizeof(int16_t), '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  packet->add_data(std::move(bytes));
  return packet;
}

// Runs |action| (a stop or a destruction) on a thread of its own while the stepped |device| keeps
// cycling, so that the I/O proc can take the stop over.
inline bool runWhileStepping(AudioDeviceID device, const std::function<void()>& action) {
  auto done = std::async(std::launch::async, action);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    AudioDeviceModel::instance().step(device);
  }
  return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Rising zero crossings per second of one channel of interleaved |samples|.
inline double measuredFrequency(const std::vector<float>& samples, size_t channels, double rate) {
  size_t crossings = 0;
  const size_t frames = samples.size() / channels;
  for (size_t i = 1; i < frames; ++i) {
    if (samples[(i - 1) * channels] < 0.0f && samples[i * channels] >= 0.0f)
      ++crossings;
  }
  return frames == 0 ? 0.0 : static_cast<double>(crossings) * rate / static_cast<double>(frames);
}

}  // namespace base

#endif  // BASE_AUDIO_AUDIO_TEST_UTIL_H
