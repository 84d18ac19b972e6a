/*
 * Runs the converter on a generated tone and judges the output by frequency and peak level rather
 * than sample by sample, over several rates, channel counts and sample types. ToneInput is the
 * input callback and keeps the tone continuous from call to call, while toFloat brings both output
 * types to one scale for measuring. A second test offers formats the converter must refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/audio/audio_test_util.h"
#include "base/audio/platform/audio_device_model.h"
#include "base/audio/platform/core_audio.h"

namespace base {
namespace {

// Supplies a continuous 1 kHz stereo tone in pieces of at most 1440 frames.
struct ToneInput {
  // Owns the samples of the latest proc call. The buffer list only points at them, so they must
  // stay unchanged until the converter has copied them, which it does before it calls the proc
  // again.
  std::vector<int16_t> buffer;
  size_t next_frame = 0;

  static OSStatus proc(AudioConverterRef /*converter*/,
                       UInt32* packets,
                       AudioBufferList* data,
                       AudioStreamPacketDescription** /*descriptions*/,
                       void* user_data) {
    auto* self = static_cast<ToneInput*>(user_data);
    // The cap makes the converter cope with short deliveries: 1000 output frames at 22050 Hz need
    // about 2177 input frames, so more than one call.
    const UInt32 count = std::min<UInt32>(*packets, 1440);
    self->buffer = stereoSine(1000.0, count, self->next_frame);
    self->next_frame += count;
    *packets = count;
    data->mNumberBuffers = 1;
    data->mBuffers[0].mNumberChannels = 2;
    data->mBuffers[0].mDataByteSize = count * 4;
    data->mBuffers[0].mData = self->buffer.data();
    return noErr;
  }
};

std::vector<float> toFloat(const std::vector<uint8_t>& bytes, bool is_float) {
  std::vector<float> samples;
  if (is_float) {
    samples.resize(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t value;
    // Copied bytewise because a byte buffer need not be read through an int16_t pointer.
    std::memcpy(&value, bytes.data() + i, 2);
    samples.push_back(value / 32768.0f);
  }
  return samples;
}

const AudioStreamBasicDescription kSource = AudioDeviceModel::pcmFormat(48000, 2, false);

TEST(AudioConverterTest, ConvertsRateChannelsAndSampleType) {
  const struct {
    double rate;
    UInt32 channels;
    bool is_float;
  } cases[] = {
      {48000, 2, false}, {44100, 1, false},  {96000, 6, true},
      {22050, 2, true},  {48000, 64, false}, {192000, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    const AudioStreamBasicDescription format =
        AudioDeviceModel::pcmFormat(c.rate, c.channels, c.is_float);
    AudioConverterRef converter = nullptr;
    ASSERT_EQ(AudioConverterNew(&kSource, &format, &converter), noErr);

    // 200 ms in uneven cycles, as a device would ask for them.
    ToneInput input;
    std::vector<uint8_t> output;
    // At 44100 Hz this is 8820 frames, about 200 periods of the tone.
    const auto total = static_cast<UInt32>(c.rate / 5);
    for (UInt32 done = 0, cycle = 0; done < total; ++cycle) {
      UInt32 frames = std::min<UInt32>(total - done, cycle % 2 ? 1000 : 333);
      // The nonzero fill exposes bytes the converter leaves unwritten: in a channel that should be
      // silent they would show up as a peak.
      std::vector<uint8_t> buffer(frames * format.mBytesPerFrame, 0xEE);
      AudioBufferList list = {1, {{c.channels, static_cast<UInt32>(buffer.size()), buffer.data()}}};
      ASSERT_EQ(AudioConverterFillComplexBuffer(converter, &ToneInput::proc, &input, &frames, &list,
                                                nullptr),
                noErr);
      // The call has overwritten the frame count with what it produced, so this fails on a short
      // result, even one padded with silence.
      ASSERT_EQ(frames * format.mBytesPerFrame, buffer.size());
      output.insert(output.end(), buffer.begin(), buffer.end());
      done += frames;
    }
    AudioConverterDispose(converter);

    const std::vector<float> samples = toFloat(output, c.is_float);
    ASSERT_EQ(samples.size(), static_cast<size_t>(total) * c.channels);
    // Over 200 ms one zero crossing more or less shifts the result by 5 Hz, so the tolerance
    // allows for two.
    EXPECT_NEAR(measuredFrequency(samples, c.channels, c.rate), 1000.0, 10.0);
    for (UInt32 channel = 0; channel < c.channels; ++channel) {
      float peak = 0.0f;
      for (size_t i = channel; i < samples.size(); i += c.channels)
        peak = std::max(peak, std::abs(samples[i]));
      // The tone is on left and right (or their mix); further channels stay silent.
      EXPECT_NEAR(peak, channel < 2 ? 0.5f : 0.0f, 0.01f) << channel;
    }
  }
}

TEST(AudioConverterTest, RefusesFormatsItCannotMake) {
  AudioStreamBasicDescription non_interleaved = AudioDeviceModel::pcmFormat(48000, 2, true);
  non_interleaved.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
  AudioStreamBasicDescription unsigned_16 = AudioDeviceModel::pcmFormat(48000, 2, false);
  // Leaves the format neither float nor signed integer, while its size fields still fit 16-bit
  // stereo.
  unsigned_16.mFormatFlags = kAudioFormatFlagIsPacked;
  AudioStreamBasicDescription no_rate = AudioDeviceModel::pcmFormat(48000, 2, true);
  no_rate.mSampleRate = 0;
  // The channel counts 0 and 65 lie just outside the accepted range of 1 to 64, whose upper end
  // the test above converts.
  const AudioStreamBasicDescription cases[] = {
      non_interleaved,
      unsigned_16,
      no_rate,
      AudioDeviceModel::pcmFormat(48000, 0, true),
      AudioDeviceModel::pcmFormat(48000, 65, true),
  };
  for (const auto& format : cases) {
    AudioConverterRef converter = nullptr;
    EXPECT_EQ(AudioConverterNew(&kSource, &format, &converter),
              kAudioConverterErr_FormatNotSupported);
    EXPECT_EQ(converter, nullptr);
  }
  // Only 16-bit stereo at 48 kHz goes in.
  const AudioStreamBasicDescription mono_source = AudioDeviceModel::pcmFormat(48000, 1, false);
  // A format that is accepted as a destination, so the refusal can only come from the source.
  const AudioStreamBasicDescription device = AudioDeviceModel::pcmFormat(48000, 2, true);
  AudioConverterRef converter = nullptr;
  EXPECT_EQ(AudioConverterNew(&mono_source, &device, &converter),
            kAudioConverterErr_FormatNotSupported);
}

}  // namespace
}  // namespace base
