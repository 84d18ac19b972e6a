#ifndef TESTS_E2E_SOUND_HELPERS_H_
#define TESTS_E2E_SOUND_HELPERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proto/desktop_stream.h"

namespace e2e {

constexpr int kRate = 48000;
constexpr int kFrameSamples = 960;  // 20 ms.

// |count| 20 ms stereo Opus frames of a continuous tone at |frequency|.
std::vector<std::string> toneFrames(int count, double frequency);
// 48 kHz stereo 16-bit Opus packets of |per_packet| frames each, the last with what is left.
std::vector<proto::AudioPacket> opusPackets(const std::vector<std::string>& frames,
                                            size_t per_packet);

struct Wav {
  int channels = 0;
  int rate = 0;
  std::vector<int16_t> samples;  // Interleaved.
};

// A 16-bit PCM WAV file with its "data" chunk right after the 16-byte "fmt " chunk.
std::optional<Wav> readWav(const std::string& path);
std::vector<int16_t> leftChannel(const Wav& wav);
// The left channel's samples from its first to its last loud one.
std::pair<size_t, size_t> loudSpan(const Wav& wav);

}  // namespace e2e

#endif  // TESTS_E2E_SOUND_HELPERS_H_
