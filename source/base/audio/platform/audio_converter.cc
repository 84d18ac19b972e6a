// The sample-format converter of the in-memory sound hardware: interleaved 16-bit stereo at
// 48 kHz in, the device's interleaved 16-bit or float format at its own rate and channel count
// out, resampled by linear interpolation.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/audio/platform/audio_device_model.h"
#include "base/audio/platform/core_audio.h"

// Made by AudioConverterNew and freed by AudioConverterDispose. It carries unused input from one
// fill call to the next, so that consecutive output buffers join without a gap.
struct OpaqueAudioConverter {
  AudioStreamBasicDescription source;
  AudioStreamBasicDescription destination;
  // Source frames per destination frame.
  double step = 1.0;
  // Source frames not yet used, left and right, and the position of the next output frame in
  // them.
  std::vector<float> pending;
  double position = 0.0;
};

namespace {

constexpr UInt32 kMaxChannels = 64;

bool isSourceFormat(const AudioStreamBasicDescription& format) {
  return format.mFormatID == kAudioFormatLinearPCM && format.mSampleRate == 48000.0 &&
         format.mChannelsPerFrame == 2 && format.mBitsPerChannel == 16 &&
         format.mBytesPerFrame == 4 && (format.mFormatFlags & kAudioFormatFlagIsSignedInteger) &&
         !(format.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved));
}

bool isDestinationFormat(const AudioStreamBasicDescription& format) {
  // The rate test is a negated comparison so that NaN is refused along with zero and negative
  // rates.
  if (format.mFormatID != kAudioFormatLinearPCM || !(format.mSampleRate > 0.0) ||
      format.mChannelsPerFrame < 1 || format.mChannelsPerFrame > kMaxChannels ||
      (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved)) {
    return false;
  }
  const bool is_float = format.mFormatFlags & kAudioFormatFlagIsFloat;
  const UInt32 bits = is_float ? 32 : 16;
  if (!is_float && !(format.mFormatFlags & kAudioFormatFlagIsSignedInteger))
    return false;
  // Frames must have no padding, because emit writes the samples back to back: 6 float channels
  // make exactly 24 bytes.
  return format.mBitsPerChannel == bits &&
         format.mBytesPerFrame == format.mChannelsPerFrame * bits / 8;
}

// Asks the input proc for |count| frames and appends what it gives; the proc's status.
OSStatus pull(AudioConverterRef converter,
              AudioConverterComplexInputDataProc input_proc,
              void* user_data,
              UInt32 count,
              UInt32* supplied) {
  AudioBufferList list = {};
  list.mNumberBuffers = 1;
  UInt32 packets = count;
  AudioStreamPacketDescription* descriptions = nullptr;
  const OSStatus status = input_proc(converter, &packets, &list, &descriptions, user_data);
  base::AudioDeviceModel::instance().noteConverterInput(count, packets);
  *supplied = 0;
  // Whatever the proc handed over together with an error is not used.
  if (status != noErr)
    return status;
  // No data is not an error: the supplied count stays 0, which ends the loop in the fill call.
  if (list.mNumberBuffers < 1 || !list.mBuffers[0].mData)
    return noErr;
  // The smaller of the stated packet count and what the byte size holds, at 4 bytes per stereo
  // frame, so that an overstated count does not lead to reading past the stated buffer.
  const UInt32 frames = std::min<UInt32>(packets, list.mBuffers[0].mDataByteSize / 4);
  const auto* samples = static_cast<const int16_t*>(list.mBuffers[0].mData);
  for (UInt32 i = 0; i < 2 * frames; ++i)
    converter->pending.push_back(static_cast<float>(samples[i]) / 32768.0f);
  *supplied = frames;
  return noErr;
}

// Writes one output frame: a single channel gets the mean of left and right, and channels after
// the second get zero.
void emit(const AudioStreamBasicDescription& format, float left, float right, uint8_t* out) {
  const UInt32 channels = format.mChannelsPerFrame;
  const bool is_float = format.mFormatFlags & kAudioFormatFlagIsFloat;
  for (UInt32 channel = 0; channel < channels; ++channel) {
    float value = 0.0f;
    if (channels == 1)
      value = 0.5f * (left + right);
    else if (channel < 2)
      value = channel == 0 ? left : right;
    if (is_float) {
      std::memcpy(out + 4 * channel, &value, sizeof(value));
      continue;
    }
    // The clamp keeps the cast in range, since 1.0 times 32768 is one above the largest int16_t.
    // Scaling by a power of two is exact, so at equal rates 16-bit stereo comes out unchanged.
    const auto sample =
        static_cast<int16_t>(std::lround(std::clamp(value * 32768.0f, -32768.0f, 32767.0f)));
    std::memcpy(out + 2 * channel, &sample, sizeof(sample));
  }
}

}  // namespace

