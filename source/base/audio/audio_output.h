#ifndef BASE_AUDIO_AUDIO_OUTPUT_H
#define BASE_AUDIO_AUDIO_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace base {

// Plays 48 kHz 16-bit stereo sound that it pulls from its data callback.
class AudioOutput {
 public:
  // Fills up to |size| bytes at |data|; the number of bytes written.
  using NeedMoreDataCB = std::function<size_t(uint8_t* data, size_t size)>;

  explicit AudioOutput(const NeedMoreDataCB& need_more_data_cb);
  virtual ~AudioOutput();

  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  static std::unique_ptr<AudioOutput> create(const NeedMoreDataCB& need_more_data_cb);

  virtual bool start() = 0;
  virtual bool stop() = 0;

 protected:
  // For outputs that pull in blocks of 960 samples: when a call returns 0 the whole request is
  // silence and the result is 0; otherwise the last call's result.
  size_t onDataRequest(int16_t* samples, size_t sample_count);

  NeedMoreDataCB need_more_data_cb_;
};

}  // namespace base

#endif  // BASE_AUDIO_AUDIO_OUTPUT_H
