/*
 * Tests the Opus decoder with frames made on the spot by the real Opus encoder. encodeFrames()
 * produces a tone and opusPacket() wraps the frames in a packet, whose fields the tests then alter
 * to provoke refusals. Results are judged by packet format and byte count, not by sample values,
 * and failures also by the log text that AudioLogRecorder counts.
 */
#include "base/codec/audio_decoder_opus.h"

#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/audio/audio_test_util.h"

namespace base {
namespace {

constexpr int kFrameSamples = 960;  // 20 ms at 48 kHz.

// |frames| 20 ms Opus frames of a 440 Hz tone with |channels| channels.
std::vector<std::string> encodeFrames(int channels, int frames) {
  int error = OPUS_OK;
  OpusEncoder* encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
  EXPECT_EQ(error, OPUS_OK);
  std::vector<std::string> encoded;
  // Holds one frame of interleaved samples and is refilled for each frame.
  std::vector<opus_int16> pcm(static_cast<size_t>(kFrameSamples) * channels);
  for (int frame = 0; frame < frames; ++frame) {
    for (int i = 0; i < kFrameSamples; ++i) {
      // Time runs on across frames, so the tone has no jump where one frame meets the next.
      const double t = static_cast<double>(frame * kFrameSamples + i) / 48000.0;
      for (int c = 0; c < channels; ++c)
        pcm[i * channels + c] =
            static_cast<opus_int16>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    }
    unsigned char out[4000];
    // Takes the frame size per channel, not the total number of values in |pcm|, and returns the
    // encoded size in bytes or a negative error.
    const int size = opus_encode(encoder, pcm.data(), kFrameSamples, out, sizeof(out));
    EXPECT_GT(size, 0);
    encoded.emplace_back(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
  }
  opus_encoder_destroy(encoder);
  return encoded;
}

proto::AudioPacket opusPacket(int channels, const std::vector<std::string>& frames) {
  proto::AudioPacket packet;
  packet.set_encoding(proto::AUDIO_ENCODING_OPUS);
  packet.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
  packet.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
  // The cast lets a test put in a count such as 3, which the decoder has to refuse.
  packet.set_channels(static_cast<proto::AudioPacket::Channels>(channels));
  for (const auto& frame : frames)
    packet.add_data(frame);
  return packet;
}

TEST(AudioDecoderOpusTest, CreateKnowsOnlyOpus) {
  AudioLogRecorder log;
  EXPECT_TRUE(AudioDecoder::create(proto::AUDIO_ENCODING_OPUS));
  EXPECT_FALSE(AudioDecoder::create(proto::AUDIO_ENCODING_RAW));
  EXPECT_FALSE(AudioDecoder::create(proto::AUDIO_ENCODING_DEFAULT));
  // One message for each of the two refused encodings; Opus adds none.
  EXPECT_EQ(log.count("NOT IMPLEMENTED"), 2u);
}

TEST(AudioDecoderOpusTest, DecodesFramesIntoOneRawBuffer) {
  const struct {
    int channels;
    int frames;
    size_t bytes;
  } cases[] = {
      {2, 5, 19200},  // 5 x 960 samples x 2 channels x 2 bytes.
      {1, 5, 9600},
      {2, 100, 384000},
      {1, 1, 1920},
  };
  for (const auto& c : cases) {
    AudioDecoderOpus decoder;
    std::unique_ptr<proto::AudioPacket> decoded =
        decoder.decode(opusPacket(c.channels, encodeFrames(c.channels, c.frames)));
    ASSERT_TRUE(decoded) << c.channels << " " << c.frames;
    EXPECT_EQ(decoded->encoding(), proto::AUDIO_ENCODING_RAW);
    EXPECT_EQ(decoded->sampling_rate(), proto::AudioPacket::SAMPLING_RATE_48000);
    EXPECT_EQ(decoded->bytes_per_sample(), proto::AudioPacket::BYTES_PER_SAMPLE_2);
    EXPECT_EQ(decoded->channels(), c.channels);
    // However many frames go in, they come out joined in one data entry.
    ASSERT_EQ(decoded->data_size(), 1);
    EXPECT_EQ(decoded->data(0).size(), c.bytes);
  }
}

TEST(AudioDecoderOpusTest, RefusesPacketsItCannotDecode) {
  // One frame more than the limit of 100.
  const std::vector<std::string> frames = encodeFrames(2, 101);
  proto::AudioPacket too_many = opusPacket(2, frames);
  proto::AudioPacket raw = opusPacket(2, {frames[0]});
  raw.set_encoding(proto::AUDIO_ENCODING_RAW);
  proto::AudioPacket other_rate = opusPacket(2, {frames[0]});
  other_rate.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_44100);
  proto::AudioPacket surround = opusPacket(3, {frames[0]});
  // Passes the format checks but yields no samples, so it gives null without any of the refusal
  // messages; its case has no text.
  const proto::AudioPacket empty = opusPacket(2, {});

  const struct {
    const proto::AudioPacket* packet;
    const char* text;
  } cases[] = {
      {&too_many, "Received an packet with too many frames."},
      {&raw, "Received an audio packet with encoding 2 when an OPUS packet was expected."},
      {&other_rate, "Unsupported OPUS parameters: 2 channels with 44100 samples per second."},
      {&surround, "Unsupported OPUS parameters: 3 channels with 48000 samples per second."},
      {&empty, nullptr},
  };
  for (const auto& c : cases) {
    AudioLogRecorder log;
    // A new decoder for each case keeps the format remembered from one packet from affecting the
    // next.
    AudioDecoderOpus decoder;
    EXPECT_FALSE(decoder.decode(*c.packet));
    if (c.text) {
      EXPECT_EQ(log.count(c.text), 1u) << c.text;
    }
    // The decoder stays usable.
    EXPECT_TRUE(decoder.decode(opusPacket(2, {frames[0], frames[1]})));
  }
}

TEST(AudioDecoderOpusTest, ChannelChangeMakesANewDecoder) {
  AudioDecoderOpus decoder;
  const auto stereo = encodeFrames(2, 2);
  const auto mono = encodeFrames(1, 2);
  // A decoder kept from the stereo packets would give two channels for the mono ones.
  for (int round = 0; round < 2; ++round) {
    // The second round also covers the change back from mono to stereo.
    auto decoded = decoder.decode(opusPacket(2, stereo));
    ASSERT_TRUE(decoded);
    // 2 frames x 960 samples x 2 channels x 2 bytes = 7680; the mono packet below gives half of
    // that.
    EXPECT_EQ(decoded->data(0).size(), 2u * kFrameSamples * 2 * 2);
    decoded = decoder.decode(opusPacket(1, mono));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->channels(), 1);
    EXPECT_EQ(decoded->data(0).size(), 2u * kFrameSamples * 2);
  }
}

TEST(AudioDecoderOpusTest, BadFrameDropsThePacketAndTheNextOneDecodes) {
  AudioLogRecorder log;
  AudioDecoderOpus decoder;
  auto frames = encodeFrames(2, 3);
  // A TOC byte of code 3 with a zero frame count is never valid.
  frames[1] = std::string("\x03\x00", 2);
  // Frame 0 is valid and is decoded first, yet the result is null: a packet is delivered whole or
  // not at all.
  EXPECT_FALSE(decoder.decode(opusPacket(2, frames)));
  EXPECT_EQ(log.count("Failed decoding Opus frame. Error code: "), 1u);

  // The failure destroyed the Opus decoder, so this packet succeeds only because a new one is
  // created for it.
  auto decoded = decoder.decode(opusPacket(2, encodeFrames(2, 1)));
  ASSERT_TRUE(decoded);
  // One stereo frame: 960 x 2 channels x 2 bytes.
  EXPECT_EQ(decoded->data(0).size(), 3840u);
}

}  // namespace
}  // namespace base
