#ifndef BASE_CODEC_WEBM_FILE_MUXER_H
#define BASE_CODEC_WEBM_FILE_MUXER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace mkvmuxer {
class Frame;
class MkvWriter;
class Segment;
}  // namespace mkvmuxer

namespace base {

// A WebM file in the making: one segment over an open file, with at most one video and one audio
// track. Timestamps are nanoseconds from the start of the file.
class WebmFileMuxer {
 public:
  WebmFileMuxer();
  ~WebmFileMuxer();

  WebmFileMuxer(const WebmFileMuxer&) = delete;
  WebmFileMuxer& operator=(const WebmFileMuxer&) = delete;

  // Starts the segment on |file|, which stays the caller's to close (after this object is gone).
  bool init(FILE* file);

  bool addVideoTrack(int width, int height, const std::string& codec_id);
  bool addAudioTrack(int sample_rate, int channels, const std::string& codec_id);

  bool writeVideoFrame(mkvmuxer::Frame& frame, uint64_t timestamp);
  bool writeVideoFrame(std::span<const uint8_t> frame, uint64_t timestamp, bool is_key);
  bool writeAudioFrame(std::span<const uint8_t> frame, uint64_t timestamp);

  // Writes the cues and the final sizes; the file is complete afterwards.
  bool finalize();

  bool isInitialized() const { return initialized_; }
  bool hasVideoTrack() const { return video_track_ != 0; }
  bool hasAudioTrack() const { return audio_track_ != 0; }

 private:
  bool writeFrame(std::span<const uint8_t> frame, uint64_t track, uint64_t timestamp, bool is_key);

  std::unique_ptr<mkvmuxer::MkvWriter> writer_;
  std::unique_ptr<mkvmuxer::Segment> segment_;
  uint64_t audio_track_ = 0;
  uint64_t video_track_ = 0;
  bool initialized_ = false;
};

}  // namespace base

#endif  // BASE_CODEC_WEBM_FILE_MUXER_H
