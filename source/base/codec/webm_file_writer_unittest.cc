/*
 * Records into a temporary folder, then reads the finished files back and compares tracks, block
 * times, key flags and payloads. The writers live in an inner scope or a loop body because their
 * destructor finalizes the file, which has to happen before it is read. Several tests also count
 * log lines, since these show steps that leave no trace on disk, such as a file name that was
 * tried in vain. The helpers build the input, list the files and decode VP8 with libvpx directly.
 */
#include "base/codec/webm_file_writer.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <time.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/desktop/frame_aligned.h"
#include "base/desktop/pixel_format.h"
#include "base/logging.h"
#include "base/strings/string_printf.h"
#include "base/test/webm_file_reader.h"
#include "proto/desktop_stream.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using test::readWebmFile;
using test::WebmFileContent;

// The numbers follow the order in which addFrame() adds the tracks: video first, then audio.
constexpr uint64_t kVideoTrack = 1;
constexpr uint64_t kAudioTrack = 2;

// An ARGB frame of one colour with a small moving square, so that consecutive frames differ.
std::unique_ptr<Frame> makeFrame(int width, int height, uint32_t colour, int step = 0) {
  std::unique_ptr<FrameAligned> frame =
      FrameAligned::create(Size(width, height), PixelFormat::ARGB(), 32);
  if (!frame)
    return nullptr;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameDataAtPos(0, y));
    for (int x = 0; x < width; ++x) {
      // The square is 8 by 8 pixels with its top left corner at (step, step), so a step equal to
      // the width moves it out of view and leaves a plain frame.
      const bool in_square = x >= step && x < step + 8 && y >= step && y < step + 8;
      row[x] = in_square ? 0xFFFFFFFF : colour;
    }
  }
  return frame;
}

// The defaults are the one combination the writer accepts, so a test can change a single property
// and know which one caused the packet to be dropped.
proto::AudioPacket opusPacket(
    std::vector<std::string> frames,
    proto::AudioPacket::Channels channels = proto::AudioPacket::CHANNELS_STEREO,
    proto::AudioPacket::SamplingRate rate = proto::AudioPacket::SAMPLING_RATE_48000,
    proto::AudioEncoding encoding = proto::AUDIO_ENCODING_OPUS) {
  proto::AudioPacket packet;
  packet.set_encoding(encoding);
  packet.set_channels(channels);
  packet.set_sampling_rate(rate);
  for (std::string& frame : frames)
    packet.add_data(std::move(frame));
  return packet;
}

// The regular files below |folder|, sorted by name.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  // With the error code overload a folder that does not exist yields no entries instead of an
  // exception, so the result is simply empty.
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file())
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The name "HH-MM-SS.webm" that a file opened |offset| seconds from now would get.
std::string nameAt(std::chrono::seconds offset) {
  // The offset is added before the split into hours, minutes and seconds, so it carries over
  // correctly: two seconds after 23-59-59 comes 00-00-01.
  const time_t when = ::time(nullptr) + offset.count();
  struct tm local = {};
  ::localtime_r(&when, &local);
  return stringPrintf("%02d-%02d-%02d.webm", local.tm_hour, local.tm_min, local.tm_sec);
}

// A VP8 frame decoded with libvpx and converted to ARGB.
std::vector<uint32_t> decodeVp8(const std::vector<uint8_t>& data, int width, int height) {
  vpx_codec_ctx_t codec = {};
  if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK)
    return {};
  std::vector<uint32_t> pixels;
  // A failed decode or an unexpected picture size leaves the vector empty, which callers notice by
  // its size; the codec is destroyed on these paths too.
  if (vpx_codec_decode(&codec, data.data(), static_cast<unsigned int>(data.size()), nullptr, 0) ==
      VPX_CODEC_OK) {
    vpx_codec_iter_t iter = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(&codec, &iter);
    if (image && static_cast<int>(image->d_w) == width && static_cast<int>(image->d_h) == height) {
      pixels.resize(static_cast<size_t>(width) * height);
      // The strides come from the decoder because its rows may be padded; the target rows are
      // tightly packed at four bytes per pixel.
      libyuv::I420ToARGB(image->planes[VPX_PLANE_Y], image->stride[VPX_PLANE_Y],
                         image->planes[VPX_PLANE_U], image->stride[VPX_PLANE_U],
                         image->planes[VPX_PLANE_V], image->stride[VPX_PLANE_V],
                         reinterpret_cast<uint8_t*>(pixels.data()), width * 4, width, height);
    }
  }
  vpx_codec_destroy(&codec);
  return pixels;
}

class WebmFileWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    LoggingSettings settings;
    // The tests count messages logged at the info level, which therefore must not be filtered out.
    settings.min_log_level = LOG_INFO;
    initLogging(settings);
  }
  // Puts the default settings back, so the lowered level does not leak into later tests of the
  // same process.
  void TearDown() override { initLogging(LoggingSettings()); }

  test_support::TempDir temp_;
};

TEST_F(WebmFileWriterTest, FirstFrameCreatesTheFolderAndAFileThatReadsBack) {
  // Two levels that do not exist yet, so the writer has to create the parent folder as well.
  const std::string folder = temp_.file("records/today");
  test_support::StderrRecorder log;
  {
    WebmFileWriter writer(folder);
    for (int step = 0; step < 3; ++step)
      writer.addFrame(*makeFrame(64, 48, 0xFF204080, step));
  }

  // The size starts as 0 by 0, so the very first frame already counts as a size change. The two
  // frames after it must not log another one.
  EXPECT_EQ(log.count("Frame size changed from Size(0 0) to Size(64 48)"), 1u) << log.text();
  EXPECT_EQ(log.count("Path '" + folder + "' does not exists yet"), 1u);
  EXPECT_EQ(log.count("Path created successfully"), 1u);

  const std::vector<fs::path> files = filesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                               std::regex("[0-9]{2}-[0-9]{2}-[0-9]{2}\\.webm")))
      << files[0];
  EXPECT_EQ(log.count("New video file: " + files[0].string()), 1u);

  const WebmFileContent content = readWebmFile(files[0]);
  ASSERT_TRUE(content.complete);
  EXPECT_EQ(content.writing_app, "WebmFileMuxer");
  ASSERT_EQ(content.tracks.size(), 2u);
  EXPECT_EQ(content.tracks[0].number, kVideoTrack);
  // Matroska numbers its track types: 1 is video and 2 is audio.
  EXPECT_EQ(content.tracks[0].type, 1u);
  EXPECT_EQ(content.tracks[0].codec_id, "V_VP8");
  EXPECT_EQ(content.tracks[0].pixel_width, 64u);
  EXPECT_EQ(content.tracks[0].pixel_height, 48u);
  EXPECT_EQ(content.tracks[1].number, kAudioTrack);
  // The audio track is present although no sound was recorded, because it is added together with
  // the video track before the first frame is written.
  EXPECT_EQ(content.tracks[1].type, 2u);
  EXPECT_EQ(content.tracks[1].codec_id, "A_OPUS");
  EXPECT_EQ(content.tracks[1].sampling_frequency, 48000.0);
  EXPECT_EQ(content.tracks[1].channels, 2u);

  const std::vector<WebmFileContent::Block> video = content.blocksOf(kVideoTrack);
  ASSERT_EQ(video.size(), 3u);
  EXPECT_EQ(video[0].time, 0);
  EXPECT_TRUE(video[0].is_key);
  // Times may be equal, since three frames can be encoded within one tick of the file's time
  // scale. Only the first frame is a key frame, as the next is due much later.
  for (size_t i = 1; i < video.size(); ++i) {
    EXPECT_GE(video[i].time, video[i - 1].time);
    EXPECT_FALSE(video[i].is_key) << i;
  }
}

TEST_F(WebmFileWriterTest, SizeChangeStartsASecondFileFromTimeZero) {
  test_support::StderrRecorder log;
  {
    WebmFileWriter writer(temp_.path());
    for (int step = 0; step < 3; ++step)
      writer.addFrame(*makeFrame(64, 48, 0xFF102030, step));
    for (int step = 0; step < 2; ++step)
      writer.addFrame(*makeFrame(32, 80, 0xFF102030, step));
  }
  EXPECT_EQ(log.count("Frame size changed from Size(64 48) to Size(32 80)"), 1u) << log.text();
  // The folder is examined once per opened file, hence two lines for two sizes.
  EXPECT_EQ(log.count("Path '" + temp_.path() + "' exists"), 2u);

  const std::vector<fs::path> files = filesIn(temp_.path());
  ASSERT_EQ(files.size(), 2u);
  // Each file has its own size; which name sorts first depends on the clock.
  struct Expected {
    uint64_t height;
    size_t frames;
  };
  // Keyed by width: the 64 by 48 file must hold three frames and the 32 by 80 file two.
  std::map<uint64_t, Expected> expected = {{64, {48, 3}}, {32, {80, 2}}};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const WebmFileContent content = readWebmFile(file);
    ASSERT_TRUE(content.complete);
    ASSERT_FALSE(content.tracks.empty());
    const auto it = expected.find(content.tracks[0].pixel_width);
    ASSERT_NE(it, expected.end()) << content.tracks[0].pixel_width;
    EXPECT_EQ(content.tracks[0].pixel_height, it->second.height);
    const std::vector<WebmFileContent::Block> video = content.blocksOf(kVideoTrack);
    ASSERT_EQ(video.size(), it->second.frames);
    // The second file must not continue the clock of the first, and its first frame has to be
    // decodable without the other file.
    EXPECT_EQ(video[0].time, 0);
    EXPECT_TRUE(video[0].is_key);
    // Removing the entry makes a second file of the same width fail the lookup, so two files and
    // two matches mean that each size occurred once.
    expected.erase(it);
  }
}

