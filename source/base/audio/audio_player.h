#ifndef BASE_AUDIO_AUDIO_PLAYER_H
#define BASE_AUDIO_AUDIO_PLAYER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "proto/desktop_stream.h"

namespace base {

class AudioOutput;

// Plays decoded 48 kHz 16-bit stereo packets. The main thread queues them; the output's render
// thread takes them through onMoreDataRequired.
class AudioPlayer {
 public:
  // About one second of stereo sound; beyond it the oldest queued packets are dropped, so that
  // an output that no longer drains the queue cannot make it grow without end.
  static constexpr size_t kMaxQueuedBytes = 192000;

  AudioPlayer();
  // Stops the output before the queues go, so no callback runs against freed queues.
  ~AudioPlayer();

  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // A started player, or none.
  static std::unique_ptr<AudioPlayer> create();

  bool init();
  // Main thread. A one-channel packet is widened to two channels first.
  void addPacket(std::unique_ptr<proto::AudioPacket> packet);
  // Render thread: fills up to |size| bytes; the number written.
  size_t onMoreDataRequired(uint8_t* data, size_t size);

 private:
  using PacketQueue = std::deque<std::unique_ptr<proto::AudioPacket>>;

  std::unique_ptr<AudioOutput> output_;
  PacketQueue incoming_queue_;
  std::mutex incoming_queue_lock_;
  // Bytes in |incoming_queue_|, guarded by its lock.
  size_t incoming_bytes_ = 0;
  PacketQueue work_queue_;
  size_t source_pos_ = 0;
};

}  // namespace base

#endif  // BASE_AUDIO_AUDIO_PLAYER_H
