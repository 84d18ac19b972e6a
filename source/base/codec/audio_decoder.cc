/*
 * Chooses the decoder for an encoding; all but Opus are logged and give null, which the caller has
 * to check.
 */
#include "base/codec/audio_decoder.h"

#include "base/codec/audio_decoder_opus.h"
#include "base/logging.h"

namespace base {

// static
std::unique_ptr<AudioDecoder> AudioDecoder::create(proto::AudioEncoding encoding) {
  if (encoding == proto::AUDIO_ENCODING_OPUS)
    return std::make_unique<AudioDecoderOpus>();
  LOG(LS_ERROR) << "NOT IMPLEMENTED";
  return nullptr;
}

}  // namespace base
