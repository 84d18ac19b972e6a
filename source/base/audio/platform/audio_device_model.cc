/*
 * Simulates audio output devices in memory and answers the Core Audio style C functions at the end
 * from them. Those functions, except AudioHardwareUnload(), go through answer(), which first looks
 * for an injected failure and otherwise runs the matching model method. Each device has an I/O
 * thread whose cycles hand a zeroed buffer to the started procs and add the result to a bounded
 * capture, while one further thread delivers queued property notifications. All of them share one
 * mutex and one condition variable, and the mutex is released around client callbacks so that
 * these can call back in. A proc must be created, then started, before a cycle calls it.
 */
#include "base/audio/platform/audio_device_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace base {

namespace {

// Bounds the wait in step(), so an I/O proc that blocks makes the step return false instead of
// hanging the caller.
constexpr auto kStepTimeout = std::chrono::seconds(10);

bool isFloat(const AudioStreamBasicDescription& format) {
  return (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
}

// |size| is the buffer's capacity on entry and the bytes written on return. A larger buffer is
// accepted and its size lowered to sizeof(T); on an error neither |size| nor |data| is touched.
template <typename T>
OSStatus readValue(const T& value, UInt32* size, void* data) {
  if (!size || !data || *size < sizeof(T))
    return kAudioHardwareBadPropertySizeError;
  std::memcpy(data, &value, sizeof(T));
  *size = sizeof(T);
  return noErr;
}

// Emits the low byte first whatever the host's byte order: 0x1234 in 2 bytes becomes 0x34, 0x12.
void appendLittleEndian(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

AudioDeviceModel::DeviceSpec::DeviceSpec() : format(pcmFormat(48000.0, 2, true)) {}

// static
AudioDeviceModel& AudioDeviceModel::instance() {
  // Never destroyed: the I/O and notification threads may outlive static destruction.
  static AudioDeviceModel* const model = new AudioDeviceModel();
  return *model;
}

// static
AudioStreamBasicDescription AudioDeviceModel::pcmFormat(double rate,
                                                        UInt32 channels,
                                                        bool is_float) {
  AudioStreamBasicDescription format = {};
  format.mSampleRate = rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = (is_float ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) |
                        kAudioFormatFlagIsPacked;
  format.mBitsPerChannel = is_float ? 32 : 16;
  format.mChannelsPerFrame = channels;
  // Stereo float gives 2 * 32 / 8 = 8 bytes per frame, stereo 16-bit gives 4. With one frame per
  // packet, the packet size is the same number.
  format.mBytesPerFrame = channels * format.mBitsPerChannel / 8;
  format.mFramesPerPacket = 1;
  format.mBytesPerPacket = format.mBytesPerFrame;
  return format;
}

AudioDeviceModel::AudioDeviceModel() {
  notification_thread_ = std::thread(&AudioDeviceModel::notificationThreadMain, this);
  // Must be read before detach(), after which the thread object no longer reports the id.
  // removeListener() compares against it to recognise calls made from inside a listener.
  notification_thread_id_ = notification_thread_.get_id();
  notification_thread_.detach();
  restoreDefault();
}

// Enters and returns with |lock| held but releases it in between to join. It must not run on an
// I/O thread or inside a listener, because it joins the former and waits for the latter to return.
void AudioDeviceModel::clearLocked(std::unique_lock<std::mutex>& lock) {
  for (auto& [id, device] : devices_)
    device->io_exit = true;
  condition_.notify_all();
  // The thread handles are moved out while locked and joined unlocked, since an I/O thread needs
  // the mutex to see io_exit. The Device objects stay in the map until the joins are done because
  // the threads use raw pointers to them.
  std::vector<std::thread> threads;
  for (auto& [id, device] : devices_)
    threads.push_back(std::move(device->io_thread));
  lock.unlock();
  for (auto& thread : threads) {
    if (thread.joinable())
      thread.join();
  }
  lock.lock();
  // The notification thread holds the mutex from the moment it sets this to 0 until it either
  // calls another listener or counts the notification as delivered. Seeing 0 here therefore means
  // no delivery is half finished.
  condition_.wait(lock, [this] { return calling_listener_ == 0; });
  devices_.clear();
  default_device_ = 0;
  failures_.clear();
  listeners_.clear();
  notifications_.clear();
  // Dropped notifications count as delivered, otherwise a thread in waitForNotifications() would
  // sit out its whole timeout.
  notifications_delivered_ = notifications_queued_;
  converter_requests_.clear();
  condition_.notify_all();
}

void AudioDeviceModel::reset() {
  std::unique_lock lock(mutex_);
  clearLocked(lock);
}

void AudioDeviceModel::restoreDefault() {
  reset();
  DeviceSpec spec;
  spec.pacing = Pacing::kClock;
  spec.capture_frames = 0;
  const char* capture_file = std::getenv("WVN_AUDIO_CAPTURE_FILE");
  if (capture_file && *capture_file) {
    // Five seconds at the default 48 kHz, or 240000 frames. An empty variable is treated like an
    // unset one and leaves the capture off.
    spec.capture_frames = 48000 * 5;
    spec.capture_latest = true;
  }
  const AudioDeviceID device = addDevice(spec, true);
  // Locked only now because reset() and addDevice() take the same non-recursive mutex themselves.
  std::lock_guard lock(mutex_);
  capture_file_ = capture_file && *capture_file ? capture_file : "";
  capture_device_ = capture_file_.empty() ? 0 : device;
}

AudioDeviceID AudioDeviceModel::addDevice(const DeviceSpec& spec, bool make_default) {
  std::lock_guard lock(mutex_);
  auto device = std::make_unique<Device>();
  // Ids keep counting up across reset(), so an id kept from before a reset does not match a newer
  // device.
  device->id = next_device_id_++;
  device->spec = spec;
  device->format = spec.format;
  // The size is in bytes and stands for 512 frames: 4096 for stereo float. The max() keeps it
  // above zero for a format with no frame size.
  device->buffer_size = 512 * std::max<UInt32>(spec.format.mBytesPerFrame, 1);
  Device* raw = device.get();
  // The new thread blocks on the mutex held here, so it first runs once the id, the thread id and
  // the map entry are in place. |raw| stays valid when the unique_ptr moves into the map.
  device->io_thread = std::thread(&AudioDeviceModel::ioThreadMain, this, raw);
  device->io_thread_id = device->io_thread.get_id();
  devices_[raw->id] = std::move(device);
  if (make_default)
    default_device_ = raw->id;
  return raw->id;
}

// Stores the id without checking that such a device exists, and queues no notification.
void AudioDeviceModel::setDefaultOutputDevice(AudioDeviceID device) {
  std::lock_guard lock(mutex_);
  default_device_ = device;
}

void AudioDeviceModel::failCall(Call call,
                                int32_t status,
                                int times,
                                AudioObjectPropertySelector selector) {
  std::lock_guard lock(mutex_);
  // Rules are tried in the order they were added, so of two that match the same call the earlier
  // one is used up first.
  failures_.push_back({call, status, times, selector});
}

void AudioDeviceModel::clearFailures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

// Returns the status of the first matching rule and uses up one of its times; noErr means the call
// may proceed. A rule's selector of 0 matches whatever selector is passed in.
OSStatus AudioDeviceModel::takeFailure(Call call, AudioObjectPropertySelector selector) {
  std::lock_guard lock(mutex_);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->call != call || (it->selector != 0 && it->selector != selector))
      continue;
    // Copied first because erase() destroys the rule. With times 2, the first match lowers it to 1
    // and the second to 0, which removes the rule; a negative count is never lowered.
    const int32_t status = it->status;
    if (it->times > 0 && --it->times == 0)
      failures_.erase(it);
    return status;
  }
  return noErr;
}

void AudioDeviceModel::removeDevice(AudioDeviceID id, bool notify) {
  std::lock_guard lock(mutex_);
  Device* device = findDevice(id);
  if (!device)
    return;
  // The entry stays in the map, so the id can still be queried, stopped and destroyed. It leaves
  // the device list, and createIOProc() and startIOProc() refuse it from now on.
  device->alive = false;
  if (default_device_ == id)
    default_device_ = 0;
  if (notify)
    queueNotification(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
}

void AudioDeviceModel::changeStreamFormat(AudioDeviceID id,
                                          const AudioStreamBasicDescription& format) {
  std::lock_guard lock(mutex_);
  Device* device = findDevice(id);
  if (!device)
    return;
  // buffer_size is in bytes and is left alone, so the frames per cycle change with the format:
  // 4096 bytes are 512 frames of stereo float but 1024 of stereo 16-bit.
  device->format = format;
  queueNotification(id, kAudioDevicePropertyStreamFormat);
}

bool AudioDeviceModel::waitForNotifications(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The target is fixed on entry, so notifications queued during the wait do not prolong it. A
  // listener that calls this waits for its own delivery and gets false at the timeout.
  const uint64_t target = notifications_queued_;
  return condition_.wait_for(lock, timeout, [&] { return notifications_delivered_ >= target; });
}

// Hands one cycle to the I/O thread through two counters: this raises steps_requested and waits
// for steps_done to catch up. An unknown device, a clock-paced one and a timeout also give false.
bool AudioDeviceModel::step(AudioDeviceID id, UInt32 frames) {
  std::unique_lock lock(mutex_);
  Device* device = findDevice(id);
  if (!device || device->spec.pacing != Pacing::kStepped)
    return false;
  device->step_frames = frames;
  const uint64_t target = ++device->steps_requested;
  condition_.notify_all();
  if (!condition_.wait_for(lock, kStepTimeout, [&] { return device->steps_done >= target; }))
    return false;
  return device->last_step_ran;
}

AudioStreamBasicDescription AudioDeviceModel::streamFormat(AudioDeviceID id) {
  std::lock_guard lock(mutex_);
  Device* device = findDevice(id);
  return device ? device->format : AudioStreamBasicDescription{};
}

// In bytes, not frames; 0 for an unknown device.
UInt32 AudioDeviceModel::bufferSize(AudioDeviceID id) {
  std::lock_guard lock(mutex_);
  Device* device = findDevice(id);
  return device ? device->buffer_size : 0;
}

std::vector<float> AudioDeviceModel::capturedSamples(AudioDeviceID id) {
  std::lock_guard lock(mutex_);
  std::vector<float> samples;
  Device* device = findDevice(id);
  if (!device)
    return samples;
  // A deque is not contiguous, so the bytes are copied into a vector before memcpy reads whole
  // samples from it. They are decoded by the device's current format.
  const std::vector<uint8_t> bytes(device->capture.begin(), device->capture.end());
  if (isFloat(device->format)) {
    samples.resize(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }
  samples.resize(bytes.size() / sizeof(int16_t));
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t value;
    std::memcpy(&value, bytes.data() + 2 * i, sizeof(value));
    // Maps the 16-bit range onto -1.0 up to just below 1.0: -32768 becomes -1.0 and 16384 becomes
    // 0.5.
    samples[i] = static_cast<float>(value) / 32768.0f;
  }
  return samples;
}

bool AudioDeviceModel::waitForCapture(AudioDeviceID id,
                                      size_t frames,
                                      std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The device is looked up again at each wake-up, since a reset may delete it while the mutex is
  // released. The capture is bounded, so asking for more than capture_frames ends in a timeout.
  return condition_.wait_for(lock, timeout, [&] {
    Device* device = findDevice(id);
    return device &&
           device->capture.size() >= frames * std::max<UInt32>(device->format.mBytesPerFrame, 1);
  });
}

size_t AudioDeviceModel::underruns(AudioDeviceID id) {
  std::lock_guard lock(mutex_);
  Device* device = findDevice(id);
  return device ? device->underruns : 0;
}

// Must be called without the mutex, which both helpers below take. The capture is only read, not
// emptied, and an existing file is replaced.
bool AudioDeviceModel::writeWav(AudioDeviceID id, const std::filesystem::path& path) {
  const AudioStreamBasicDescription format = streamFormat(id);
  const std::vector<float> samples = capturedSamples(id);
  // An unknown device yields an all-zero format and is turned away here.
  if (format.mChannelsPerFrame == 0)
    return false;
  // 16-bit PCM whatever the device's format, which every player reads.
  std::string data;
  for (float sample : samples) {
    // Clamping and scaling by 32767 keep the result within int16_t, where 1.0 * 32768 would not
    // fit. 1.0 becomes 32767, -1.0 becomes -32767 and 0.5 truncates to 16383.
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    appendLittleEndian(&data, static_cast<uint16_t>(static_cast<int16_t>(clamped * 32767.0f)), 2);
  }
  std::string header = "RIFF";
  // The RIFF size leaves out its own 8 leading bytes: the 44-byte header less 8 is 36, plus the
  // samples.
  appendLittleEndian(&header, static_cast<uint32_t>(36 + data.size()), 4);
  header += "WAVEfmt ";
  appendLittleEndian(&header, 16, 4);
  appendLittleEndian(&header, 1, 2);
  appendLittleEndian(&header, format.mChannelsPerFrame, 2);
  const auto rate = static_cast<uint32_t>(format.mSampleRate);
  appendLittleEndian(&header, rate, 4);
  // Bytes per second, with 2 bytes per sample: 48000 * 2 channels * 2 = 192000.
  appendLittleEndian(&header, rate * format.mChannelsPerFrame * 2, 4);
  appendLittleEndian(&header, format.mChannelsPerFrame * 2, 2);
  appendLittleEndian(&header, 16, 2);
  header += "data";
  appendLittleEndian(&header, static_cast<uint32_t>(data.size()), 4);
  std::ofstream file(path, std::ios::binary);
  file << header << data;
  return static_cast<bool>(file);
}

size_t AudioDeviceModel::listenerCount() {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

std::vector<std::pair<UInt32, UInt32>> AudioDeviceModel::converterInputRequests() {
  std::lock_guard lock(mutex_);
  return converter_requests_;
}

void AudioDeviceModel::noteConverterInput(UInt32 requested, UInt32 supplied) {
  std::lock_guard lock(mutex_);
  // Keeps the first 4096 pairs after a reset and ignores later ones, so long playback cannot grow
  // the list without limit.
  if (converter_requests_.size() < 4096)
    converter_requests_.emplace_back(requested, supplied);
}

// The caller must hold the mutex, and the pointer lasts until the devices are cleared. Removed
// devices are found too, so callers that need a live one check alive as well.
AudioDeviceModel::Device* AudioDeviceModel::findDevice(AudioDeviceID id) {
  auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : it->second.get();
}

// Only the selector of |address| matters; scope and element are ignored. The system object is
// handled first because it is not in the device map.
OSStatus AudioDeviceModel::getProperty(AudioObjectID object,
                                       const AudioObjectPropertyAddress& address,
                                       UInt32* size,
                                       void* data) {
  std::lock_guard lock(mutex_);
  if (object == kAudioObjectSystemObject) {
    switch (address.mSelector) {
      case kAudioHardwarePropertyDefaultOutputDevice:
        return readValue<AudioDeviceID>(default_device_, size, data);
      case kAudioHardwarePropertyDevices: {
        if (!size || !data)
          return kAudioHardwareBadPropertySizeError;
        std::vector<AudioDeviceID> ids;
        for (const auto& [id, device] : devices_) {
          if (device->alive)
            ids.push_back(id);
        }
        // Unlike readValue(), a short buffer is no error: it receives as many ids as fit. With
        // 4-byte ids, three devices and room for 8 bytes, two ids are written and |size| stays 8.
        const UInt32 count =
            std::min<UInt32>(static_cast<UInt32>(ids.size()), *size / sizeof(AudioDeviceID));
        std::memcpy(data, ids.data(), count * sizeof(AudioDeviceID));
        *size = count * sizeof(AudioDeviceID);
        return noErr;
      }
      default:
        return kAudioHardwareUnknownPropertyError;
    }
  }
  Device* device = findDevice(object);
  if (!device)
    return kAudioHardwareBadObjectError;
  switch (address.mSelector) {
    case kAudioDevicePropertyStreamFormat:
      return readValue(device->format, size, data);
    case kAudioDevicePropertyBufferSizeRange:
      return readValue(device->spec.buffer_size_range, size, data);
    case kAudioDevicePropertyBufferSize:
      return readValue<UInt32>(device->buffer_size, size, data);
    case kAudioDevicePropertyDeviceIsAlive:
      return readValue<UInt32>(device->alive ? 1 : 0, size, data);
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus AudioDeviceModel::setProperty(AudioObjectID object,
                                       const AudioObjectPropertyAddress& address,
                                       UInt32 size,
                                       const void* data) {
  std::lock_guard lock(mutex_);
  if (object == kAudioObjectSystemObject) {
    if (address.mSelector != kAudioHardwarePropertyRunLoop)
      return kAudioHardwareUnknownPropertyError;
    // Listeners run on the model's notification thread whatever run loop is named.
    return size == sizeof(void*) ? noErr : kAudioHardwareBadPropertySizeError;
  }
  Device* device = findDevice(object);
  if (!device)
    return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioDevicePropertyBufferSize)
    return kAudioHardwareUnknownPropertyError;
  if (size != sizeof(UInt32) || !data)
    return kAudioHardwareBadPropertySizeError;
  UInt32 value;
  std::memcpy(&value, data, sizeof(value));
  // Both limits are inclusive and in bytes, 64 to 262144 by default. A rejected value leaves the
  // old size in force; an accepted one applies from the next cycle that uses the buffer size, and
  // no listener is told.
  if (value < device->spec.buffer_size_range.mMinimum ||
      value > device->spec.buffer_size_range.mMaximum) {
    return kAudioHardwareIllegalOperationError;
  }
  device->buffer_size = value;
  return noErr;
}

OSStatus AudioDeviceModel::addListener(AudioObjectID object,
                                       const AudioObjectPropertyAddress& address,
                                       AudioObjectPropertyListenerProc proc,
                                       void* client_data) {
  std::lock_guard lock(mutex_);
  if (object != kAudioObjectSystemObject && !findDevice(object))
    return kAudioHardwareBadObjectError;
  // Duplicates are not merged: registering the same listener twice means two calls per
  // notification and takes two removals.
  listeners_.push_back({next_listener_id_++, object, address.mSelector, proc, client_data});
  return noErr;
}

// Removes the first entry matching in object, selector, proc and client data. When it returns on a
// thread other than the notification thread, that entry is not running and will not be called
// again, so its client data can be released.
OSStatus AudioDeviceModel::removeListener(AudioObjectID object,
                                          const AudioObjectPropertyAddress& address,
                                          AudioObjectPropertyListenerProc proc,
                                          void* client_data) {
  std::unique_lock lock(mutex_);
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& listener) {
    return listener.object == object && listener.selector == address.mSelector &&
           listener.proc == proc && listener.client_data == client_data;
  });
  if (it == listeners_.end())
    return kAudioHardwareIllegalOperationError;
  const uint64_t id = it->id;
  listeners_.erase(it);
  // A listener may remove itself; waiting on its own thread would then never end.
  if (std::this_thread::get_id() != notification_thread_id_)
    condition_.wait(lock, [&] { return calling_listener_ != id; });
  return noErr;
}

OSStatus AudioDeviceModel::createIOProc(AudioDeviceID id,
                                        AudioDeviceIOProc proc,
                                        void* client_data,
                                        AudioDeviceIOProcID* proc_id) {
  std::lock_guard lock(mutex_);
  Device* device = findDevice(id);
  if (!device || !device->alive)
    return kAudioHardwareBadDeviceError;
  // Opaque tokens, never dereferenced.
  *proc_id = reinterpret_cast<AudioDeviceIOProcID>(next_proc_id_++);
  device->procs.push_back({*proc_id, proc, client_data, false});
  return noErr;
}

OSStatus AudioDeviceModel::destroyIOProc(AudioDeviceID id, AudioDeviceIOProcID proc) {
  std::unique_lock lock(mutex_);
  Device* device = findDevice(id);
  if (!device)
    return kAudioHardwareBadDeviceError;
  auto it = std::find_if(device->procs.begin(), device->procs.end(),
                         [&](const Proc& entry) { return entry.id == proc; });
  if (it == device->procs.end())
    return kAudioHardwareIllegalOperationError;
  device->procs.erase(it);
  // Erasing is not enough, because runCycle() calls a copy of the proc list with the mutex
  // released. The wait ensures the proc has returned; it is skipped on the I/O thread, where a
  // proc destroying itself would wait forever.
  if (std::this_thread::get_id() != device->io_thread_id)
    condition_.wait(lock, [&] { return !device->in_callback; });
  if (id == capture_device_ && !capture_file_.empty()) {
    // The path is copied while locked, then the mutex is released because writeWav() takes it.
    const std::filesystem::path path = capture_file_;
    lock.unlock();
    writeWav(id, path);
  }
  return noErr;
}

OSStatus AudioDeviceModel::startIOProc(AudioDeviceID id, AudioDeviceIOProcID proc) {
  std::lock_guard lock(mutex_);
  Device* device = findDevice(id);
  if (!device || !device->alive)
    return kAudioHardwareBadDeviceError;
  for (auto& entry : device->procs) {
    if (entry.id == proc) {
      entry.started = true;
      // Wakes a clock-paced thread that is idling for lack of a started proc. Starting a proc
      // twice is harmless and returns noErr.
      condition_.notify_all();
      return noErr;
    }
  }
  return kAudioHardwareIllegalOperationError;
}

OSStatus AudioDeviceModel::stopIOProc(AudioDeviceID id, AudioDeviceIOProcID proc) {
  std::unique_lock lock(mutex_);
  Device* device = findDevice(id);
  if (!device)
    return kAudioHardwareBadDeviceError;
  // An unknown proc id changes nothing and still returns noErr, unlike in startIOProc(). The wait
  // below follows the same rule as in destroyIOProc().
  for (auto& entry : device->procs) {
    if (entry.id == proc)
      entry.started = false;
  }
  if (std::this_thread::get_id() != device->io_thread_id)
    condition_.wait(lock, [&] { return !device->in_callback; });
  if (id == capture_device_ && !capture_file_.empty()) {
    const std::filesystem::path path = capture_file_;
    lock.unlock();
    writeWav(id, path);
  }
  return noErr;
}

// Holds the mutex except while waiting and where runCycle() releases it. |device| outlives the
// loop because clearLocked() joins this thread before deleting it.
void AudioDeviceModel::ioThreadMain(Device* device) {
  std::unique_lock lock(mutex_);
  auto next_cycle = std::chrono::steady_clock::now();
  while (!device->io_exit) {
    if (device->spec.pacing == Pacing::kStepped) {
      condition_.wait(
          lock, [&] { return device->io_exit || device->steps_requested > device->steps_done; });
      if (device->io_exit)
        break;
      runCycle(device, device->step_frames, lock);
      // Counted even when no proc ran, so step() wakes at once and learns the outcome from
      // last_step_ran.
      ++device->steps_done;
      condition_.notify_all();
      continue;
    }
    // Idle until an I/O proc runs, so the default device costs nothing outside playback.
    const auto runnable = [&] {
      return device->alive && std::any_of(device->procs.begin(), device->procs.end(),
                                          [](const Proc& proc) { return proc.started; });
    };
    if (!runnable()) {
      condition_.wait(lock, [&] { return device->io_exit || runnable(); });
      // Restarts the schedule after idling. With the old deadline far in the past, cycles would
      // run back to back until they had caught up.
      next_cycle = std::chrono::steady_clock::now();
      continue;
    }
    // Sleeps until the cycle is due; other notifications do not shorten the wait, only io_exit
    // does.
    if (condition_.wait_until(lock, next_cycle, [&] { return device->io_exit; }))
      break;
    const UInt32 bytes_per_frame = std::max<UInt32>(device->format.mBytesPerFrame, 1);
    const UInt32 frames = std::max<UInt32>(device->buffer_size / bytes_per_frame, 1);
    const double rate = device->format.mSampleRate > 0 ? device->format.mSampleRate : 48000.0;
    // Advances from the previous deadline rather than from now, so time spent in procs does not
    // add up as drift. 4096 bytes of stereo float are 512 frames, about 10.7 ms at 48 kHz.
    next_cycle += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(frames / rate));
    runCycle(device, frames, lock);
  }
}

// Runs one cycle with |lock| held on entry and return, releasing it for the procs and for writing
// the file. |frames| of 0 means one device buffer.
void AudioDeviceModel::runCycle(Device* device, UInt32 frames, std::unique_lock<std::mutex>& lock) {
  device->last_step_ran = false;
  // Calls a copy, since procs can be created or erased while the mutex is released.
  std::vector<Proc> procs;
  for (const auto& proc : device->procs) {
    if (proc.started)
      procs.push_back(proc);
  }
  if (procs.empty() || !device->alive)
    return;
  const UInt32 bytes_per_frame = std::max<UInt32>(device->format.mBytesPerFrame, 1);
  if (frames == 0)
    frames = std::max<UInt32>(device->buffer_size / bytes_per_frame, 1);
  // Starts zeroed, so a proc that writes nothing yields silence. Started procs all get this same
  // buffer in turn; nothing mixes their output.
  std::vector<uint8_t> buffer(static_cast<size_t>(frames) * bytes_per_frame);
  AudioBufferList list = {};
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = device->format.mChannelsPerFrame;
  list.mBuffers[0].mDataByteSize = static_cast<UInt32>(buffer.size());
  list.mBuffers[0].mData = buffer.data();
  const AudioTimeStamp now = {};

  // Set before unlocking, so a stop or destroy that gets the mutex next sees that it has to wait.
  device->in_callback = true;
  lock.unlock();
  for (const auto& proc : procs)
    proc.proc(device->id, &now, nullptr, nullptr, &list, &now, proc.client_data);
  lock.lock();
  device->in_callback = false;
  device->last_step_ran = true;

  const bool silent = std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; });
  if (!silent)
    device->sound_begun = true;
  else if (device->sound_begun)
    ++device->underruns;
  const size_t limit = device->spec.capture_frames * bytes_per_frame;
  // Makes room by dropping the oldest bytes. With a limit of 100, 90 captured and 30 new, 90 + 30
  // - 100 = 20 are dropped and all 30 fit. Without capture_latest nothing is dropped and only the
  // first 10 new bytes are stored.
  if (device->spec.capture_latest && limit > 0) {
    const size_t kept = std::min(buffer.size(), limit);
    const size_t drop = std::min(device->capture.size(), device->capture.size() + kept > limit
                                                             ? device->capture.size() + kept - limit
                                                             : size_t{0});
    device->capture.erase(device->capture.begin(),
                          device->capture.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  const size_t room = limit > device->capture.size() ? limit - device->capture.size() : 0;
  device->capture.insert(
      device->capture.end(), buffer.begin(),
      buffer.begin() + static_cast<std::ptrdiff_t>(std::min(room, buffer.size())));
  // True only on the change from sound to silence, so a long silence writes the file once, while
  // underruns grows with each silent cycle.
  const bool fell_silent = silent && device->sounding;
  device->sounding = !silent;
  // Wakes waiters before the file is written, so those in step(), waitForCapture() or a stop see
  // the finished cycle.
  condition_.notify_all();
  if (fell_silent && device->id == capture_device_ && !capture_file_.empty()) {
    const std::filesystem::path path = capture_file_;
    const AudioDeviceID id = device->id;
    lock.unlock();
    writeWav(id, path);
    lock.lock();
  }
}

// The caller must hold the mutex. The listeners run later on the notification thread, never inside
// the call that caused the change.
void AudioDeviceModel::queueNotification(AudioObjectID object,
                                         AudioObjectPropertySelector selector) {
  Notification notification;
  notification.object = object;
  notification.address.mSelector = selector;
  notification.address.mScope = object == kAudioObjectSystemObject
                                    ? kAudioObjectPropertyScopeGlobal
                                    : kAudioDevicePropertyScopeOutput;
  notification.address.mElement = kAudioObjectPropertyElementMaster;
  notifications_.push_back(notification);
  ++notifications_queued_;
  condition_.notify_all();
}

void AudioDeviceModel::notificationThreadMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    condition_.wait(lock, [this] { return !notifications_.empty(); });
    const Notification notification = notifications_.front();
    notifications_.pop_front();
    // Ids are gathered instead of iterators because a listener may add or remove entries while the
    // mutex is released. One added during delivery is not called for this notification.
    std::vector<uint64_t> ids;
    for (const auto& listener : listeners_) {
      if (listener.object == notification.object &&
          listener.selector == notification.address.mSelector) {
        ids.push_back(listener.id);
      }
    }
    for (uint64_t id : ids) {
      // A listener removed while an earlier one ran is not called.
      auto it = std::find_if(listeners_.begin(), listeners_.end(),
                             [&](const Listener& listener) { return listener.id == id; });
      if (it == listeners_.end())
        continue;
      const Listener listener = *it;
      // Tells removeListener() and clearLocked() which listener is running while the mutex is
      // free.
      calling_listener_ = id;
      lock.unlock();
      listener.proc(notification.object, 1, &notification.address, listener.client_data);
      lock.lock();
      calling_listener_ = 0;
      condition_.notify_all();
    }
    // Counted after the last listener has returned, which is what waitForNotifications() relies
    // on; a notification without listeners counts too.
    ++notifications_delivered_;
    condition_.notify_all();
  }
}

}  // namespace base