TEST_F(WebmFileWriterTest, RedFrameDecodesBackRed) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 32;
  {
    WebmFileWriter writer(temp_.path());
    writer.addFrame(*makeFrame(kWidth, kHeight, 0xFFFF0000, kWidth));  // No square in view.
  }
  const std::vector<fs::path> files = filesIn(temp_.path());
  ASSERT_EQ(files.size(), 1u);
  const std::vector<WebmFileContent::Block> video = readWebmFile(files[0]).blocksOf(kVideoTrack);
  ASSERT_EQ(video.size(), 1u);

  const std::vector<uint32_t> pixels = decodeVp8(video[0].data, kWidth, kHeight);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
  // The centre pixel, index 16 * 64 + 32 = 1056, lies away from the picture's edges.
  const uint32_t pixel = pixels[(kHeight / 2) * kWidth + kWidth / 2];
  const int red = (pixel >> 16) & 0xFF;
  const int green = (pixel >> 8) & 0xFF;
  const int blue = pixel & 0xFF;
  // The limits leave room for rounding in the conversion to YUV and back and for the loss of the
  // compression. Swapped red and blue channels would still miss them by far.
  EXPECT_GE(red, 235) << std::hex << pixel;
  EXPECT_LE(green, 20) << std::hex << pixel;
  EXPECT_LE(blue, 20) << std::hex << pixel;
}

TEST_F(WebmFileWriterTest, RecordsOnlyStereoOpusAt48000AfterTheFirstFrame) {
  {
    WebmFileWriter writer(temp_.path());
    // No file yet: nothing to record into.
    writer.addAudioPacket(opusPacket({"early"}));
    // This frame opens the file and adds the audio track, so the packets after it have somewhere
    // to go.
    writer.addFrame(*makeFrame(32, 32, 0xFF000000));
    // The explicit length of 6 keeps the zero byte inside the string; built from the literal alone
    // it would end after "sec". It shows that payloads are copied by size and not as text.
    writer.addAudioPacket(opusPacket({"first", std::string("sec\0nd", 6)}));
    // Each of these differs from an accepted packet in exactly one property: channels, sampling
    // rate or encoding.
    const proto::AudioPacket ignored[] = {
        opusPacket({"mono"}, proto::AudioPacket::CHANNELS_MONO),
        opusPacket({"surround"}, proto::AudioPacket::CHANNELS_5_1),
        opusPacket({"44100"}, proto::AudioPacket::CHANNELS_STEREO,
                   proto::AudioPacket::SAMPLING_RATE_44100),
        opusPacket({"raw"}, proto::AudioPacket::CHANNELS_STEREO,
                   proto::AudioPacket::SAMPLING_RATE_48000, proto::AUDIO_ENCODING_RAW),
    };
    for (const proto::AudioPacket& packet : ignored)
      writer.addAudioPacket(packet);
    writer.addAudioPacket(opusPacket({"third"}));
  }
  const std::vector<fs::path> files = filesIn(temp_.path());
  ASSERT_EQ(files.size(), 1u);
  const WebmFileContent content = readWebmFile(files[0]);
  ASSERT_TRUE(content.complete);

  const std::vector<WebmFileContent::Block> audio = content.blocksOf(kAudioTrack);
  std::vector<std::string> recorded;
  for (const WebmFileContent::Block& block : audio) {
    recorded.emplace_back(block.data.begin(), block.data.end());
    EXPECT_FALSE(block.is_key);
  }
  // Both chunks of the first packet become blocks of their own, in order, and neither "early" nor
  // an ignored packet shows up between them.
  EXPECT_EQ(recorded, (std::vector<std::string>{"first", std::string("sec\0nd", 6), "third"}));
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_GE(audio[0].time, 0);
  // Compares first and last only loosely, as all three may fall on the same time.
  EXPECT_LE(audio[0].time, audio[2].time);
}

