// One client process along the whole everyday road: the desktop session paired and configured,
// video into shared memory, input, clipboard, the file manager, a recording, sound, statistics,
// then stop and finish.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/vpx_test_encoder.h"
#include "base/test/webm_file_reader.h"
#include "common/platform/pasteboard.h"
#include "proto/desktop_extensions.h"
#include "tests/e2e/app_side.h"
#include "tests/e2e/file_helpers.h"
#include "tests/e2e/segment.h"
#include "tests/e2e/session_helpers.h"
#include "tests/e2e/sound_helpers.h"
#include "tests/e2e/video_helpers.h"
#include "tests/support/file_host.h"
#include "tests/support/record_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/websocket_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Drives one client process from both ends: the test plays the application through AppSide and the
// remote machine through FileHost, sends at one end and checks what comes out at the other. The
// steps share that process and build on each other, so their order matters: configuration comes
// before video, the first frame's buffer id is needed to check the second, and the recording
// reuses the format of the first frame. The helpers poll what the host has received and compare
// shared memory with expected pixels. Checks that later steps depend on are ASSERTs, which end the
// test at once.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr char kTextMime[] = "text/plain; charset=UTF-8";

test_support::WebSocketHost::Options hostOptions() {
  test_support::WebSocketHost::Options options;
  options.holdControl = true;
  return options;
}

// The host's messages on the desktop channel that |match| accepts, once there are |count|.
std::vector<proto::ClientToHost> waitForHostMessages(
    const test_support::WebSocketHost& host,
    const std::function<bool(const proto::ClientToHost&)>& match,
    size_t count = 1) {
  // The result of the wait is dropped on purpose: after 30 seconds the caller gets what the last
  // poll found, perhaps fewer than |count|, and has to check the size. More than |count| can come
  // back too, so a caller that expects exactly one also notices a duplicate that has already
  // arrived.
  std::vector<proto::ClientToHost> found;
  test_support::waitUntil(
      [&] {
        // Each poll goes through the host's messages again, so without the clear a message seen by
        // an earlier poll would be counted twice.
        found.clear();
        for (const proto::ClientToHost& message : hostReceived(host, 0)) {
          if (match(message))
            found.push_back(message);
        }
        return found.size() >= count;
      },
      30s);
  return found;
}

// Counts the pixels that differ, so a broken picture gives one failure with a number instead of up
// to 64 * 48 = 3072 failures. The segment is read with a row length of 64 * 4 = 256 bytes, so rows
// must be packed without padding.
int wrongPixels(const Segment& segment, const std::function<uint32_t(int, int)>& expected) {
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      wrong += segment.rgb(x, y, kWidth * 4) != expected(x, y);
  return wrong;
}

