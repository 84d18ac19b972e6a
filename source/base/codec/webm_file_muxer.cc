/*
 * Writes encoded video and audio frames into a WebM file through libwebm's mkvmuxer. The calls go
 * in order: init, the tracks, the frames, then finalize. A track number of 0 means that the track
 * does not exist; since a number can only come from a segment, the check for it also keeps the
 * write methods from using a null segment_. Failures are logged and returned as false.
 */
#include "base/codec/webm_file_muxer.h"

#include "base/logging.h"
#include "mkvmuxer/mkvmuxer.h"
#include "mkvmuxer/mkvwriter.h"

namespace base {

namespace {

constexpr char kWritingApp[] = "WebmFileMuxer";

}  // namespace

// Defined here and not in the header, which only declares the mkvmuxer classes: unique_ptr needs
// the complete types to destroy them.
WebmFileMuxer::WebmFileMuxer() = default;

// The segment refers to the writer: it goes first (reverse order of the fields).
WebmFileMuxer::~WebmFileMuxer() = default;

bool WebmFileMuxer::init(FILE* file) {
  writer_ = std::make_unique<mkvmuxer::MkvWriter>(file);
  // The writer is made first and held in a field because the segment keeps using it for every
  // later write.
  segment_ = std::make_unique<mkvmuxer::Segment>();
  if (!segment_->Init(writer_.get())) {
    LOG(LS_ERROR) << "Cannot Init Segment";
    return false;
  }
  // File mode lets finalize() go back and fill in sizes, so |file| has to be seekable.
  segment_->set_mode(mkvmuxer::Segment::kFile);
  segment_->GetSegmentInfo()->set_writing_app(kWritingApp);
  initialized_ = true;
  return true;
}

bool WebmFileMuxer::addVideoTrack(int width, int height, const std::string& codec_id) {
  if (video_track_ != 0) {
    LOG(LS_ERROR) << "Cannot add video track: it already exists";
    return false;
  }
  if (codec_id.empty()) {
    LOG(LS_ERROR) << "Cannot AddVideoTrack with empty codec_id";
    return false;
  }
  // The last argument, 0, leaves the choice of track number to libwebm. It returns 0 on failure,
  // and a call before init() is folded into the same result.
  const uint64_t number = segment_ ? segment_->AddVideoTrack(width, height, 0) : 0;
  if (number == 0) {
    LOG(LS_ERROR) << "Cannot AddVideoTrack on segment";
    return false;
  }
  mkvmuxer::Track* track = segment_->GetTrackByNumber(number);
  if (!track) {
    LOG(LS_ERROR) << "Unable to set video codec_id: Track look up failed";
    return false;
  }
  track->set_codec_id(codec_id.c_str());
  // Stored only once the codec id is set, so a failed attempt does not count as an existing track.
  video_track_ = number;
  return true;
}

bool WebmFileMuxer::addAudioTrack(int sample_rate, int channels, const std::string& codec_id) {
  if (audio_track_ != 0) {
    LOG(LS_ERROR) << "Cannot add audio track: it already exists";
    return false;
  }
  if (codec_id.empty()) {
    LOG(LS_ERROR) << "Cannot AddAudioTrack with empty codec_id";
    return false;
  }
  const uint64_t number = segment_ ? segment_->AddAudioTrack(sample_rate, channels, 0) : 0;
  if (number == 0) {
    LOG(LS_ERROR) << "Cannot AddAudioTrack on segment";
    return false;
  }
  mkvmuxer::Track* track = segment_->GetTrackByNumber(number);
  if (!track) {
    LOG(LS_ERROR) << "Unable to set audio codec_id: Track look up failed";
    return false;
  }
  track->set_codec_id(codec_id.c_str());
  audio_track_ = number;
  return true;
}

// For a frame the caller has already filled: its data and key flag stay as they are, while the
// track number and timestamp are overwritten in the caller's object.
bool WebmFileMuxer::writeVideoFrame(mkvmuxer::Frame& frame, uint64_t timestamp) {
  if (video_track_ == 0) {
    LOG(LS_ERROR) << "Cannot WriteVideoFrame without a video track";
    return false;
  }
  frame.set_track_number(video_track_);
  frame.set_timestamp(timestamp);
  if (!segment_->AddGenericFrame(&frame)) {
    LOG(LS_ERROR) << "AddGenericFrame failed";
    return false;
  }
  return true;
}

bool WebmFileMuxer::writeVideoFrame(std::span<const uint8_t> frame,
                                    uint64_t timestamp,
                                    bool is_key) {
  if (video_track_ == 0) {
    LOG(LS_ERROR) << "Cannot WriteVideoFrame without a video track";
    return false;
  }
  return writeFrame(frame, video_track_, timestamp, is_key);
}

bool WebmFileMuxer::writeAudioFrame(std::span<const uint8_t> frame, uint64_t timestamp) {
  if (audio_track_ == 0) {
    LOG(LS_ERROR) << "Cannot WriteAudioFrame without an audio track";
    return false;
  }
  // Audio blocks are written without the key flag.
  return writeFrame(frame, audio_track_, timestamp, false);
}

bool WebmFileMuxer::writeFrame(std::span<const uint8_t> data,
                               uint64_t track,
                               uint64_t timestamp,
                               bool is_key) {
  mkvmuxer::Frame frame;
  // Empty data is refused before libwebm sees it, with the same message as a failed Init.
  if (data.empty() || !frame.Init(data.data(), data.size())) {
    LOG(LS_ERROR) << "AddFrame failed";
    return false;
  }
  frame.set_track_number(track);
  frame.set_timestamp(timestamp);
  frame.set_is_key(is_key);
  if (!segment_->AddGenericFrame(&frame)) {
    LOG(LS_ERROR) << "AddFrame failed";
    return false;
  }
  return true;
}

// Must follow the last frame. The destructor does not call it, so the owner has to.
bool WebmFileMuxer::finalize() {
  if (!segment_ || !segment_->Finalize()) {
    LOG(LS_ERROR) << "libwebm mkvmuxer Finalize failed";
    return false;
  }
  return true;
}

}  // namespace base
