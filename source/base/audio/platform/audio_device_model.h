#ifndef BASE_AUDIO_PLATFORM_AUDIO_DEVICE_MODEL_H
#define BASE_AUDIO_PLATFORM_AUDIO_DEVICE_MODEL_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/audio/platform/core_audio.h"

namespace base {

// The in-memory sound hardware behind core_audio.h and mach_semaphore.h. Out of the box it holds
// one alive default device (48 kHz stereo float, paced by the clock) that discards what it
// plays. Tests script it: devices and their formats, a failure for any call, removal and format
// changes (whose listeners run on a notification thread of the model), an I/O thread paced by
// the clock or stepped by the test, and a bounded capture of what was played.
class AudioDeviceModel {
 public:
  enum class Call {
    kGetPropertyData,
    kSetPropertyData,
    kAddPropertyListener,
    kRemovePropertyListener,
    kCreateIOProcID,
    kDestroyIOProcID,
    kDeviceStart,
    kDeviceStop,
    kConverterNew,
    kConverterFillComplexBuffer,
    kSemaphoreCreate,
    kSemaphoreSignalAll,
    kSemaphoreTimedWait,
    kSemaphoreDestroy,
  };

  enum class Pacing {
    kClock,    // One I/O cycle per buffer duration.
    kStepped,  // One I/O cycle per step().
  };

  struct DeviceSpec {
    DeviceSpec();

    AudioStreamBasicDescription format;
    AudioValueRange buffer_size_range = {64.0, 262144.0};
    Pacing pacing = Pacing::kStepped;
    // Frames kept of what was played; 0 discards everything.
    size_t capture_frames = 48000 * 10;
    // A full capture drops its oldest frames instead of the new ones.
    bool capture_latest = false;
  };

  static AudioDeviceModel& instance();

  // Interleaved linear PCM: 16-bit signed or 32-bit float.
  static AudioStreamBasicDescription pcmFormat(double rate, UInt32 channels, bool is_float);

  // No devices, no failures, nothing captured. Stops every I/O thread.
  void reset();
  // reset(), then the out-of-the-box device (which keeps a capture when WVN_AUDIO_CAPTURE_FILE
  // names a file to write it to).
  void restoreDefault();

  AudioDeviceID addDevice(const DeviceSpec& spec, bool make_default = true);
  void setDefaultOutputDevice(AudioDeviceID device);

  // The next |times| calls of |call| (for property calls only those of |selector|, when it is
  // not 0) fail with |status|; times < 0 fails every call until reset().
  void failCall(Call call, int32_t status, int times = 1, AudioObjectPropertySelector selector = 0);
  void clearFailures();

