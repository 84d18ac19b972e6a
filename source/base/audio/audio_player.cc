/*
 * Carries audio packets from the thread that queues them to the output's callback through two
 * queues. addPacket appends to the incoming queue under a lock; onMoreDataRequired swaps that
 * queue with its own work queue once the latter is empty, then copies without holding the lock. A
 * packet larger than the request stays at the front, and the read position records how much of it
 * was used.
 */
#include "base/audio/audio_player.h"

#include <algorithm>
#include <cstring>

#include "base/audio/audio_output_mac.h"
#include "base/logging.h"

namespace base {

namespace {

size_t packetSize(const proto::AudioPacket& packet) {
  return packet.data_size() > 0 ? packet.data(0).size() : 0;
}

// Each 16-bit sample twice, left and right.
void widenToStereo(proto::AudioPacket* packet) {
  if (packet->data_size() == 0)
    return;
  const std::string& mono = packet->data(0);
  // Halving before multiplying drops an odd last byte: 7 mono bytes hold 3 samples and give 12
  // stereo bytes.
  std::string stereo(4 * (mono.size() / 2), '\0');
  for (size_t i = 0; i + 1 < mono.size(); i += 2) {
    std::memcpy(&stereo[2 * i], &mono[i], 2);
    std::memcpy(&stereo[2 * i + 2], &mono[i], 2);
  }
  *packet->mutable_data(0) = std::move(stereo);
  packet->set_channels(proto::AudioPacket::CHANNELS_STEREO);
}

}  // namespace

AudioPlayer::AudioPlayer() = default;

AudioPlayer::~AudioPlayer() {
  // Members are destroyed in reverse order of declaration, which would leave the output until
  // after the queues.
  output_.reset();
}

// static
std::unique_ptr<AudioPlayer> AudioPlayer::create() {
  auto player = std::make_unique<AudioPlayer>();
  if (!player->init()) {
    LOG(LS_WARNING) << "Unable to initialize audio player";
    return nullptr;
  }
  return player;
}

bool AudioPlayer::init() {
  output_ = std::make_unique<AudioOutputMac>(
      [this](uint8_t* data, size_t size) { return onMoreDataRequired(data, size); });
  if (!output_) {
    LOG(LS_ERROR) << "AudioOutput::create failed";
    return false;
  }
  if (!output_->start()) {
    LOG(LS_ERROR) << "AudioOutput::start failed";
    return false;
  }
  return true;
}

void AudioPlayer::addPacket(std::unique_ptr<proto::AudioPacket> packet) {
  if (!packet)
    return;
  if (packet->channels() == proto::AudioPacket::CHANNELS_MONO)
    widenToStereo(packet.get());
  const size_t size = packetSize(*packet);

  std::lock_guard lock(incoming_queue_lock_);
  // A packet that exceeds the limit by itself empties the queue and is still added.
  while (!incoming_queue_.empty() && incoming_bytes_ + size > kMaxQueuedBytes) {
    incoming_bytes_ -= packetSize(*incoming_queue_.front());
    incoming_queue_.pop_front();
  }
  incoming_queue_.push_back(std::move(packet));
  incoming_bytes_ += size;
}

size_t AudioPlayer::onMoreDataRequired(uint8_t* data, size_t size) {
  if (work_queue_.empty()) {
    {
      std::lock_guard lock(incoming_queue_lock_);
      incoming_queue_.swap(work_queue_);
      // The work queue was empty before the swap, so the incoming queue now is too.
      incoming_bytes_ = 0;
    }
    if (work_queue_.empty())
      return 0;
  }

  size_t written = 0;
  while (!work_queue_.empty()) {
    const proto::AudioPacket& packet = *work_queue_.front();
    const size_t length = packetSize(packet);
    const size_t available = length > source_pos_ ? length - source_pos_ : 0;
    const size_t wanted = size - written;
    const size_t copied = std::min(available, wanted);
    if (copied > 0)
      std::memcpy(data + written, packet.data(0).data() + source_pos_, copied);
    written += copied;
    // With packets of 1000 and 2000 bytes, a request for 1920 uses up the first and leaves the
    // second at position 920.
    if (wanted < available) {
      source_pos_ += copied;
      return written;
    }
    work_queue_.pop_front();
    source_pos_ = 0;
    if (wanted == available)
      return written;
  }
  return written;
}

}  // namespace base