TEST_F(WebmFileWriterTest, FolderThatCannotBeUsedGivesNoFile) {
  // Tests run as root, so permissions stop nothing: a regular file in the way does.
  const std::string blocker = temp_.file("blocker");
  test_support::writeFile(blocker, "not a folder");
  struct Case {
    std::string folder;
    std::string text;
    size_t attempts;  // "New video file" lines: no second name after a failure other than EEXIST.
  };
  // In the first case the path does not exist and creating it fails, so no file name is tried. In
  // the second the path exists, though as a regular file, so one name is tried and fails with an
  // error other than EEXIST.
  const Case cases[] = {
      {blocker + "/records", "Unable to create path: Not a directory", 0},
      {blocker, "Could not open file for writing", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    test_support::StderrRecorder log;
    {
      WebmFileWriter writer(c.folder);
      writer.addFrame(*makeFrame(32, 32, 0xFF000000));
      // The same size again: the failed setup must not be repeated, which the single error line
      // below confirms.
      writer.addFrame(*makeFrame(32, 32, 0xFF000000, 1));
      writer.addAudioPacket(opusPacket({"sound"}));
    }
    EXPECT_EQ(log.count(c.text), 1u) << log.text();
    EXPECT_EQ(log.count("New video file"), c.attempts);
    // Nothing was added beside the blocker, and its content is untouched.
    EXPECT_EQ(filesIn(temp_.path()), std::vector<fs::path>{fs::path(blocker)});
    EXPECT_EQ(test_support::readFile(blocker), "not a folder");
  }
}

TEST_F(WebmFileWriterTest, SizeThatVp8CannotEncodeIsRefusedBeforeAnyFile) {
  // Each is one pixel over the limit of 16383 in one direction, so width and height are checked
  // separately.
  const Size sizes[] = {{16384, 1}, {1, 16384}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.width());
    const std::string folder = temp_.file("refused");
    test_support::StderrRecorder log;
    {
      WebmFileWriter writer(folder);
      writer.addFrame(*makeFrame(size.width(), size.height(), 0xFF000000));
    }
    // Exactly one line, because the writer stops at checkSize() and does not go on to the
    // encoder's own init(), which would log it again.
    EXPECT_EQ(log.count("createCodec failed"), 1u) << log.text();
    EXPECT_EQ(log.count("WebmVideoEncoder::init failed"), 1u);
    // The size check comes before the folder is created, so a refused size leaves nothing behind.
    EXPECT_FALSE(fs::exists(folder));
  }
}

TEST_F(WebmFileWriterTest, RecordingsWithinOneSecondNeverTruncateEachOther) {
  // Earlier recordings under the names of this second and the next few ones.
  std::set<std::string> earlier;
  // Five names in a row are taken, so the recordings below meet an existing file even if the clock
  // moves on by a few seconds.
  for (int offset = 0; offset < 5; ++offset) {
    const std::string name = nameAt(std::chrono::seconds(offset));
    test_support::writeFile(temp_.file(name), "earlier recording");
    earlier.insert(name);
  }

  // The writer is destroyed at the end of each round, so the first recording is complete before
  // the second looks for a name.
  for (int recording = 0; recording < 2; ++recording) {
    WebmFileWriter writer(temp_.path());
    writer.addFrame(*makeFrame(32, 32, 0xFF00FF00, recording));
  }

  std::vector<fs::path> recorded;
  for (const fs::path& file : filesIn(temp_.path())) {
    const std::string name = file.filename().string();
    if (earlier.count(name)) {
      EXPECT_EQ(test_support::readFile(file), "earlier recording") << name;
      continue;
    }
    recorded.push_back(file);
  }
  // Both recordings must have found free names; an overwritten earlier file would have failed the
  // content comparison above.
  ASSERT_EQ(recorded.size(), 2u);
  for (const fs::path& file : recorded) {
    SCOPED_TRACE(file.string());
    // Within one second the recordings get "_1" and "_2". If the second changes between them, both
    // may end in "_1" under different times.
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex("[0-9]{2}-[0-9]{2}-[0-9]{2}_[12]\\.webm")));
    const WebmFileContent content = readWebmFile(file);
    EXPECT_TRUE(content.complete);
    EXPECT_EQ(content.blocksOf(kVideoTrack).size(), 1u);
  }
}

}  // namespace
}  // namespace base
