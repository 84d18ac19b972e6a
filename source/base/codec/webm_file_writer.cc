/*
 * Turns captured frames and Opus packets into a series of WebM files. Video drives the work: a
 * frame whose size differs from the previous one closes the current file, opens the next, sets up
 * muxer and encoder and adds both tracks, so sizes A, B, A give three files. Audio goes only into
 * a file that video has opened. Both are stamped by arrival on one clock that restarts with each
 * file, and the destructor completes the last one.
 */
#include "base/codec/webm_file_writer.h"

#include <errno.h>
#include <time.h>

#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "base/codec/webm_file_muxer.h"
#include "base/codec/webm_video_encoder.h"
#include "base/desktop/frame.h"
#include "base/logging.h"
#include "base/strings/string_printf.h"
#include "mkvmuxer/mkvmuxer.h"
#include "proto/desktop_stream.h"

namespace base {

namespace {

constexpr char kVideoCodecId[] = "V_VP8";
constexpr char kAudioCodecId[] = "A_OPUS";
constexpr int kAudioSampleRate = 48000;
constexpr int kAudioChannels = 2;
// Files opened within one second (or at the same time on another day) get "_1" ... "_999".
constexpr int kMaxNameCounter = 999;

// "HH-MM-SS" of the local time.
std::string timeOfDay() {
  const time_t now = ::time(nullptr);
  struct tm local = {};
  ::localtime_r(&now, &local);
  return stringPrintf("%02d-%02d-%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

WebmFileWriter::WebmFileWriter(const std::string& folder)
    : folder_(folder), encoder_(std::make_unique<WebmVideoEncoder>()) {}

WebmFileWriter::~WebmFileWriter() {
  close();
}

void WebmFileWriter::addFrame(const Frame& frame) {
  if (frame.size() != current_size_) {
    LOG(LS_INFO) << "Frame size changed from " << current_size_ << " to " << frame.size();
    // Stored before init() runs, so a size that failed there is not tried again: the next frame of
    // that size skips this block and returns at the muxer_ check below.
    current_size_ = frame.size();
    close();
    if (!init())
      return;
    if (!muxer_->addVideoTrack(current_size_.width(), current_size_.height(), kVideoCodecId)) {
      LOG(LS_ERROR) << "WebmFileMuxer::addVideoTrack failed";
      return;
    }
    if (!muxer_->addAudioTrack(kAudioSampleRate, kAudioChannels, kAudioCodecId)) {
      LOG(LS_ERROR) << "WebmFileMuxer::addAudioTrack failed";
      return;
    }
  }

  if (!muxer_ || !encoder_)
    return;

  // Taken before encoding, so the time spent compressing does not shift the frame's place in the
  // file.
  const uint64_t time = timestamp();
  mkvmuxer::Frame encoded;
  if (!encoder_->encode(frame, encoded))
    return;
  muxer_->writeVideoFrame(encoded, time);
}

void WebmFileWriter::addAudioPacket(const proto::AudioPacket& packet) {
  if (packet.encoding() != proto::AUDIO_ENCODING_OPUS ||
      packet.channels() != proto::AudioPacket::CHANNELS_STEREO ||
      packet.sampling_rate() != proto::AudioPacket::SAMPLING_RATE_48000) {
    return;
  }
  // Sound before the first video frame has no file to go to.
  if (!muxer_ || !muxer_->hasAudioTrack())
    return;

  for (const std::string& data : packet.data()) {
    const uint64_t time = timestamp();
    muxer_->writeAudioFrame(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), time);
  }
}

bool WebmFileWriter::init() {
  // A size that VP8 cannot encode is refused before anything is made for it.
  if (!WebmVideoEncoder::checkSize(current_size_)) {
    LOG(LS_ERROR) << "WebmVideoEncoder::init failed";
    return false;
  }

  const std::filesystem::path folder(folder_);
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) {
    LOG(LS_INFO) << "Path '" << folder_ << "' does not exists yet";
    // create_directories() also returns false when there was nothing left to create, for example
    // because another process made the folder meanwhile. Only a set error code counts as failure.
    if (!std::filesystem::create_directories(folder, error) && error) {
      LOG(LS_WARNING) << "Unable to create path: " << error.message();
      return false;
    }
    LOG(LS_INFO) << "Path created successfully";
  } else {
    LOG(LS_INFO) << "Path '" << folder_ << "' exists";
  }

  file_ = openNewFile();
  if (!file_) {
    LOG(LS_ERROR) << "Could not open file for writing";
    return false;
  }

  muxer_ = std::make_unique<WebmFileMuxer>();
  if (!muxer_->init(file_)) {
    LOG(LS_ERROR) << "WebmFileMuxer::init failed";
    // From here on a file is open, so a failure has to go through close(); the earlier returns
    // have nothing to release.
    close();
    return false;
  }

  if (!encoder_->init(current_size_)) {
    LOG(LS_ERROR) << "WebmVideoEncoder::init failed";
    close();
    return false;
  }
  return true;
}

void WebmFileWriter::close() {
  // Clearing the start makes the next file begin at time zero again.
  start_time_.reset();
  if (muxer_) {
    // The muxer was given file_, so it is finalized and destroyed before the file is closed
    // beneath it.
    if (muxer_->isInitialized() && !muxer_->finalize())
      LOG(LS_ERROR) << "WebmFileMuxer::finalize failed";
    muxer_.reset();
  }
  if (file_) {
    ::fclose(file_);
    file_ = nullptr;
  }
}

uint64_t WebmFileWriter::timestamp() {
  const auto now = std::chrono::steady_clock::now();
  // The first caller, video or audio, sets the start and gets 0. The steady clock keeps later
  // values from going backwards when the system time is changed.
  if (!start_time_)
    start_time_ = now;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - *start_time_).count());
}

FILE* WebmFileWriter::openNewFile() {
  std::string stem = folder_;
  if (!stem.ends_with('/'))
    stem += '/';
  stem += timeOfDay();

  for (int counter = 0; counter <= kMaxNameCounter; ++counter) {
    // Counter 0 gives "12-30-05.webm", counter 1 gives "12-30-05_1.webm".
    const std::string path =
        counter == 0 ? stem + ".webm" : stem + "_" + std::to_string(counter) + ".webm";
    LOG(LS_INFO) << "New video file: " << path;
    // Exclusive, so that an earlier recording of the same name is never truncated.
    if (FILE* file = ::fopen(path.c_str(), "wbx"))
      return file;
    // Only a taken name is worth another try; a missing folder or a full disk would fail the same
    // way for the next name.
    if (errno != EEXIST)
      return nullptr;
  }
  return nullptr;
}

}  // namespace base
