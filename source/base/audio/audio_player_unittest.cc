#include "base/audio/audio_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "base/audio/audio_output_mac.h"
#include "base/audio/audio_test_util.h"
#include "base/audio/platform/audio_device_model.h"
#include "base/audio/platform/mach_semaphore.h"
#include "tests/support/temp_dir.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Bytes 0, 1, 2, ... from |first| on.
std::vector<int16_t> counting(size_t samples, int16_t first = 0) {
  std::vector<int16_t> values(samples);
  std::iota(values.begin(), values.end(), first);
  return values;
}

std::vector<int16_t> take(AudioPlayer& player, size_t bytes, size_t* written) {
  std::vector<int16_t> out(bytes / 2, -1);
  *written = player.onMoreDataRequired(reinterpret_cast<uint8_t*>(out.data()), bytes);
  return out;
}

// These players have no output: the test plays the render thread.
TEST(AudioPlayerTest, OnePacketIsHandedOutInRequestSizedPieces) {
  AudioPlayer player;
  player.addPacket(rawPacket(counting(1920)));  // 3840 bytes.
  size_t written = 0;
  std::vector<int16_t> out = take(player, 1920, &written);
  EXPECT_EQ(written, 1920u);
  EXPECT_EQ(out.front(), 0);
  EXPECT_EQ(out.back(), 959);
  out = take(player, 1920, &written);
  EXPECT_EQ(written, 1920u);
  EXPECT_EQ(out.front(), 960);
  EXPECT_EQ(out.back(), 1919);
  take(player, 1920, &written);
  EXPECT_EQ(written, 0u);
}

TEST(AudioPlayerTest, RequestSpansPackets) {
  AudioPlayer player;
  player.addPacket(rawPacket(counting(500)));        // 1000 bytes.
  player.addPacket(rawPacket(counting(1000, 500)));  // 2000 bytes.
  size_t written = 0;
  std::vector<int16_t> out = take(player, 1920, &written);
  EXPECT_EQ(written, 1920u);
  EXPECT_EQ(out, counting(960));
  out = take(player, 1920, &written);
  EXPECT_EQ(written, 1080u);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 540), counting(540, 960));
  EXPECT_EQ(out[540], -1);
  // A packet queued after the work queue ran dry is found by the next swap.
  player.addPacket(rawPacket(counting(10, 7)));
  out = take(player, 1920, &written);
  EXPECT_EQ(written, 20u);
  EXPECT_EQ(out[0], 7);
}

TEST(AudioPlayerTest, MonoPacketIsPlayedOnBothChannels) {
  AudioPlayer player;
  player.addPacket(rawPacket({100, -200, 300}, 1));
  size_t written = 0;
  std::vector<int16_t> out = take(player, 64, &written);
  EXPECT_EQ(written, 12u);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 6),
            (std::vector<int16_t>{100, 100, -200, -200, 300, 300}));
}

TEST(AudioPlayerTest, QueueKeepsAboutOneSecondDroppingTheOldest) {
  AudioPlayer player;
  // 300 packets of 10 ms (1920 bytes), each filled with its number: 3 s of sound.
  for (int16_t i = 0; i < 300; ++i)
    player.addPacket(rawPacket(std::vector<int16_t>(960, i)));
  size_t total = 0;
  std::vector<int16_t> first;
  std::vector<int16_t> last;
  for (;;) {
    size_t written = 0;
    std::vector<int16_t> out = take(player, 1920, &written);
    if (written == 0)
      break;
    if (first.empty())
      first = out;
    last = out;
    total += written;
  }
  EXPECT_EQ(total, 100u * 1920u);
  EXPECT_EQ(first.front(), 200);
  EXPECT_EQ(last.back(), 299);
}

class AudioPlayerOnDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioDeviceModel::instance().reset();
    AudioOutputMac::setRealTimePriorityForTesting(false);
  }
  void TearDown() override {
    AudioDeviceModel::instance().restoreDefault();
    AudioOutputMac::setRealTimePriorityForTesting(true);
  }
};