// The interface functions, each answered by the model unless a failure was injected for it.

using base::AudioDeviceModel;

namespace {

// An injected failure returns before the model is touched, so a failed stop leaves the proc
// started and does not wait for a running callback.
template <typename Answer>
OSStatus answer(AudioDeviceModel::Call call, AudioObjectPropertySelector selector, Answer respond) {
  auto& model = AudioDeviceModel::instance();
  if (OSStatus status = model.takeFailure(call, selector))
    return status;
  return respond(model);
}

}  // namespace

OSStatus AudioObjectGetPropertyData(AudioObjectID object,
                                    const AudioObjectPropertyAddress* address,
                                    UInt32 /*qualifier_size*/,
                                    const void* /*qualifier*/,
                                    UInt32* data_size,
                                    void* data) {
  // Checked before answer(), which needs the selector; a call rejected here uses up no injected
  // failure.
  if (!address)
    return kAudioHardwareIllegalOperationError;
  return answer(AudioDeviceModel::Call::kGetPropertyData, address->mSelector,
                [&](AudioDeviceModel& model) {
                  return model.getProperty(object, *address, data_size, data);
                });
}

OSStatus AudioObjectSetPropertyData(AudioObjectID object,
                                    const AudioObjectPropertyAddress* address,
                                    UInt32 /*qualifier_size*/,
                                    const void* /*qualifier*/,
                                    UInt32 data_size,
                                    const void* data) {
  if (!address)
    return kAudioHardwareIllegalOperationError;
  return answer(AudioDeviceModel::Call::kSetPropertyData, address->mSelector,
                [&](AudioDeviceModel& model) {
                  return model.setProperty(object, *address, data_size, data);
                });
}