// The converter pointer is written only on success; on failure the caller's value stays as it was.
OSStatus AudioConverterNew(const AudioStreamBasicDescription* source_format,
                           const AudioStreamBasicDescription* destination_format,
                           AudioConverterRef* converter) {
  if (!source_format || !destination_format || !converter)
    return kAudioHardwareIllegalOperationError;
  auto& model = base::AudioDeviceModel::instance();
  if (OSStatus status = model.takeFailure(base::AudioDeviceModel::Call::kConverterNew))
    return status;
  if (!isSourceFormat(*source_format) || !isDestinationFormat(*destination_format))
    return kAudioConverterErr_FormatNotSupported;
  auto* made = new OpaqueAudioConverter();
  made->source = *source_format;
  made->destination = *destination_format;
  // Above 1 when the device is slower than the source, below 1 when it is faster: 96 kHz gives
  // 0.5, so each source interval yields two output frames.
  made->step = source_format->mSampleRate / destination_format->mSampleRate;
  // Enough for the largest I/O cycles, so that converting allocates nothing in the usual case.
  made->pending.reserve(2 * 16384);
  *converter = made;
  return noErr;
}

// Alternates between turning held input into output and pulling more, until the request is met or
// the proc fails or supplies nothing. The packet count is both the request and the answer: a proc
// that runs dry gives noErr with a short count, and a failing one gives its status along with the
// frames made before it.
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef converter,
                                         AudioConverterComplexInputDataProc input_proc,
                                         void* input_proc_user_data,
                                         UInt32* output_packet_count,
                                         AudioBufferList* output_data,
                                         AudioStreamPacketDescription* /*packet_descriptions*/) {
  if (!converter || !input_proc || !output_packet_count || !output_data ||
      output_data->mNumberBuffers < 1 || !output_data->mBuffers[0].mData) {
    return kAudioHardwareIllegalOperationError;
  }
  auto& model = base::AudioDeviceModel::instance();
  if (OSStatus status =
          model.takeFailure(base::AudioDeviceModel::Call::kConverterFillComplexBuffer)) {
    return status;
  }
  const AudioStreamBasicDescription& format = converter->destination;
  // A request for more frames than the buffer holds is cut to the buffer's size.
  const UInt32 frames = std::min(*output_packet_count,
                                 output_data->mBuffers[0].mDataByteSize / format.mBytesPerFrame);
  auto* out = static_cast<uint8_t*>(output_data->mBuffers[0].mData);
  std::vector<float>& pending = converter->pending;
  const bool same_rate = converter->step == 1.0;

  UInt32 produced = 0;
  OSStatus status = noErr;
  while (produced < frames) {
    const size_t available = pending.size() / 2;
    if (same_rate) {
      const size_t take = std::min<size_t>(available, frames - produced);
      for (size_t i = 0; i < take; ++i, ++produced)
        emit(format, pending[2 * i], pending[2 * i + 1], out + produced * format.mBytesPerFrame);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(2 * take));
    } else {
      // Interpolation needs the frame after the current one as well, so the last held frame waits
      // for more input. With a step of 0.5 and 2 frames held, outputs at 0 and 0.5 are made and
      // the one at 1.0 has to wait.
      while (produced < frames && static_cast<size_t>(converter->position) + 1 < available) {
        const auto index = static_cast<size_t>(converter->position);
        const auto fraction = static_cast<float>(converter->position - static_cast<double>(index));
        const float left = pending[2 * index] * (1 - fraction) + pending[2 * index + 2] * fraction;
        const float right =
            pending[2 * index + 1] * (1 - fraction) + pending[2 * index + 3] * fraction;
        emit(format, left, right, out + produced * format.mBytesPerFrame);
        ++produced;
        converter->position += converter->step;
      }
      // With a step above 1 the position can run past the held frames, so the removal is capped
      // and the excess is kept to skip later input. With a step of 2.5 and 4 frames held, the
      // outputs at 0 and 2.5 move the position to 5; 4 frames are removed and 1 remains.
      const auto used = std::min(static_cast<size_t>(converter->position), available);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(2 * used));
      converter->position -= static_cast<double>(used);
    }
    if (produced == frames)
      break;
    const size_t left_over = pending.size() / 2;
    // The extra frame is the second interpolation point of the last output. At a step of 0.5, 960
    // frames from an empty start need 480 + 1 = 481; the one left over makes the next such request
    // 480.
    const double needed =
        same_rate ? frames - produced
                  : std::ceil(converter->position + (frames - produced) * converter->step) + 1.0 -
                        static_cast<double>(left_over);
    UInt32 supplied = 0;
    status = pull(converter, input_proc, input_proc_user_data,
                  static_cast<UInt32>(std::max(needed, 1.0)), &supplied);
    // Fewer frames than asked for are fine: the loop uses them and pulls again.
    if (status != noErr || supplied == 0)
      break;
  }
  // What could not be produced is silence.
  std::memset(out + produced * format.mBytesPerFrame, 0,
              static_cast<size_t>(frames - produced) * format.mBytesPerFrame);
  *output_packet_count = produced;
  return status;
}

OSStatus AudioConverterDispose(AudioConverterRef converter) {
  // Deleting null does nothing, so a null converter is accepted.
  delete converter;
  return noErr;
}
