/*
 * Decodes a packet of Opus frames into a single raw packet. decode() checks the encoding and frame
 * count, has resetForPacket() fit the Opus decoder to the packet's format, then writes the frames'
 * samples one after another into a worst-case buffer that is trimmed at the end. The Opus decoder
 * is kept between packets because it carries state from one frame to the next.
 */
#include "base/codec/audio_decoder_opus.h"

#include <opus.h>

#include "base/logging.h"

namespace base {

namespace {

constexpr int kMaxFramesPerPacket = 100;
constexpr int kOpusSamplingRate = 48000;
// 120 ms at 48 kHz, the longest Opus frame.
constexpr int kMaxSamplesPerFrame = 5760;
constexpr int kBytesPerSample = 2;
constexpr int64_t kMaxBytesPerChannelPerFrame = kMaxSamplesPerFrame * kBytesPerSample;

}  // namespace

AudioDecoderOpus::AudioDecoderOpus() = default;

AudioDecoderOpus::~AudioDecoderOpus() {
  destroyDecoder();
}

void AudioDecoderOpus::initDecoder() {
  int error = OPUS_OK;
  decoder_ = opus_decoder_create(kOpusSamplingRate, channels_, &error);
  if (!decoder_ || error != OPUS_OK) {
    LOG(LS_ERROR) << "Failed to create OPUS decoder; Error code: " << error;
    if (decoder_)
      destroyDecoder();
  }
}

void AudioDecoderOpus::destroyDecoder() {
  if (decoder_) {
    opus_decoder_destroy(decoder_);
    decoder_ = nullptr;
  }
}

bool AudioDecoderOpus::resetForPacket(const proto::AudioPacket& packet) {
  if (packet.channels() != channels_ || packet.sampling_rate() != sampling_rate_) {
    // The old decoder was made for the old channel count, and decode() computes its offsets from
    // channels_, so the two have to change together.
    destroyDecoder();
    channels_ = packet.channels();
    sampling_rate_ = packet.sampling_rate();
    if ((channels_ != 1 && channels_ != 2) || sampling_rate_ != kOpusSamplingRate) {
      LOG(LS_WARNING) << "Unsupported OPUS parameters: " << channels_ << " channels with "
                      << sampling_rate_ << " samples per second.";
      return false;
    }
  }
  // Also the way back after a bad frame, for which decode() destroyed the decoder.
  if (!decoder_)
    initDecoder();
  return decoder_ != nullptr;
}

std::unique_ptr<proto::AudioPacket> AudioDecoderOpus::decode(const proto::AudioPacket& packet) {
  if (packet.encoding() != proto::AUDIO_ENCODING_OPUS) {
    LOG(LS_WARNING) << "Received an audio packet with encoding " << packet.encoding()
                    << " when an OPUS packet was expected.";
    return nullptr;
  }
  if (packet.data_size() > kMaxFramesPerPacket) {
    LOG(LS_WARNING) << "Received an packet with too many frames.";
    return nullptr;
  }
  if (!resetForPacket(packet))
    return nullptr;

  auto decoded = std::make_unique<proto::AudioPacket>();
  decoded->set_encoding(proto::AUDIO_ENCODING_RAW);
  decoded->set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
  decoded->set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
  decoded->set_channels(packet.channels());

  // Room for the longest frame each time: 5 stereo frames reserve 5 x 2 x 11520 = 115200 bytes.
  const int64_t buffer_size =
      static_cast<int64_t>(packet.data_size()) * channels_ * kMaxBytesPerChannelPerFrame;
  std::string* buffer = decoded->add_data();
  buffer->resize(static_cast<size_t>(buffer_size));

  int64_t position = 0;
  for (const std::string& frame : packet.data()) {
    auto* pcm = reinterpret_cast<opus_int16*>(buffer->data() + position);
    const int samples =
        opus_decode(decoder_, reinterpret_cast<const unsigned char*>(frame.data()),
                    static_cast<opus_int32>(frame.size()), pcm, kMaxSamplesPerFrame, 0);
    if (samples < 0) {
      LOG(LS_ERROR) << "Failed decoding Opus frame. Error code: " << samples;
      // The state after a failed frame is not reused. Samples from the packet's earlier frames are
      // dropped with it.
      destroyDecoder();
      return nullptr;
    }
    // Opus returns samples per channel: 960 in stereo advance the position by 3840 bytes.
    position += static_cast<int64_t>(samples) * channels_ * kBytesPerSample;
  }

  // Reached by a packet without frames, for which the loop above never runs.
  if (position == 0)
    return nullptr;
  buffer->resize(static_cast<size_t>(position));
  return decoded;
}

}  // namespace base
