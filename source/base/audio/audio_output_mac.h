#ifndef BASE_AUDIO_AUDIO_OUTPUT_MAC_H
#define BASE_AUDIO_AUDIO_OUTPUT_MAC_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/audio/audio_output.h"
#include "base/audio/platform/core_audio.h"
#include "base/audio/platform/mach_semaphore.h"
#include "base/waitable_event.h"

namespace base {

class SimpleThread;
struct RingBuffer;

// Plays on the default output device. A render thread pulls sound from the data callback into a
// lock-free ring of at most 30 ms; the device's I/O proc converts it from the ring to the
// device's format. The owner's thread constructs, starts, stops and destroys it.
class AudioOutputMac : public AudioOutput {
 public:
  explicit AudioOutputMac(const NeedMoreDataCB& need_more_data_cb);
  ~AudioOutputMac() override;

  bool start() override;
  // Always true. Playback cannot be started again afterwards.
  bool stop() override;

  // Tests: whether the render thread asks for real-time scheduling (on by default).
  static void setRealTimePriorityForTesting(bool enabled);

 private:
  // A converter with the device format it converts to; the I/O proc adopts a new one through
  // |pending_converter_| and hands the old one back through |retired_converters_|.
  struct Converter {
    AudioConverterRef converter = nullptr;
    AudioStreamBasicDescription device_format = {};
    Converter* next_retired = nullptr;
  };

  static OSStatus deviceIOProc(AudioObjectID device,
                               const AudioTimeStamp* now,
                               const AudioBufferList* input_data,
                               const AudioTimeStamp* input_time,
                               AudioBufferList* output_data,
                               const AudioTimeStamp* output_time,
                               void* client_data);
  static OSStatus outConverterProc(AudioConverterRef converter,
                                   UInt32* number_packets,
                                   AudioBufferList* data,
                                   AudioStreamPacketDescription** packet_descriptions,
                                   void* user_data);
  static OSStatus objectListenerProc(AudioObjectID object,
                                     UInt32 number_addresses,
                                     const AudioObjectPropertyAddress* addresses,
                                     void* client_data);

  OSStatus implDeviceIOProc(AudioBufferList* output_data);
  OSStatus implOutConverterProc(UInt32* number_packets, AudioBufferList* data);
  OSStatus implObjectListenerProc(AudioObjectID object,
                                  UInt32 number_addresses,
                                  const AudioObjectPropertyAddress* addresses);

  bool initDevice();
  bool initPlayout();
  bool setDesiredFormat();
  void threadRun();
  void handleStreamFormatChange(AudioObjectID object, const AudioObjectPropertyAddress& address);
  void handleDeviceChange();
  void terminate();

  // Makes the next converter for |format| (the buffer size follows it) and hands it to the I/O
  // proc. Caller holds |format_lock_|.
  void publishConverter(Converter* converter);
  // Frees converters that the I/O proc no longer uses; with |all|, also the current and the
  // pending one (only when no I/O proc runs).
  void disposeConverters(bool all);
  void removeStreamFormatListener();

  std::mutex lock_;
  WaitableEvent stop_event_;
  std::unique_ptr<SimpleThread> render_thread_;
  std::atomic<AudioDeviceID> device_{kAudioObjectUnknown};
  AudioDeviceIOProcID io_proc_id_ = nullptr;
  std::atomic<bool> renderer_alive_{true};
  bool device_initialized_ = false;
  bool playout_initialized_ = false;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> playing_{false};
  // Guarded by |format_lock_|: the listener's and set-up's view of the device.
  AudioStreamBasicDescription device_format_ = {};
  AudioStreamBasicDescription desired_format_ = {};
  bool format_listener_added_ = false;

  // Converters: |active_converter_| belongs to the I/O proc.
  Converter* active_converter_ = nullptr;
  std::atomic<Converter*> pending_converter_{nullptr};
  std::atomic<Converter*> retired_converters_{nullptr};
  std::mutex format_lock_;

  alignas(16) uint8_t render_buffer_[5760];
  std::vector<int16_t> ring_storage_;
  std::unique_ptr<RingBuffer> ring_buffer_;
  std::atomic<int32_t> fill_offset_{0};
  semaphore_t semaphore_ = nullptr;
};

}  // namespace base

#endif  // BASE_AUDIO_AUDIO_OUTPUT_MAC_H