OSStatus AudioObjectAddPropertyListener(AudioObjectID object,
                                        const AudioObjectPropertyAddress* address,
                                        AudioObjectPropertyListenerProc listener,
                                        void* client_data) {
  if (!address || !listener)
    return kAudioHardwareIllegalOperationError;
  return answer(AudioDeviceModel::Call::kAddPropertyListener, address->mSelector,
                [&](AudioDeviceModel& model) {
                  return model.addListener(object, *address, listener, client_data);
                });
}

OSStatus AudioObjectRemovePropertyListener(AudioObjectID object,
                                           const AudioObjectPropertyAddress* address,
                                           AudioObjectPropertyListenerProc listener,
                                           void* client_data) {
  // A null listener is not rejected here; it simply matches no registered entry, as registration
  // refuses null.
  if (!address)
    return kAudioHardwareIllegalOperationError;
  return answer(AudioDeviceModel::Call::kRemovePropertyListener, address->mSelector,
                [&](AudioDeviceModel& model) {
                  return model.removeListener(object, *address, listener, client_data);
                });
}

OSStatus AudioDeviceCreateIOProcID(AudioDeviceID device,
                                   AudioDeviceIOProc proc,
                                   void* client_data,
                                   AudioDeviceIOProcID* proc_id) {
  if (!proc || !proc_id)
    return kAudioHardwareIllegalOperationError;
  // Calls without a property pass selector 0, so only failure rules whose own selector is 0 match
  // them.
  return answer(AudioDeviceModel::Call::kCreateIOProcID, 0, [&](AudioDeviceModel& model) {
    return model.createIOProc(device, proc, client_data, proc_id);
  });
}

OSStatus AudioDeviceDestroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID proc_id) {
  return answer(AudioDeviceModel::Call::kDestroyIOProcID, 0,
                [&](AudioDeviceModel& model) { return model.destroyIOProc(device, proc_id); });
}

OSStatus AudioDeviceStart(AudioDeviceID device, AudioDeviceIOProcID proc_id) {
  return answer(AudioDeviceModel::Call::kDeviceStart, 0,
                [&](AudioDeviceModel& model) { return model.startIOProc(device, proc_id); });
}

OSStatus AudioDeviceStop(AudioDeviceID device, AudioDeviceIOProcID proc_id) {
  return answer(AudioDeviceModel::Call::kDeviceStop, 0,
                [&](AudioDeviceModel& model) { return model.stopIOProc(device, proc_id); });
}

// Leaves the model and its threads running and bypasses failure injection.
OSStatus AudioHardwareUnload() {
  return noErr;
}
