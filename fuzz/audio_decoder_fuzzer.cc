// A series of sound packets, each parsed from a record of the input, into one audio decoder: Opus
// frames of any content, channel counts and rates that change between packets. A decoded packet
// is one buffer of whole 16-bit sample frames, no longer than its frames can decode to.

#include <memory>
#include <string>

#include "base/codec/audio_decoder.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"
#include "fuzz/silence_logging.h"
#include "proto/desktop_stream.h"
#include "proto/wire_limits.h"

namespace {

// 120 ms at 48 kHz, the longest an Opus frame lasts.
constexpr size_t kMaxSamplesPerFrame = 5760;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  std::unique_ptr<base::AudioDecoder> decoder =
      base::AudioDecoder::create(proto::AUDIO_ENCODING_OPUS);
  while (!reader.empty()) {
    proto::AudioPacket packet;
    if (!packet.ParseFromString(reader.takeRecord()))
      continue;
    const std::unique_ptr<proto::AudioPacket> decoded = decoder->decode(packet);
    if (!decoded)
      continue;
    FUZZ_CHECK(packet.data_size() <= proto::kMaxAudioFramesPerPacket);
    FUZZ_CHECK(decoded->encoding() == proto::AUDIO_ENCODING_RAW);
    FUZZ_CHECK(decoded->sampling_rate() == proto::AudioPacket::SAMPLING_RATE_48000);
    FUZZ_CHECK(decoded->bytes_per_sample() == proto::AudioPacket::BYTES_PER_SAMPLE_2);
    FUZZ_CHECK(decoded->channels() == packet.channels());
    FUZZ_CHECK(decoded->channels() == 1 || decoded->channels() == 2);
    FUZZ_CHECK(decoded->data_size() == 1);
    const size_t frame_bytes = static_cast<size_t>(decoded->channels()) * 2;
    const size_t bytes = decoded->data(0).size();
    FUZZ_CHECK(bytes > 0 && bytes % frame_bytes == 0);
    FUZZ_CHECK(bytes <=
               static_cast<size_t>(packet.data_size()) * kMaxSamplesPerFrame * frame_bytes);
  }
  return 0;
}
