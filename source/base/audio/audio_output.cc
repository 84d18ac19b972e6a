/*
 * Creates the platform's output and holds the block-wise pull that subclasses can share. Data
 * comes from need_more_data_cb_, which is asked in bytes while the request is counted in samples.
 */
#include "base/audio/audio_output.h"

#include <algorithm>
#include <cstring>

#include "base/audio/audio_output_mac.h"

namespace base {

namespace {

constexpr size_t kSamplesPerBlock = 960;

}  // namespace

AudioOutput::AudioOutput(const NeedMoreDataCB& need_more_data_cb)
    : need_more_data_cb_(need_more_data_cb) {}

AudioOutput::~AudioOutput() = default;

// static
std::unique_ptr<AudioOutput> AudioOutput::create(const NeedMoreDataCB& need_more_data_cb) {
  return std::make_unique<AudioOutputMac>(need_more_data_cb);
}

size_t AudioOutput::onDataRequest(int16_t* samples, size_t sample_count) {
  size_t result = 0;
  // A request for 2400 samples makes calls for 960, 960 and 480; one for 0 samples makes none.
  for (size_t offset = 0; offset < sample_count; offset += kSamplesPerBlock) {
    const size_t block = std::min(kSamplesPerBlock, sample_count - offset);
    result =
        need_more_data_cb_(reinterpret_cast<uint8_t*>(samples + offset), block * sizeof(int16_t));
    if (result == 0) {
      std::memset(samples, 0, sample_count * sizeof(int16_t));
      return 0;
    }
  }
  return result;
}

}  // namespace base
