#ifndef BASE_CODEC_AUDIO_DECODER_OPUS_H
#define BASE_CODEC_AUDIO_DECODER_OPUS_H

#include <cstdint>
#include <memory>

#include "base/codec/audio_decoder.h"

struct OpusDecoder;

namespace base {

// Decodes packets of up to 100 Opus frames into one buffer of interleaved 16-bit samples at
// 48 kHz, with the packet's channel count (one or two).
class AudioDecoderOpus : public AudioDecoder {
 public:
  AudioDecoderOpus();
  ~AudioDecoderOpus() override;

  std::unique_ptr<proto::AudioPacket> decode(const proto::AudioPacket& packet) override;

 private:
  bool resetForPacket(const proto::AudioPacket& packet);
  void initDecoder();
  void destroyDecoder();

  int32_t sampling_rate_ = 0;
  int32_t channels_ = 0;
  OpusDecoder* decoder_ = nullptr;
};

}  // namespace base

#endif  // BASE_CODEC_AUDIO_DECODER_OPUS_H
