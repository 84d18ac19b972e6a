/*
 * Checks how the output's block-pulling routine splits one request into callback calls of at most
 * 1920 bytes, and what it reports back. Each case lists the callback's return values, then
 * compares the sizes asked for, the result and whether the samples ended up all zero.
 */
#include "base/audio/audio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace base {
namespace {

// The block-pulling routine of the base, reached through an output that plays nothing.
class PullingOutput : public AudioOutput {
 public:
  using AudioOutput::AudioOutput;
  using AudioOutput::onDataRequest;
  bool start() override { return true; }
  bool stop() override { return true; }
};

TEST(AudioOutputTest, DataRequestPullsBlocksOf960Samples) {
  const struct {
    std::vector<size_t> results;  // What the callback returns, call by call.
    size_t samples;
    // In bytes, not samples: 1500 samples are 3000 bytes, so one full block of 1920 and a rest of
    // 1080.
    std::vector<size_t> expected_sizes;
    size_t expected_result;
    bool silent;
  } cases[] = {
      {{1920, 1920}, 1920, {1920, 1920}, 1920, false},
      {{1920, 1000}, 1500, {1920, 1080}, 1000, false},
      {{1920, 0}, 1920, {1920, 1920}, 0, true},
      {{0}, 960, {1920}, 0, true},
  };
  for (const auto& c : cases) {
    std::vector<size_t> sizes;
    PullingOutput output([&](uint8_t* data, size_t size) -> size_t {
      // at() throws when the routine calls more often than the case lists.
      const size_t result = c.results.at(sizes.size());
      sizes.push_back(size);
      std::fill(data, data + size, 0x5A);
      return result;
    });
    std::vector<int16_t> samples(c.samples, 7);
    EXPECT_EQ(output.onDataRequest(samples.data(), samples.size()), c.expected_result);
    EXPECT_EQ(sizes, c.expected_sizes);
    const bool silent =
        std::all_of(samples.begin(), samples.end(), [](int16_t sample) { return sample == 0; });
    EXPECT_EQ(silent, c.silent);
  }
}

}  // namespace
}  // namespace base
