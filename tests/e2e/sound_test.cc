// The host's Opus sound through the real program into the in-memory output device, read back
// from the WAV file that the device writes when its output stops.

#include <opus.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

constexpr int kRate = 48000;
constexpr int kFrameSamples = 960;  // 20 ms.
constexpr double kTone = 1000.0;
constexpr double kPi = 3.14159265358979323846;

// |count| 20 ms stereo Opus frames of a continuous tone at |frequency|.
std::vector<std::string> toneFrames(int count, double frequency) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(kRate, 2, OPUS_APPLICATION_AUDIO, &error);
  std::vector<std::string> frames;
  std::vector<int16_t> pcm(kFrameSamples * 2);
  for (int f = 0; f < count && encoder; ++f) {
    for (int i = 0; i < kFrameSamples; ++i) {
      const double t = static_cast<double>(f * kFrameSamples + i) / kRate;
      pcm[i * 2] = pcm[i * 2 + 1] =
          static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * kPi * frequency * t)));
    }
    unsigned char data[4000];
    const int size = opus_encode(encoder, pcm.data(), kFrameSamples, data, sizeof(data));
    if (size > 0)
      frames.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  }
  if (encoder)
    opus_encoder_destroy(encoder);
  return frames;
}

struct Wav {
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;  // Interleaved.
};

uint32_t littleEndian(const std::string& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

// A 16-bit PCM WAV file with its "data" chunk right after the 16-byte "fmt " chunk.
std::optional<Wav> readWav(const std::string& path) {
  const std::string bytes = test_support::readFileOrEmpty(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") ||
      bytes.compare(36, 4, "data") != 0 || littleEndian(bytes, 34, 2) != 16) {
    return std::nullopt;
  }
  Wav wav;
  wav.channels = static_cast<int>(littleEndian(bytes, 22, 2));
  wav.rate = static_cast<int>(littleEndian(bytes, 24, 4));
  const size_t size = std::min<size_t>(littleEndian(bytes, 40, 4), bytes.size() - 44);
  wav.samples.resize(size / 2);
  std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
  return wav;
}

std::vector<int16_t> leftChannel(const Wav& wav) {
  std::vector<int16_t> left;
  for (size_t i = 0; i < wav.samples.size(); i += static_cast<size_t>(std::max(wav.channels, 1)))
    left.push_back(wav.samples[i]);
  return left;
}

// The left channel's samples from its first to its last loud one.
std::pair<size_t, size_t> loudSpan(const Wav& wav) {
  const std::vector<int16_t> left = leftChannel(wav);
  size_t begin = 0;
  while (begin < left.size() && std::abs(left[begin]) < 2000)
    ++begin;
  size_t end = left.size();
  while (end > begin && std::abs(left[end - 1]) < 2000)
    --end;
  return {begin, end};
}

TEST(SoundTest, HostOpusToneReachesTheOutputDevice) {
  test_support::TempDir folder;
  const std::string capture = folder.file("capture.wav");
  ClientProcess::Options options;
  options.setEnv = {"WVN_AUDIO_CAPTURE_FILE=" + capture};
  test_support::WebSocketHost host;
  AppSide side(options);
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  ASSERT_TRUE(side.send(desktopInput([](auto* m) { m->mutable_config(); })));

  // Half a second of tone in packets of five frames.
  const std::vector<std::string> frames = toneFrames(25, kTone);
  ASSERT_EQ(frames.size(), 25u);
  for (size_t first = 0; first < frames.size(); first += 5) {
    proto::AudioPacket sound;
    sound.set_encoding(proto::AUDIO_ENCODING_OPUS);
    sound.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
    sound.set_channels(proto::AudioPacket::CHANNELS_STEREO);
    sound.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
    for (size_t i = first; i < first + 5; ++i)
      sound.add_data(frames[i]);
    ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_audio_packet() = sound; })));
  }
  ASSERT_TRUE(side.client().waitForLog("] Audio encoding changed to: 3\n")) << side.client().log();
  // The device writes its capture once the tone has played out and fallen silent.
  std::optional<Wav> wav;
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        wav = readWav(capture);
        return wav && loudSpan(*wav).second - loudSpan(*wav).first >= kRate * 4 / 10;
      },
      30s))
      << side.client().log();

  proto::client::AppIpcMessage finish;
  finish.mutable_finish_notice();
  ASSERT_TRUE(side.send(finish));
  EXPECT_TRUE(side.client().exitsWithZero(10s)) << side.client().log();

  ASSERT_EQ(wav->rate, kRate);
  ASSERT_GE(wav->channels, 1);
  const std::vector<int16_t> left = leftChannel(*wav);
  const auto [begin, end] = loudSpan(*wav);
  // Rising zero crossings over the loud span give the frequency.
  size_t crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (left[i - 1] < 0 && left[i] >= 0)
      ++crossings;
  }
  const double seconds = static_cast<double>(end - begin) / kRate;
  EXPECT_NEAR(static_cast<double>(crossings) / seconds, kTone, 30.0);
}

}  // namespace
}  // namespace e2e
