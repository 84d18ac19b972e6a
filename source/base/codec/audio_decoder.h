#ifndef BASE_CODEC_AUDIO_DECODER_H
#define BASE_CODEC_AUDIO_DECODER_H

#include <memory>

#include "proto/desktop_stream.h"

namespace base {

// Turns the host's encoded sound packets into packets of 16-bit PCM.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;

  // A decoder for |encoding|, or none when it is not supported.
  static std::unique_ptr<AudioDecoder> create(proto::AudioEncoding encoding);

  // The decoded packet, or none when nothing could be decoded.
  virtual std::unique_ptr<proto::AudioPacket> decode(const proto::AudioPacket& packet) = 0;
};

}  // namespace base

#endif  // BASE_CODEC_AUDIO_DECODER_H
