#ifndef BASE_CODEC_WEBM_FILE_WRITER_H
#define BASE_CODEC_WEBM_FILE_WRITER_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/desktop/size.h"

namespace proto {
class AudioPacket;
}  // namespace proto

namespace base {

class Frame;
class WebmFileMuxer;
class WebmVideoEncoder;

// Records a session into WebM files in one folder: ARGB frames re-encoded to VP8, the host's Opus
// frames as they came. Every frame size gets a file of its own, named by the local time of day
// when it was opened.
class WebmFileWriter {
 public:
  // |folder| is UTF-8; it is created when the first file is opened.
  explicit WebmFileWriter(const std::string& folder);
  ~WebmFileWriter();

  WebmFileWriter(const WebmFileWriter&) = delete;
  WebmFileWriter& operator=(const WebmFileWriter&) = delete;

  void addFrame(const Frame& frame);
  void addAudioPacket(const proto::AudioPacket& packet);

  // Opens a new file for the current size.
  bool init();
  // Finalizes and closes the current file, if any.
  void close();

 private:
  // Nanoseconds since the file's first frame, which this call may be.
  uint64_t timestamp();
  // Opens a file of the folder that did not exist before; null when none can be made.
  FILE* openNewFile();

  Size current_size_;
  const std::string folder_;
  FILE* file_ = nullptr;
  std::unique_ptr<WebmFileMuxer> muxer_;
  std::unique_ptr<WebmVideoEncoder> encoder_;
  std::optional<std::chrono::steady_clock::time_point> start_time_;
};

}  // namespace base

#endif  // BASE_CODEC_WEBM_FILE_WRITER_H
