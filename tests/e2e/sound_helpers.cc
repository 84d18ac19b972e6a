/*
 * Makes Opus test sound and measures what was played. toneFrames() encodes a sine and
 * opusPackets() groups the frames into audio packets; on the way back readWav() parses the
 * captured file for leftChannel() and loudSpan(). The loudness limit of 2000 lies well below the
 * tone's amplitude of 12000.
 */
#include "tests/e2e/sound_helpers.h"

#include <opus.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/support/child_process.h"

namespace e2e {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The inner cast to uint8_t stops a byte of 0x80 or more from sign-extending over the higher bits.
// Bytes 80 bb 00 00 give 0x80 + 0xbb00 = 48000. A size above 4 would shift out of range.
uint32_t littleEndian(const std::string& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

}  // namespace

std::vector<std::string> toneFrames(int count, double frequency) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(kRate, 2, OPUS_APPLICATION_AUDIO, &error);
  std::vector<std::string> frames;
  std::vector<int16_t> pcm(kFrameSamples * 2);
  for (int f = 0; f < count && encoder; ++f) {
    for (int i = 0; i < kFrameSamples; ++i) {
      // Time runs on across frames, so the phase does not jump at their borders: sample 0 of frame
      // 1 is at 960 / 48000 = 0.02 s.
      const double t = static_cast<double>(f * kFrameSamples + i) / kRate;
      pcm[i * 2] = pcm[i * 2 + 1] =
          static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * kPi * frequency * t)));
    }
    unsigned char data[4000];
    const int size = opus_encode(encoder, pcm.data(), kFrameSamples, data, sizeof(data));
    if (size > 0)
      frames.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  }
  if (encoder)
    opus_encoder_destroy(encoder);
  return frames;
}

std::vector<proto::AudioPacket> opusPackets(const std::vector<std::string>& frames,
                                            size_t per_packet) {
  std::vector<proto::AudioPacket> packets;
  // The loop needs a per_packet of at least 1 to advance. Seven frames at 3 a packet give packets
  // of 3, 3 and 1.
  for (size_t first = 0; first < frames.size(); first += per_packet) {
    proto::AudioPacket& packet = packets.emplace_back();
    packet.set_encoding(proto::AUDIO_ENCODING_OPUS);
    packet.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
    packet.set_channels(proto::AudioPacket::CHANNELS_STEREO);
    packet.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
    for (size_t i = first; i < std::min(first + per_packet, frames.size()); ++i)
      packet.add_data(frames[i]);
  }
  return packets;
}

std::optional<Wav> readWav(const std::string& path) {
  const std::string bytes = test_support::readFileOrEmpty(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") ||
      bytes.compare(36, 4, "data") != 0 || littleEndian(bytes, 34, 2) != 16) {
    return std::nullopt;
  }
  Wav wav;
  wav.channels = static_cast<int>(littleEndian(bytes, 22, 2));
  wav.rate = static_cast<int>(littleEndian(bytes, 24, 4));
  // A header can claim more than the file holds, so the size is cut to the bytes present; the
  // length check above keeps the subtraction from wrapping.
  const size_t size = std::min<size_t>(littleEndian(bytes, 40, 4), bytes.size() - 44);
  wav.samples.resize(size / 2);
  std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
  return wav;
}

std::vector<int16_t> leftChannel(const Wav& wav) {
  std::vector<int16_t> left;
  // The step is at least 1, as a channel count of 0 would never end the loop.
  for (size_t i = 0; i < wav.samples.size(); i += static_cast<size_t>(std::max(wav.channels, 1)))
    left.push_back(wav.samples[i]);
  return left;
}

std::pair<size_t, size_t> loudSpan(const Wav& wav) {
  const std::vector<int16_t> left = leftChannel(wav);
  size_t begin = 0;
  while (begin < left.size() && std::abs(left[begin]) < 2000)
    ++begin;
  size_t end = left.size();
  while (end > begin && std::abs(left[end - 1]) < 2000)
    --end;
  // The end is exclusive; without a loud sample both values equal the sample count, so the span is
  // empty.
  return {begin, end};
}

}  // namespace e2e