TEST_F(AudioPlayerOnDeviceTest, CreateFailsWithoutADevice) {
  AudioLogRecorder log;
  EXPECT_FALSE(AudioPlayer::create());
  EXPECT_EQ(log.count("No default device exists"), 1u);
  EXPECT_EQ(log.count("AudioOutput::start failed"), 1u);
  EXPECT_EQ(log.count("Unable to initialize audio player"), 1u);
}

TEST_F(AudioPlayerOnDeviceTest, SineComesOutWithoutGaps) {
  AudioDeviceModel& model = AudioDeviceModel::instance();
  AudioDeviceModel::DeviceSpec spec;  // 48 kHz stereo float, stepped.
  const AudioDeviceID device = model.addDevice(spec);
  std::unique_ptr<AudioPlayer> player = AudioPlayer::create();
  ASSERT_TRUE(player);
  // The ring is full of silence before any packet arrives.
  ASSERT_TRUE(waitForSemaphoreWaiterForTesting(10s));

  constexpr size_t kFrames = 48000 / 2;  // 500 ms in 20 ms packets.
  for (size_t frame = 0; frame < kFrames; frame += 960)
    player->addPacket(rawPacket(stereoSine(1000.0, 960, frame)));

  // Each cycle takes 960 frames (the 20 ms buffer); the render thread refills before the next.
  const size_t cycles = kFrames / 960 + 4;
  for (size_t i = 0; i < cycles; ++i) {
    ASSERT_TRUE(model.step(device));
    ASSERT_TRUE(waitForSemaphoreWaiterForTesting(10s));
  }
  const size_t played = model.capturedSamples(device).size();
  ASSERT_TRUE(runWhileStepping(device, [&] { player.reset(); }));

  ASSERT_EQ(played, cycles * 960 * 2);
  std::vector<float> samples = model.capturedSamples(device);
  samples.resize(played);
  // 30 ms of silence queued before the packets, then the whole sine, then silence.
  const size_t begin = 2 * 1440;
  for (size_t i = 0; i < begin; ++i)
    ASSERT_EQ(samples[i], 0.0f) << i;
  const std::vector<float> sine(samples.begin() + begin, samples.begin() + begin + 2 * kFrames);
  const std::vector<int16_t> expected = stereoSine(1000.0, kFrames);
  for (size_t i = 0; i < sine.size(); ++i)
    ASSERT_NEAR(sine[i], expected[i] / 32768.0f, 1e-6) << i;
  EXPECT_NEAR(measuredFrequency(sine, 2, 48000.0), 1000.0, 5.0);
  for (size_t i = begin + 2 * kFrames; i < samples.size(); ++i)
    ASSERT_EQ(samples[i], 0.0f) << i;

  // The capture can be listened to: a 16-bit stereo WAV file of every captured frame.
  test_support::TempDir dir;
  const std::filesystem::path wav = std::filesystem::path(dir.path()) / "played.wav";
  ASSERT_TRUE(model.writeWav(device, wav));
  const std::string file = test_support::readFile(wav.string());
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(file.size(), 44 + 2 * model.capturedSamples(device).size());
}

TEST_F(AudioPlayerOnDeviceTest, ClockPacedDevicePlaysTheSine) {
  AudioDeviceModel& model = AudioDeviceModel::instance();
  AudioDeviceModel::DeviceSpec spec;
  spec.pacing = AudioDeviceModel::Pacing::kClock;
  spec.format = AudioDeviceModel::pcmFormat(44100.0, 2, false);
  const AudioDeviceID device = model.addDevice(spec);
  std::unique_ptr<AudioPlayer> player = AudioPlayer::create();
  ASSERT_TRUE(player);
  for (size_t frame = 0; frame < 48000 / 2; frame += 960)
    player->addPacket(rawPacket(stereoSine(1000.0, 960, frame)));

  // About 300 ms of output.
  ASSERT_TRUE(model.waitForCapture(device, 13230));
  player.reset();

  const std::vector<float> samples = model.capturedSamples(device);
  ASSERT_GE(samples.size(), 2u * 13230u);
  const float peak = *std::max_element(samples.begin(), samples.end());
  EXPECT_NEAR(peak, 0.5f, 0.02f);
  // Timing on a loaded machine is not the test's business: underruns are only reported.
  RecordProperty("underruns", static_cast<int>(model.underruns(device)));
}

}  // namespace
}  // namespace base
