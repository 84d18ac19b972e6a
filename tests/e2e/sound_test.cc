// The host's Opus sound through the real program into the in-memory output device, read back
// from the WAV file that the device writes when its output stops.

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/e2e/sound_helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

constexpr double kTone = 1000.0;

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
  for (const proto::AudioPacket& sound : opusPackets(frames, 5))
    ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_audio_packet() = sound; })));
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
