/*
 * Muxes small text payloads into real files in a temporary directory and checks the outcome from
 * outside the muxer. One test reads the finished file back and compares its tracks and blocks; the
 * other makes calls that must be refused and looks for their message on stderr. In both, the muxer
 * lives in an inner scope so that it is gone before its file is closed.
 */
#include "base/codec/webm_file_muxer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/test/webm_file_reader.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace base {
namespace {

using test::readWebmFile;
using test::WebmFileContent;

// The span only borrows the text. A temporary string made from a literal lasts until the end of
// the full call, which is long enough for the writes below.
std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// In nanoseconds, the unit of the muxer's timestamps.
constexpr uint64_t kMillisecond = 1000000;

TEST(WebmFileMuxerTest, TracksAndFramesReadBack) {
  test_support::TempDir temp;
  const std::string path = temp.file("muxed.webm");
  FILE* file = ::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  {
    WebmFileMuxer muxer;
    ASSERT_TRUE(muxer.init(file));
    EXPECT_TRUE(muxer.isInitialized());
    ASSERT_TRUE(muxer.addVideoTrack(320, 240, "V_VP8"));
    ASSERT_TRUE(muxer.addAudioTrack(48000, 2, "A_OPUS"));
    // The payloads are no real VP8 or Opus: the muxer stores bytes without parsing them.
    // Timestamps rise across both tracks together, 0, 5, 40 and 45 ms.
    EXPECT_TRUE(muxer.writeVideoFrame(bytes("key frame"), 0, true));
    EXPECT_TRUE(muxer.writeAudioFrame(bytes("sound"), 5 * kMillisecond));
    EXPECT_TRUE(muxer.writeVideoFrame(bytes("delta frame"), 40 * kMillisecond, false));
    EXPECT_TRUE(muxer.writeAudioFrame(bytes("more sound"), 45 * kMillisecond));
    EXPECT_TRUE(muxer.finalize());
  }
  ::fclose(file);

  // Read only after fclose, which flushes what stdio still buffers.
  const WebmFileContent content = readWebmFile(path);
  ASSERT_TRUE(content.complete);
  EXPECT_EQ(content.writing_app, "WebmFileMuxer");
  ASSERT_EQ(content.tracks.size(), 2u);
  // Numbers follow the order in which the tracks were added, video first.
  EXPECT_EQ(content.tracks[0].number, 1u);
  EXPECT_EQ(content.tracks[0].codec_id, "V_VP8");
  EXPECT_EQ(content.tracks[0].pixel_width, 320u);
  EXPECT_EQ(content.tracks[0].pixel_height, 240u);
  EXPECT_EQ(content.tracks[1].number, 2u);
  EXPECT_EQ(content.tracks[1].codec_id, "A_OPUS");
  EXPECT_EQ(content.tracks[1].sampling_frequency, 48000.0);
  EXPECT_EQ(content.tracks[1].channels, 2u);

  struct Expected {
    std::string data;
    int64_t time;
    bool is_key;
  };
  // Keyed by track number, with the blocks of each track in the order written. The audio blocks
  // are expected without the key flag, as writeAudioFrame passes false.
  const std::vector<std::pair<uint64_t, std::vector<Expected>>> tracks = {
      {1, {{"key frame", 0, true}, {"delta frame", 40 * kMillisecond, false}}},
      {2, {{"sound", 5 * kMillisecond, false}, {"more sound", 45 * kMillisecond, false}}},
  };
  for (const auto& [track, expected] : tracks) {
    SCOPED_TRACE(track);
    const std::vector<WebmFileContent::Block> blocks = content.blocksOf(track);
    // Stops the test on a mismatch, since the loop indexes both lists by the same position.
    ASSERT_EQ(blocks.size(), expected.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(std::string(blocks[i].data.begin(), blocks[i].data.end()), expected[i].data);
      EXPECT_EQ(blocks[i].time, expected[i].time);
      EXPECT_EQ(blocks[i].is_key, expected[i].is_key);
    }
  }
}

// Each case makes one call that must return false and log its reason exactly once.
TEST(WebmFileMuxerTest, RefusalsAreLoggedAndReported) {
  struct Case {
    const char* name;
    bool with_tracks;
    std::function<bool(WebmFileMuxer&)> call;
    const char* text;
  };
  // |with_tracks| decides which check a call reaches. The codec id cases run without tracks,
  // because an existing track is refused first and with another message. The empty frames need
  // tracks, or the missing-track check would answer before the data is looked at.
  const Case cases[] = {
      {"second video track", true,
       [](WebmFileMuxer& m) { return m.addVideoTrack(64, 64, "V_VP8"); },
       "Cannot add video track: it already exists"},
      {"second audio track", true,
       [](WebmFileMuxer& m) { return m.addAudioTrack(48000, 2, "A_OPUS"); },
       "Cannot add audio track: it already exists"},
      {"video without codec id", false,
       [](WebmFileMuxer& m) { return m.addVideoTrack(64, 64, ""); },
       "Cannot AddVideoTrack with empty codec_id"},
      {"audio without codec id", false,
       [](WebmFileMuxer& m) { return m.addAudioTrack(48000, 2, ""); },
       "Cannot AddAudioTrack with empty codec_id"},
      {"video frame without track", false,
       [](WebmFileMuxer& m) { return m.writeVideoFrame(bytes("frame"), 0, true); },
       "Cannot WriteVideoFrame without a video track"},
      {"audio frame without track", false,
       [](WebmFileMuxer& m) { return m.writeAudioFrame(bytes("frame"), 0); },
       "Cannot WriteAudioFrame without an audio track"},
      {"empty video frame", true,
       [](WebmFileMuxer& m) { return m.writeVideoFrame(bytes(""), 0, true); }, "AddFrame failed"},
      {"empty audio frame", true, [](WebmFileMuxer& m) { return m.writeAudioFrame(bytes(""), 0); },
       "AddFrame failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory, file and muxer for each case, so no track carries over to the next.
    test_support::TempDir temp;
    FILE* file = ::fopen(temp.file("refusal.webm").c_str(), "wb");
    ASSERT_TRUE(file);
    {
      WebmFileMuxer muxer;
      ASSERT_TRUE(muxer.init(file));
      if (c.with_tracks) {
        ASSERT_TRUE(muxer.addVideoTrack(64, 64, "V_VP8"));
        ASSERT_TRUE(muxer.addAudioTrack(48000, 2, "A_OPUS"));
      }
      // Created after the setup, so that only output from the refused call is counted.
      test_support::StderrRecorder log;
      EXPECT_FALSE(c.call(muxer));
      EXPECT_EQ(log.count(c.text), 1u) << log.text();
    }
    ::fclose(file);
  }
}

}  // namespace
}  // namespace base
