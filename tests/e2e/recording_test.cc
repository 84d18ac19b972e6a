// A recording through the real program: the frames that the application sees and the host's
// Opus sound end up in a WebM file of the named folder.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/vpx_test_encoder.h"
#include "base/test/webm_file_reader.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/session_helpers.h"
#include "tests/e2e/sound_helpers.h"
#include "tests/e2e/video_helpers.h"
#include "tests/support/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Feeds ten VP8 frames and one packet of Opus sound from a host to a client that is recording,
// then reads the finished WebM file back. The order carries the test: recording starts before any
// video, the first frame opens the file, sound follows, and the stop waits until every frame has
// been shown. Only when the host has received the stop is the file examined, since it is complete
// by then.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

TEST(RecordingFileTest, FramesAndSoundGoToAWebmFile) {
  test_support::WebSocketHost host;
  AppSide side;
  ASSERT_TRUE(side.connected());
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));
  // An empty configuration still counts as one, because the mutable accessor marks the field as
  // present.
  ASSERT_TRUE(side.send(desktopInput([](auto* m) { m->mutable_config(); })));

  test_support::TempDir folder;
  const std::string recordings = folder.file("recordings");
  // Sent ahead of the video so that the stream's opening key frame falls within the recording.
  ASSERT_TRUE(side.send(desktopInput([&](auto* m) {
    m->mutable_video_recording()->set_action(proto::VideoRecording::ACTION_STARTED);
    m->mutable_video_recording()->set_path(recordings);
  })));

  base::test::VpxTestEncoder encoder(false, kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  const std::vector<std::string> stream = encoder.encodeStream(10);
  auto sendFrame = [&](size_t i) {
    proto::VideoPacket packet;
    packet.set_encoding(proto::VIDEO_ENCODING_VP8);
    // The size is announced once, with frame 0, and holds for the frames after it. The position in
    // both rectangles stays at the default 0.
    if (i == 0) {
      packet.mutable_format()->mutable_video_rect()->set_width(kWidth);
      packet.mutable_format()->mutable_video_rect()->set_height(kHeight);
    }
    proto::Rect* rect = packet.add_dirty_rect();
    rect->set_width(kWidth);
    rect->set_height(kHeight);
    packet.set_data(stream[i]);
    return host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_video_packet() = packet; }));
  };
  ASSERT_TRUE(sendFrame(0));
  // The recording's timer takes the frame and opens the file.
  ASSERT_TRUE(test_support::waitUntil([&] { return !webmFiles(recordings).empty(); }, 10s))
      << side.client().log();

  // Ten sound frames at ten to a packet give a single packet, unlike the file, where each frame
  // becomes its own block.
  const std::vector<proto::AudioPacket> packets = opusPackets(toneFrames(10, 500.0), 10);
  ASSERT_EQ(packets.size(), 1u);
  const proto::AudioPacket& sound = packets.front();
  ASSERT_EQ(sound.data_size(), 10);
  ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_audio_packet() = sound; })));
  // Played as well: the session made its Opus decoder for the player.
  EXPECT_TRUE(side.client().waitForLog("] Audio encoding changed to: 3\n")) << side.client().log();
  for (size_t i = 1; i < stream.size(); ++i)
    ASSERT_TRUE(sendFrame(i));
  // Every frame is shown before the recording stops.
  size_t updates = 0;
  // Counts one update per frame, ten in all; a missing one ends the test here through the
  // assertion instead of looping forever.
  while (updates < stream.size()) {
    std::optional<Message> update = side.readUntil(
        [](const Message& m) { return m.desktop_manager().frame_signal().has_frame_update(); });
    ASSERT_TRUE(update) << side.client().log();
    ++updates;
  }
  ASSERT_TRUE(side.send(desktopInput([](auto* m) {
    m->mutable_video_recording()->set_action(proto::VideoRecording::ACTION_STOPPED);
  })));

  // Finished once the host has the stop (the writer closes the file before it is forwarded).
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        // Each poll scans all messages again, and a start under the same extension name is passed
        // over because its action differs.
        for (const proto::ClientToHost& message : hostReceived(host, 0)) {
          proto::VideoRecording recording;
          if (message.extension().name() == "video_recording" &&
              recording.ParseFromString(message.extension().data()) &&
              recording.action() == proto::VideoRecording::ACTION_STOPPED) {
            return true;
          }
        }
        return false;
      },
      10s));
  const std::vector<fs::path> files = webmFiles(recordings);
  ASSERT_EQ(files.size(), 1u);
  const base::test::WebmFileContent content = base::test::readWebmFile(files.front());
  EXPECT_TRUE(content.complete);
  ASSERT_EQ(content.tracks.size(), 2u);
  // 0 marks a track as not found, as Matroska numbers tracks from 1. Tracks are told apart by
  // codec, so their order in the file doesn't matter.
  uint64_t video_track = 0;
  uint64_t audio_track = 0;
  for (const auto& track : content.tracks) {
    if (track.codec_id == "V_VP8") {
      video_track = track.number;
      EXPECT_EQ(track.pixel_width, static_cast<uint64_t>(kWidth));
      EXPECT_EQ(track.pixel_height, static_cast<uint64_t>(kHeight));
    }
    if (track.codec_id == "A_OPUS") {
      audio_track = track.number;
      EXPECT_EQ(track.channels, 2u);
    }
  }
  ASSERT_NE(video_track, 0u);
  ASSERT_NE(audio_track, 0u);
  // The recording takes frames on a timer, so ten frames sent need not give ten blocks; one is
  // enough here.
  EXPECT_FALSE(content.blocksOf(video_track).empty());
  const std::vector<base::test::WebmFileContent::Block> audio = content.blocksOf(audio_track);
  ASSERT_EQ(audio.size(), 10u);
  // The first block must equal the host's first Opus frame byte for byte, which shows that sound
  // is stored as received and not encoded again.
  EXPECT_EQ(std::string(audio[0].data.begin(), audio[0].data.end()), sound.data(0));
}

}  // namespace
}  // namespace e2e