  // The device stops calling its I/O procs and reports itself not alive; with |notify| the
  // device-list listeners are told.
  void removeDevice(AudioDeviceID device, bool notify);
  // Replaces the device's stream format and tells its stream-format listeners.
  void changeStreamFormat(AudioDeviceID device, const AudioStreamBasicDescription& format);
  // Waits until every notification queued so far has been delivered.
  bool waitForNotifications(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Runs one I/O cycle of |frames| frames (0: the device's buffer size) on the device's I/O
  // thread and waits for it; false when no I/O proc ran.
  bool step(AudioDeviceID device, UInt32 frames = 0);

  AudioStreamBasicDescription streamFormat(AudioDeviceID device);
  UInt32 bufferSize(AudioDeviceID device);
  // Captured output as float samples, interleaved in the device's channel count.
  std::vector<float> capturedSamples(AudioDeviceID device);
  // Waits until at least |frames| frames have been captured.
  bool waitForCapture(AudioDeviceID device,
                      size_t frames,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // I/O cycles whose output was all silence after sound had begun.
  size_t underruns(AudioDeviceID device);
  bool writeWav(AudioDeviceID device, const std::filesystem::path& path);
  size_t listenerCount();
  // Every converter input request so far: packets asked for, packets supplied.
  std::vector<std::pair<UInt32, UInt32>> converterInputRequests();

  // Implementation of the interface functions.
  OSStatus takeFailure(Call call, AudioObjectPropertySelector selector = 0);
  OSStatus getProperty(AudioObjectID object,
                       const AudioObjectPropertyAddress& address,
                       UInt32* size,
                       void* data);
  OSStatus setProperty(AudioObjectID object,
                       const AudioObjectPropertyAddress& address,
                       UInt32 size,
                       const void* data);
  OSStatus addListener(AudioObjectID object,
                       const AudioObjectPropertyAddress& address,
                       AudioObjectPropertyListenerProc proc,
                       void* client_data);
  OSStatus removeListener(AudioObjectID object,
                          const AudioObjectPropertyAddress& address,
                          AudioObjectPropertyListenerProc proc,
                          void* client_data);
  OSStatus createIOProc(AudioDeviceID device,
                        AudioDeviceIOProc proc,
                        void* client_data,
                        AudioDeviceIOProcID* proc_id);
  OSStatus destroyIOProc(AudioDeviceID device, AudioDeviceIOProcID proc);
  OSStatus startIOProc(AudioDeviceID device, AudioDeviceIOProcID proc);
  OSStatus stopIOProc(AudioDeviceID device, AudioDeviceIOProcID proc);
  void noteConverterInput(UInt32 requested, UInt32 supplied);

 private:
  struct Proc {
    AudioDeviceIOProcID id = nullptr;
    AudioDeviceIOProc proc = nullptr;
    void* client_data = nullptr;
    bool started = false;
  };

  struct Device {
    AudioDeviceID id = 0;
    DeviceSpec spec;
    AudioStreamBasicDescription format;
    UInt32 buffer_size = 0;
    bool alive = true;
    std::vector<Proc> procs;
    std::thread io_thread;
    std::thread::id io_thread_id;
    bool io_exit = false;
    bool in_callback = false;
    uint64_t steps_requested = 0;
    uint64_t steps_done = 0;
    bool last_step_ran = false;
    UInt32 step_frames = 0;
    std::deque<uint8_t> capture;
    bool sound_begun = false;
    bool sounding = false;  // The last cycle played something.
    size_t underruns = 0;
  };

  struct Listener {
    uint64_t id = 0;
    AudioObjectID object = 0;
    AudioObjectPropertySelector selector = 0;
    AudioObjectPropertyListenerProc proc = nullptr;
    void* client_data = nullptr;
  };

  struct Notification {
    AudioObjectID object = 0;
    AudioObjectPropertyAddress address = {};
  };

  struct Failure {
    Call call;
    int32_t status;
    int times;
    AudioObjectPropertySelector selector;
  };

  AudioDeviceModel();
  ~AudioDeviceModel() = delete;

  Device* findDevice(AudioDeviceID device);
  void ioThreadMain(Device* device);
  void runCycle(Device* device, UInt32 frames, std::unique_lock<std::mutex>& lock);
  void notificationThreadMain();
  void queueNotification(AudioObjectID object, AudioObjectPropertySelector selector);
  void clearLocked(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable condition_;
  std::map<AudioDeviceID, std::unique_ptr<Device>> devices_;
  AudioDeviceID next_device_id_ = 100;
  AudioDeviceID default_device_ = 0;
  // WVN_AUDIO_CAPTURE_FILE: the out-of-the-box device keeps its last seconds and writes them
  // there as a WAV file whenever its sound falls silent and when its output stops.
  std::filesystem::path capture_file_;
  AudioDeviceID capture_device_ = 0;
  std::vector<Failure> failures_;
  std::vector<Listener> listeners_;
  uint64_t next_listener_id_ = 1;
  uintptr_t next_proc_id_ = 1;
  uint64_t calling_listener_ = 0;
  std::deque<Notification> notifications_;
  uint64_t notifications_queued_ = 0;
  uint64_t notifications_delivered_ = 0;
  std::thread notification_thread_;
  std::thread::id notification_thread_id_;
  std::vector<std::pair<UInt32, UInt32>> converter_requests_;
};

}  // namespace base

#endif  // BASE_AUDIO_PLATFORM_AUDIO_DEVICE_MODEL_H