TEST(MainRoadTest, MainRoad) {
  // The folders are declared before the client, so they are destroyed after it and outlive the
  // process that writes into them.
  test_support::TempDir pasteboard_folder;
  test_support::TempDir folder;
  const std::string capture = folder.file("capture.wav");
  ClientProcess::Options options;
  // The environment has to be complete before AppSide is built from |options|. The test opens its
  // own Pasteboard on the same folder further down, which is how it shares clipboard text with the
  // client.
  options.setEnv = {"WVN_PASTEBOARD_DIR=" + pasteboard_folder.path(),
                    "WVN_AUDIO_CAPTURE_FILE=" + capture};
  test_support::FileHost files(hostOptions());
  test_support::WebSocketHost& host = files.host();
  AppSide side(options);
  ASSERT_TRUE(side.connected());
  common::platform::Pasteboard pasteboard(pasteboard_folder.path());

  // Start: the three status updates.
  ASSERT_NO_FATAL_FAILURE(startDesktop(side, host));

  // The host's configuration request waits for the application's configuration.
  ASSERT_TRUE(host.sendTo(0, configRequest(proto::DESKTOP_CAPABILITIES_FILE_MANAGER)));
  // The statistics answer serves as a marker: everything the application receives ahead of it
  // lands in |before_config|, so the absence of a forwarded request can be checked without waiting
  // for a timeout.
  ASSERT_TRUE(side.send(statisticsRequest()));
  std::vector<Message> before_config;
  ASSERT_TRUE(side.readUntil(isStatistics, 30s, &before_config)) << side.client().log();
  for (const Message& message : before_config)
    EXPECT_FALSE(message.desktop_manager().has_config_request()) << "forwarded before the config";
  // This configuration releases the host's request to the application, and its flag turns on the
  // clipboard that a later step uses.
  ASSERT_TRUE(side.send(
      desktopInput([](auto* m) { m->mutable_config()->set_flags(proto::ENABLE_CLIPBOARD); })));
  std::optional<Message> forwarded = side.readUntil(
      [](const Message& m) { return m.desktop_manager().has_config_request(); }, 30s);
  ASSERT_TRUE(forwarded) << side.client().log();
  EXPECT_EQ(forwarded->desktop_manager().config_request().capabilities(),
            static_cast<uint32_t>(proto::DESKTOP_CAPABILITIES_FILE_MANAGER));
  const std::vector<proto::ClientToHost> configs =
      waitForHostMessages(host, [](const proto::ClientToHost& m) { return m.has_config(); });
  ASSERT_EQ(configs.size(), 1u) << side.client().log();
  // The application set only the flags, so the capabilities the host sees are filled in by the
  // client, while the flags pass through unchanged.
  EXPECT_EQ(configs[0].config().capabilities(), 17u);
  EXPECT_EQ(configs[0].config().flags(), static_cast<uint32_t>(proto::ENABLE_CLIPBOARD));

  // A zstd frame: CREATE, frame, update; its pixels in shared memory.
  const proto::VideoPacketFormat format = argbFormat(kWidth, kHeight);
  ASSERT_TRUE(host.sendTo(0, videoMessage(zstdPacket({rect(0, 0, kWidth, kHeight)}, 0, &format))));
  // readSignals may return fewer than asked for, so the size is asserted before any element is
  // used.
  const std::vector<Signal> zstd_signals = readSignals(side, 3);
  ASSERT_EQ(zstd_signals.size(), 3u) << side.client().log();
  ASSERT_EQ(zstd_signals[0].buffer().type(), Buffer::CREATE);
  const int zstd_id = zstd_signals[0].buffer().id();
  EXPECT_EQ(zstd_signals[1].frame().id(), zstd_id);
  EXPECT_EQ(zstd_signals[1].frame().width(), kWidth);
  EXPECT_EQ(zstd_signals[1].frame().height(), kHeight);
  ASSERT_TRUE(zstd_signals[2].has_frame_update());
  {
    // The inner scope ends this view of the segment before the next frame replaces the buffer.
    Segment segment(zstd_id);
    ASSERT_TRUE(segment.ok());
    EXPECT_EQ(wrongPixels(segment, [](int x, int y) { return testPixel(x, y, 0); }), 0);
  }

  // A VP8 frame: a new segment, announced before its frame, the old one released, the update.
  base::test::VpxTestEncoder encoder(false, kWidth, kHeight);
  ASSERT_TRUE(encoder.ok());
  // A fresh encoder's first frame is a key frame, which a decoder can show without having seen an
  // earlier one.
  const std::vector<std::string> key_frame = encoder.encodeStream(1);
  ASSERT_EQ(key_frame.size(), 1u);
  proto::VideoPacket vp8;
  vp8.set_encoding(proto::VIDEO_ENCODING_VP8);
  *vp8.mutable_format() = format;
  *vp8.add_dirty_rect() = rect(0, 0, kWidth, kHeight);
  vp8.set_data(key_frame[0]);
  ASSERT_TRUE(host.sendTo(0, videoMessage(vp8)));
  // One signal more than for the first frame: the old buffer's RELEASE, which names |zstd_id|. It
  // comes after the new buffer's CREATE and frame, so the application already has the replacement
  // when the old one goes.
  const std::vector<Signal> vp8_signals = readSignals(side, 4);
  ASSERT_EQ(vp8_signals.size(), 4u) << side.client().log();
  ASSERT_EQ(vp8_signals[0].buffer().type(), Buffer::CREATE);
  const int vp8_id = vp8_signals[0].buffer().id();
  EXPECT_NE(vp8_id, zstd_id);
  EXPECT_EQ(vp8_signals[1].frame().id(), vp8_id);
  EXPECT_EQ(vp8_signals[2].buffer().type(), Buffer::RELEASE);
  EXPECT_EQ(vp8_signals[2].buffer().id(), zstd_id);
  EXPECT_TRUE(vp8_signals[3].has_frame_update());
  {
    // VP8 is lossy, so the picture can't be compared with the encoder's input; a separate decode
    // of the same bytes gives the expected pixels. The reference is indexed row by row, so x = 3,
    // y = 2 is element 2 * 64 + 3 = 131. The mask drops the top byte, turning 0xff102030 into
    // 0x00102030, to leave the three colour bytes.
    const std::vector<uint32_t> reference = referenceDecode(key_frame, kWidth, kHeight);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kWidth * kHeight));
    Segment segment(vp8_id);
    ASSERT_TRUE(segment.ok());
    EXPECT_EQ(
        wrongPixels(segment, [&](int x, int y) { return reference[y * kWidth + x] & 0x00ffffff; }),
        0);
  }

  // Input reaches the host as the same bytes.
  const proto::client::AppIpcMessage mouse = desktopInput([](auto* m) {
    // A negative coordinate and one above 65535 would show up any clamping or cut to 16 bits on
    // the way.
    m->mutable_mouse_event()->set_mask(5);
    m->mutable_mouse_event()->set_x(-3);
    m->mutable_mouse_event()->set_y(70000);
  });
  const proto::client::AppIpcMessage key = desktopInput([](auto* m) {
    m->mutable_key_event()->set_keycode(0x1e);
    m->mutable_key_event()->set_flags(4);
  });
  ASSERT_TRUE(side.send(mouse));
  ASSERT_TRUE(side.send(key));
  // The count of 2 matters: with the default of 1 the wait could end after the mouse event alone.
  // The events must also arrive in the order sent, as the checks go by index.
  const std::vector<proto::ClientToHost> inputs = waitForHostMessages(
      host, [](const proto::ClientToHost& m) { return m.has_mouse_event() || m.has_key_event(); },
      2);
  ASSERT_EQ(inputs.size(), 2u) << side.client().log();
  EXPECT_EQ(inputs[0].mouse_event().SerializeAsString(),
            mouse.desktop_manager().mouse_event().SerializeAsString());
  EXPECT_EQ(inputs[1].key_event().SerializeAsString(),
            key.desktop_manager().key_event().SerializeAsString());

  // Clipboard text both ways.
  const std::string from_host = "from the host \xe2\x9c\x93";
  // The text ends in a three-byte UTF-8 character, so a conversion that only copes with ASCII
  // would be noticed.
  ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) {
                            m->mutable_clipboard_event()->set_mime_type(kTextMime);
                            m->mutable_clipboard_event()->set_data(from_host);
                          })));
  ASSERT_TRUE(waitForPasteboardText(pasteboard, from_host)) << side.client().log();
  pasteboard.clearContents();
  pasteboard.writeStrings({"from here"});
  // A message without a clipboard event yields protobuf's default one with empty data, so the
  // match needs no separate check for presence.
  const std::vector<proto::ClientToHost> clipboard = waitForHostMessages(
      host, [](const proto::ClientToHost& m) { return m.clipboard_event().data() == "from here"; });
  ASSERT_EQ(clipboard.size(), 1u) << side.client().log();
  EXPECT_EQ(clipboard[0].clipboard_event().mime_type(), kTextMime);

  // The file manager, paired by token: a listing and a large file each way.
  const std::string down = patternOf(1500000, 1);
  // Both entries must exist before the listing, which is compared in full; "sub" is also the
  // upload's destination.
  test_support::writeFile(files.file("big.bin"), down);
  fs::create_directories(files.file("sub"));
  const std::string token = startFileManager(side, host, /*as_extension=*/true);
  // A failed check inside the helper doesn't end this test by itself. This line does, and it also
  // stops for any EXPECT that failed earlier.
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(side.send(fileCommand([](auto* command) {
    command->set_target(kRemote);
    command->mutable_file_list_request()->set_path("/");
  })));
  std::optional<FileMessage> listing =
      readFileEvent(side, proto::client::FILE_TASK_TYPE_FILE_LIST, std::nullopt);
  ASSERT_TRUE(listing) << side.client().log();
  EXPECT_EQ(listedNames(*listing), (std::vector<std::string>{"big.bin", "sub/"}));

  test_support::TempDir local;
  ASSERT_TRUE(side.send(transferOf(kRemote, "/", local.path(), "big.bin", false, down.size())));
  ASSERT_TRUE(readFileEvent(side, proto::client::FILE_TASK_TYPE_TRANSFER,
                            proto::client::FILE_TASK_STATUS_FINISHED))
      << side.client().log();
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print 1.5 million bytes. The upload
  // uses another seed, so the two files can't be mistaken for each other.
  EXPECT_TRUE(test_support::readFile(local.file("big.bin")) == down);
  const std::string up = patternOf(1500000, 2);
  fs::create_directories(local.file("out"));
  test_support::writeFile(local.file("out/up.bin"), up);
  ASSERT_TRUE(side.send(transferOf(kLocal, local.file("out"), "/sub", "up.bin", false, up.size())));
  ASSERT_TRUE(readFileEvent(side, proto::client::FILE_TASK_TYPE_TRANSFER,
                            proto::client::FILE_TASK_STATUS_FINISHED))
      << side.client().log();
  EXPECT_TRUE(test_support::readFile(files.file("sub/up.bin")) == up);

  // A recording of new VP8 frames and the host's sound, which the device plays as well.
  const std::string recordings = folder.file("recordings");
  ASSERT_TRUE(side.send(desktopInput([&](auto* m) {
    m->mutable_video_recording()->set_action(proto::VideoRecording::ACTION_STARTED);
    m->mutable_video_recording()->set_path(recordings);
  })));
  // A new encoder starts the stream with a key frame, so the recording begins with a frame that
  // can be decoded on its own.
  base::test::VpxTestEncoder recorded_encoder(false, kWidth, kHeight);
  ASSERT_TRUE(recorded_encoder.ok());
  const std::vector<std::string> stream = recorded_encoder.encodeStream(10);
  ASSERT_EQ(stream.size(), 10u);
  auto sendFrame = [&](size_t i) {
    proto::VideoPacket packet;
    packet.set_encoding(proto::VIDEO_ENCODING_VP8);
    // Only the first packet carries the format; the other nine rely on it.
    if (i == 0)
      *packet.mutable_format() = format;
    *packet.add_dirty_rect() = rect(0, 0, kWidth, kHeight);
    packet.set_data(stream[i]);
    return host.sendTo(0, videoMessage(packet));
  };
  ASSERT_TRUE(sendFrame(0));
  // The file has to be open before the sound is sent, because each of the 25 sound frames is later
  // expected in it.
  ASSERT_TRUE(test_support::waitUntil([&] { return !webmFiles(recordings).empty(); }, 30s))
      << side.client().log();
  const std::vector<std::string> tone = toneFrames(25, 1000.0);
  ASSERT_EQ(tone.size(), 25u);
  // 25 frames at five to a packet make five messages.
  for (const proto::AudioPacket& sound : opusPackets(tone, 5))
    ASSERT_TRUE(host.sendTo(0, hostMessage([&](auto* m) { *m->mutable_audio_packet() = sound; })));
  for (size_t i = 1; i < stream.size(); ++i)
    ASSERT_TRUE(sendFrame(i));
  // Ten updates, one for each frame including the first, are read before the stop, so it can't
  // overtake frames still on their way.
  for (size_t updates = 0; updates < stream.size(); ++updates) {
    ASSERT_TRUE(side.readUntil(
        [](const Message& m) { return m.desktop_manager().frame_signal().has_frame_update(); },
        30s))
        << side.client().log();
  }
  ASSERT_TRUE(side.send(desktopInput([](auto* m) {
    m->mutable_video_recording()->set_action(proto::VideoRecording::ACTION_STOPPED);
  })));
  // The writer closes the file before the stop goes on to the host.
  ASSERT_FALSE(waitForHostMessages(host,
                                   [](const proto::ClientToHost& m) {
                                     // The extension's data is itself a serialized message. The
                                     // name is tested first so that only matching data is parsed,
                                     // and the action keeps a start under the same name from
                                     // counting.
                                     proto::VideoRecording recording;
                                     return m.extension().name() == "video_recording" &&
                                            recording.ParseFromString(m.extension().data()) &&
                                            recording.action() ==
                                                proto::VideoRecording::ACTION_STOPPED;
                                   })
                   .empty())
      << side.client().log();
  const std::vector<fs::path> webm = webmFiles(recordings);
  ASSERT_EQ(webm.size(), 1u);
  const base::test::WebmFileContent content = base::test::readWebmFile(webm.front());
  EXPECT_TRUE(content.complete);
  // Matroska track numbers are never 0, so 0 can stand for a track that wasn't found.
  uint64_t video_track = 0;
  uint64_t audio_track = 0;
  for (const auto& track : content.tracks) {
    if (track.codec_id == "V_VP8")
      video_track = track.number;
    if (track.codec_id == "A_OPUS")
      audio_track = track.number;
  }
  ASSERT_NE(video_track, 0u);
  ASSERT_NE(audio_track, 0u);
  // The number of video blocks is left open, but sound must be complete, with one block for each
  // Opus frame.
  EXPECT_FALSE(content.blocksOf(video_track).empty());
  EXPECT_EQ(content.blocksOf(audio_track).size(), tone.size());

  // The device's capture holds the tone once it has played out.
  std::optional<Wav> wav;
  ASSERT_TRUE(test_support::waitUntil(
      [&] {
        // The capture is read again on each poll while it grows; an unreadable one gives no value
        // and the poll goes on. The product comes first in kRate * 4 / 10, four tenths of a
        // second, as 4 / 10 alone would be 0 in integers.
        wav = readWav(capture);
        return wav && loudSpan(*wav).second - loudSpan(*wav).first >= kRate * 4 / 10;
      },
      30s))
      << side.client().log();
  EXPECT_EQ(wav->rate, kRate);

  // Statistics of the running sessions.
  ASSERT_TRUE(side.send(statisticsRequest()));
  std::optional<Message> statistics = side.readUntil(isStatistics, 30s);
  ASSERT_TRUE(statistics) << side.client().log();
  EXPECT_GT(statistics->statistics_response().rx_bytes(), 0u);
  EXPECT_GT(statistics->statistics_response().tx_bytes(), 0u);
  EXPECT_EQ(statistics->statistics_response().bits_per_pixel(), 32);

  // Stop, then finish.
  proto::client::AppIpcMessage stop;
  // Calling the mutable accessor is enough to mark the empty request as present; the finish notice
  // works the same way.
  stop.mutable_stop_request();
  ASSERT_TRUE(side.send(stop));
  ASSERT_TRUE(side.readUntil([](const Message& m) { return m.has_stop_response(); }, 30s))
      << side.client().log();
  proto::client::AppIpcMessage finish;
  finish.mutable_finish_notice();
  ASSERT_TRUE(side.send(finish));
  // The stop response has been read by now, so the finish comes to a stopped client, which must
  // exit by itself within three seconds.
  EXPECT_TRUE(side.client().exitsWithZero(3s)) << side.client().log();
  EXPECT_FALSE(token.empty());
}

}  // namespace
}  // namespace e2e
