/*
 * Plays 48 kHz 16-bit stereo sound on the default Core Audio output device. A render thread pulls
 * blocks from the data callback into a ring buffer; the device's I/O proc empties the ring through
 * an AudioConverter into the device's own format and wakes the thread by a semaphore. The
 * constructor prepares the device and the playout, start() sets both ends running, and stop() has
 * to end them before the converters and the semaphore are released. lock_ covers set-up, start and
 * stop, format_lock_ covers the formats, and atomics carry the flags and new converters to the I/O
 * proc.
 */
#include "base/audio/audio_output_mac.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "base/audio/ring_buffer.h"
#include "base/logging.h"
#include "base/threading/simple_thread.h"

namespace base {

namespace {

constexpr int32_t kRingElementCount = 4096;
// Samples the ring may hold at most: 1440 stereo frames, 30 ms.
constexpr int32_t kRingCeiling = 2880;
// One block is 480 stereo frames, 10 ms at 48 kHz, and takes 1920 bytes.
constexpr int32_t kSamplesPerBlock = 960;
// The most stereo frames given to the converter in one call: 1440 frames are 2880 samples, as many
// as kRingCeiling lets the ring hold.
constexpr UInt32 kMaxConverterPackets = 1440;
constexpr UInt32 kMaxChannels = 64;
// The render thread looks at renderer_alive_ only after a wait that timed out, so this also sets
// how soon it notices that it should end.
constexpr auto kSemaphoreTimeout = std::chrono::milliseconds(40);
// After a failed wait, so that a lasting error neither spins the real-time thread nor floods the
// log.
constexpr auto kWaitErrorBackoff = std::chrono::milliseconds(40);
// How long stop() waits for the I/O proc to stop the device before doing so from the calling
// thread.
constexpr auto kStopTimeout = std::chrono::milliseconds(2000);

// Read once when a render thread begins, so a change affects only threads started later.
std::atomic<bool> g_real_time_priority{true};

constexpr AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                             AudioObjectPropertyScope scope) {
  return {selector, scope, kAudioObjectPropertyElementMaster};
}

constexpr AudioObjectPropertyAddress kRunLoopAddress =
    address(kAudioHardwarePropertyRunLoop, kAudioObjectPropertyScopeGlobal);
constexpr AudioObjectPropertyAddress kDevicesAddress =
    address(kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal);
constexpr AudioObjectPropertyAddress kDefaultOutputDeviceAddress =
    address(kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal);
constexpr AudioObjectPropertyAddress kStreamFormatAddress =
    address(kAudioDevicePropertyStreamFormat, kAudioDevicePropertyScopeOutput);
constexpr AudioObjectPropertyAddress kBufferSizeRangeAddress =
    address(kAudioDevicePropertyBufferSizeRange, kAudioDevicePropertyScopeOutput);
constexpr AudioObjectPropertyAddress kBufferSizeAddress =
    address(kAudioDevicePropertyBufferSize, kAudioDevicePropertyScopeOutput);
constexpr AudioObjectPropertyAddress kDeviceIsAliveAddress =
    address(kAudioDevicePropertyDeviceIsAlive, kAudioDevicePropertyScopeOutput);

void disposeConverter(AudioConverterRef converter) {
  if (converter)
    AudioConverterDispose(converter);
}

}  // namespace

// A set-up step that fails is only logged; playout_initialized_ then stays false and start()
// returns false.
AudioOutputMac::AudioOutputMac(const NeedMoreDataCB& need_more_data_cb)
    : AudioOutput(need_more_data_cb),
      stop_event_(WaitableEvent::AUTOMATIC, WaitableEvent::NOT_SIGNALED) {
  if (initDevice())
    initPlayout();
}

// The order matters: the I/O proc uses the converters, and both it and the render thread use the
// semaphore, so stop() has to end them before either is released.
AudioOutputMac::~AudioOutputMac() {
  stop();
  terminate();
  disposeConverters(true);
  if (semaphore_) {
    const kern_return_t result = semaphore_destroy(mach_task_self(), semaphore_);
    if (result != KERN_SUCCESS)
      LOG(LS_ERROR) << "semaphore_destroy() error: " << result;
  }
}

// static
void AudioOutputMac::setRealTimePriorityForTesting(bool enabled) {
  g_real_time_priority.store(enabled);
}

bool AudioOutputMac::initDevice() {
  std::lock_guard lock(lock_);
  if (device_initialized_)
    return true;

  if (ring_storage_.empty())
    ring_storage_.assign(kRingElementCount, 0);
  if (!ring_buffer_) {
    auto ring = std::make_unique<RingBuffer>();
    if (initializeRingBuffer(ring.get(), sizeof(int16_t),
                             static_cast<int32_t>(ring_storage_.size()),
                             ring_storage_.data()) < 0) {
      LOG(LS_ERROR) << "PaUtil_InitializeRingBuffer failed";
      return false;
    }
    ring_buffer_ = std::move(ring);
  }

  // The count starts at zero, so the render thread's first wait lasts until the I/O proc signals
  // or the timeout passes.
  const kern_return_t result = semaphore_create(mach_task_self(), &semaphore_, SYNC_POLICY_FIFO, 0);
  if (result != KERN_SUCCESS) {
    // Keeps the destructor from destroying a semaphore that was never created.
    semaphore_ = nullptr;
    LOG(LS_ERROR) << "semaphore_create failed: " << result;
    return false;
  }

  // No run loop: listeners then run on the hardware layer's own notification thread.
  void* run_loop = nullptr;
  if (AudioObjectSetPropertyData(kAudioObjectSystemObject, &kRunLoopAddress, 0, nullptr,
                                 sizeof(run_loop), &run_loop) != noErr) {
    LOG(LS_ERROR) << "Error in AudioObjectSetPropertyData";
    return false;
  }

  AudioObjectAddPropertyListener(kAudioObjectSystemObject, &kDevicesAddress,
                                 &AudioOutputMac::objectListenerProc, this);
  LOG(LS_INFO) << "Audio device initialized";
  device_initialized_ = true;
  return true;
}

// Binds the output to the device that is the default at this moment; no listener follows a later
// change of the default. playout_initialized_ is set last, so start() refuses to run after any
// failure on the way.
bool AudioOutputMac::initPlayout() {
  std::lock_guard lock(lock_);
  if (playing_ || playout_initialized_)
    return true;

  AudioDeviceID device = kAudioObjectUnknown;
  UInt32 size = sizeof(device);
  if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &kDefaultOutputDeviceAddress, 0, nullptr,
                                 &size, &device) != noErr) {
    LOG(LS_ERROR) << "AudioObjectGetPropertyData failed";
    return false;
  }
  device_.store(device);
  if (device == kAudioObjectUnknown) {
    LOG(LS_WARNING) << "No default device exists";
    return false;
  }

  // Resetting the ring needs both of its ends idle. The test above ensures that, because stop()
  // clears playout_initialized_ only after the I/O proc and the render thread have ended.
  flushRingBuffer(ring_buffer_.get());
  fill_offset_.store(0);
  renderer_alive_.store(true);
  stop_requested_.store(false);

  {
    // Held until setDesiredFormat() is done, because the stream format listener changes the same
    // formats under this lock and does not take lock_.
    std::lock_guard format_lock(format_lock_);
    AudioStreamBasicDescription format = {};
    size = sizeof(format);
    if (AudioObjectGetPropertyData(device, &kStreamFormatAddress, 0, nullptr, &size, &format) !=
        noErr) {
      LOG(LS_ERROR) << "AudioObjectGetPropertyData failed";
      return false;
    }
    // The I/O proc divides by mBytesPerFrame, so a format with zero there is refused.
    if (format.mFormatID != kAudioFormatLinearPCM || format.mBytesPerFrame == 0) {
      LOG(LS_ERROR) << "Unacceptable output stream format";
      return false;
    }
    if (format.mChannelsPerFrame > kMaxChannels) {
      LOG(LS_ERROR) << "Too many channels on output device (mChannelsPerFrame = "
                    << format.mChannelsPerFrame << ")";
      return false;
    }
    if (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) {
      LOG(LS_ERROR) << "Non-interleaved audio data is not supported."
                    << "AudioHardware streams should not have this format.";
      return false;
    }
    device_format_ = format;
    if (!setDesiredFormat()) {
      LOG(LS_ERROR) << "setDesiredFormat failed";
      return false;
    }
  }

  if (AudioObjectAddPropertyListener(device, &kStreamFormatAddress,
                                     &AudioOutputMac::objectListenerProc, this) != noErr) {
    LOG(LS_ERROR) << "AudioObjectAddPropertyListener failed";
    disposeConverters(true);
    return false;
  }
  // Lets removeStreamFormatListener() be called at any point: it acts only on a listener that was
  // added, and only once.
  format_listener_added_ = true;

  if (AudioDeviceCreateIOProcID(device, &AudioOutputMac::deviceIOProc, this, &io_proc_id_) !=
      noErr) {
    LOG(LS_ERROR) << "AudioDeviceCreateIOProcID failed";
    // Nothing may call back into an output whose set-up failed.
    removeStreamFormatListener();
    disposeConverters(true);
    return false;
  }

  LOG(LS_INFO) << "Playout initialized";
  playout_initialized_ = true;
  return true;
}

// Builds a converter from the 48 kHz stereo source format to device_format_, sets the device's
// buffer size and publishes the converter. The caller holds format_lock_ and has already set
// device_ and device_format_. On failure nothing is published, so the I/O proc keeps the converter
// it has.
bool AudioOutputMac::setDesiredFormat() {
  // Counts 4096 - 2880 = 1216 samples as taken, which leaves the render thread at most 2880 to
  // fill.
  fill_offset_.store(static_cast<int32_t>(ring_storage_.size()) - kRingCeiling);

  desired_format_ = {};
  desired_format_.mSampleRate = 48000.0;
  desired_format_.mFormatID = kAudioFormatLinearPCM;
  desired_format_.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  desired_format_.mBytesPerPacket = 4;
  desired_format_.mFramesPerPacket = 1;
  desired_format_.mBytesPerFrame = 4;
  desired_format_.mChannelsPerFrame = 2;
  desired_format_.mBitsPerChannel = 16;

  AudioConverterRef converter = nullptr;
  if (AudioConverterNew(&desired_format_, &device_format_, &converter) != noErr) {
    LOG(LS_ERROR) << "AudioConverterNew failed";
    return false;
  }

  // 20 ms of 4-byte samples at the device's rate.
  const double wanted = static_cast<double>(device_format_.mChannelsPerFrame) *
                        (device_format_.mSampleRate / 1000.0 * 20.0) * 4.0;
  // Two channels at 48 kHz give 2 * 960 * 4 = 7680 bytes. The limit is tested on the double, since
  // converting a value too large for the integer type is undefined.
  uint64_t size = wanted >= static_cast<double>(std::numeric_limits<UInt32>::max())
                      ? std::numeric_limits<UInt32>::max()
                      : static_cast<uint64_t>(std::max(wanted, 0.0));
  const uint64_t frames_per_packet = device_format_.mFramesPerPacket;
  // Rounds up to a multiple of the frames in a packet; with one frame per packet the size stays as
  // it is. The 64-bit sum cannot wrap before the cap below.
  if (frames_per_packet != 0 && size % frames_per_packet != 0)
    size = (size / frames_per_packet + 1) * frames_per_packet;
  UInt32 buffer_size =
      static_cast<UInt32>(std::min<uint64_t>(size, std::numeric_limits<UInt32>::max()));

  AudioValueRange range = {};
  UInt32 range_size = sizeof(range);
  if (AudioObjectGetPropertyData(device_.load(), &kBufferSizeRangeAddress, 0, nullptr, &range_size,
                                 &range) != noErr) {
    LOG(LS_ERROR) << "AudioObjectGetPropertyData failed";
    disposeConverter(converter);
    return false;
  }
  // The device has the last word: with a range of 512 to 4096 bytes, a wish for 7680 becomes 4096.
  if (range.mMinimum > buffer_size)
    buffer_size = static_cast<UInt32>(range.mMinimum);
  else if (buffer_size > range.mMaximum)
    buffer_size = static_cast<UInt32>(range.mMaximum);

  if (AudioObjectSetPropertyData(device_.load(), &kBufferSizeAddress, 0, nullptr,
                                 sizeof(buffer_size), &buffer_size) != noErr) {
    LOG(LS_ERROR) << "AudioObjectSetPropertyData failed";
    disposeConverter(converter);
    return false;
  }

  // The format travels with its converter, so the I/O proc divides by the frame size this
  // converter was made for, even after device_format_ has changed.
  publishConverter(new Converter{converter, device_format_, nullptr});
  return true;
}

// Takes ownership of the converter and leaves it in a slot for one, where the I/O proc picks it up
// on its next playing cycle.
void AudioOutputMac::publishConverter(Converter* converter) {
  // One that the I/O proc has not adopted yet can no longer be adopted once swapped out.
  Converter* unused = pending_converter_.exchange(converter);
  if (unused) {
    disposeConverter(unused->converter);
    delete unused;
  }
  // Frees only what the I/O proc has let go; the active converter may be in use at this moment.
  disposeConverters(false);
}

// The exchange detaches the whole retired list at once, so the I/O proc can go on pushing onto an
// empty one. With |all| set, active_converter_ is freed too; it is touched without a lock, so the
// I/O proc must have ended or never have been created.
void AudioOutputMac::disposeConverters(bool all) {
  Converter* retired = retired_converters_.exchange(nullptr);
  while (retired) {
    Converter* next = retired->next_retired;
    disposeConverter(retired->converter);
    delete retired;
    retired = next;
  }
  if (!all)
    return;
  Converter* pending = pending_converter_.exchange(nullptr);
  if (pending) {
    disposeConverter(pending->converter);
    delete pending;
  }
  if (active_converter_) {
    disposeConverter(active_converter_->converter);
    delete active_converter_;
    active_converter_ = nullptr;
  }
}

void AudioOutputMac::removeStreamFormatListener() {
  if (!format_listener_added_)
    return;
  AudioObjectRemovePropertyListener(device_.load(), &kStreamFormatAddress,
                                    &AudioOutputMac::objectListenerProc, this);
  format_listener_added_ = false;
}

// Needs a completed initPlayout(). stop() undoes that, so a stopped output starts again only after
// another initPlayout().
bool AudioOutputMac::start() {
  std::lock_guard lock(lock_);
  if (!playout_initialized_)
    return false;
  if (playing_)
    return true;

  render_thread_ = std::make_unique<SimpleThread>();
  // Started ahead of the device, so that the ring can begin to fill before the I/O proc reads from
  // it.
  render_thread_->start([this] { threadRun(); });

  if (AudioDeviceStart(device_.load(), io_proc_id_) != noErr) {
    LOG(LS_ERROR) << "AudioDeviceStart failed";
    return false;
  }
  LOG(LS_INFO) << "Audio playout started";
  // Until this is set, the I/O proc returns without touching the ring or the converter.
  playing_.store(true);
  return true;
}

// While the device plays, the I/O proc is asked to stop it from inside and to signal stop_event_;
// if no answer comes in time, this thread stops the device itself. The render thread, the format
// listener and the converters follow in that order.
bool AudioOutputMac::stop() {
  std::unique_lock lock(lock_);
  if (!playout_initialized_)
    return true;

  if (playing_ && renderer_alive_) {
    stop_requested_.store(true);
    playing_.store(false);
    // The I/O proc only tries for lock_, so keeping it during the wait would stop the request from
    // ever being answered.
    lock.unlock();
    const bool stopped = stop_event_.wait(kStopTimeout);
    lock.lock();
    if (!stopped) {
      LOG(LS_WARNING) << "Timed out stopping the render IOProc."
                      << "We may have failed to detect a device removal.";
      AudioDeviceStop(device_.load(), io_proc_id_);
      AudioDeviceDestroyIOProcID(device_.load(), io_proc_id_);
    }
    // Cleared under the lock, so an I/O proc that gets the lock late finds nothing left to stop.
    stop_requested_.store(false);
    LOG(LS_INFO) << "Playout stopped";
  } else {
    // Playback never began or the device is gone, so there may be no further cycle to answer a
    // stop request.
    AudioDeviceDestroyIOProcID(device_.load(), io_proc_id_);
    LOG(LS_INFO) << "Playout uninitialized (output device)";
  }

  // Tells the render thread to leave: with nobody reading, the ring fills up to its ceiling, the
  // wait times out and the loop sees this flag.
  renderer_alive_.store(false);
  if (render_thread_) {
    std::unique_ptr<SimpleThread> thread = std::move(render_thread_);
    // The join can last a semaphore timeout or longer, so it is done without the lock. The thread
    // was moved out first, so a second caller finds render_thread_ empty.
    lock.unlock();
    thread->stop();
    thread.reset();
    lock.lock();
  }

  // The listener goes first: it may be handing over a new converter.
  removeStreamFormatListener();
  disposeConverters(true);
  playout_initialized_ = false;
  playing_.store(false);
  return true;
}

void AudioOutputMac::terminate() {
  if (!device_initialized_)
    return;
  if (playing_) {
    LOG(LS_ERROR) << "Playback must be stopped";
    return;
  }
  std::lock_guard lock(lock_);
  AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &kDevicesAddress,
                                    &AudioOutputMac::objectListenerProc, this);
  AudioHardwareUnload();
  device_initialized_ = false;
}

// The ring's writing end: waits until a whole block fits, asks the callback for it and stores it.
// It takes no lock and returns only when a wait times out with renderer_alive_ false.
void AudioOutputMac::threadRun() {
  LOG(LS_INFO) << "Audio thread started";

  if (g_real_time_priority.load()) {
    const int min_priority = sched_get_priority_min(SCHED_FIFO);
    const int max_priority = sched_get_priority_max(SCHED_FIFO);
    // Runs one step below the top real-time priority. If the system refuses, the thread goes on
    // with the priority it has.
    if (min_priority != -1 && max_priority != -1 && max_priority - min_priority > 2) {
      sched_param param = {};
      param.sched_priority = max_priority - 1;
      if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        LOG(LS_WARNING) << "pthread_setschedparam failed";
    }
  }

  RingBuffer* ring = ring_buffer_.get();
  int16_t block[kSamplesPerBlock];
  // The second field holds nanoseconds within a second, so the timeout must stay below one second;
  // 40 ms is 40,000,000.
  const mach_timespec_t timeout = {
      0, static_cast<int>(std::chrono::nanoseconds(kSemaphoreTimeout).count())};
  for (;;) {
    // With the offset at 1216 the room is 4096 - (stored + 1216) = 2880 - stored. At 2400 stored
    // it is 480 and the thread waits; at 1920 it is 960, and one more block just reaches the
    // ceiling.
    while (ring->element_count - (getRingBufferReadAvailable(ring) + fill_offset_.load()) <
           kSamplesPerBlock) {
      const kern_return_t result = semaphore_timedwait(semaphore_, timeout);
      if (result == KERN_SUCCESS)
        continue;
      if (result == KERN_OPERATION_TIMED_OUT) {
        if (!renderer_alive_.load()) {
          LOG(LS_INFO) << "No renderer device";
          return;
        }
        continue;
      }
      LOG(LS_ERROR) << "semaphore_timedwait failed: " << result;
      std::this_thread::sleep_for(kWaitErrorBackoff);
    }

    // The callback's result is capped at the 1920 bytes of the block and the rest is zeroed, so
    // the ring always gets a full block: a result of 960 gives 480 samples of sound and 480 of
    // silence, a result of 0 only silence.
    const size_t written = std::min(
        need_more_data_cb_(reinterpret_cast<uint8_t*>(block), sizeof(block)), sizeof(block));
    std::memset(reinterpret_cast<uint8_t*>(block) + written, 0, sizeof(block) - written);
    writeRingBuffer(ring, block, kSamplesPerBlock);
  }
}

// static
OSStatus AudioOutputMac::deviceIOProc(AudioObjectID /*device*/,
                                      const AudioTimeStamp* /*now*/,
                                      const AudioBufferList* /*input_data*/,
                                      const AudioTimeStamp* /*input_time*/,
                                      AudioBufferList* output_data,
                                      const AudioTimeStamp* /*output_time*/,
                                      void* client_data) {
  return static_cast<AudioOutputMac*>(client_data)->implDeviceIOProc(output_data);
}

// static
OSStatus AudioOutputMac::outConverterProc(AudioConverterRef /*converter*/,
                                          UInt32* number_packets,
                                          AudioBufferList* data,
                                          AudioStreamPacketDescription** /*packet_descriptions*/,
                                          void* user_data) {
  return static_cast<AudioOutputMac*>(user_data)->implOutConverterProc(number_packets, data);
}

// static
OSStatus AudioOutputMac::objectListenerProc(AudioObjectID object,
                                            UInt32 number_addresses,
                                            const AudioObjectPropertyAddress* addresses,
                                            void* client_data) {
  return static_cast<AudioOutputMac*>(client_data)
      ->implObjectListenerProc(object, number_addresses, addresses);
}

// Runs on the device's I/O thread once per cycle: it answers a stop request, adopts a newly
// published converter, or fills the device's buffer. It returns noErr even when it has nothing to
// play.
OSStatus AudioOutputMac::implDeviceIOProc(AudioBufferList* output_data) {
  if (stop_requested_.load()) {
    // Never wait here: stop() holds the lock while it stops the device from outside, which waits
    // for this call to return. The next cycle tries again.
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock())
      return noErr;
    // Looked at again under the lock, since stop() may have timed out, stopped the device itself
    // and cleared the request in the meantime.
    if (stop_requested_.load()) {
      AudioDeviceStop(device_.load(), io_proc_id_);
      AudioDeviceDestroyIOProcID(device_.load(), io_proc_id_);
      stop_requested_.store(false);
      stop_event_.signal();
    }
    return noErr;
  }

  if (!playing_.load())
    return noErr;

  if (Converter* next = pending_converter_.exchange(nullptr)) {
    if (Converter* old = active_converter_) {
      // The replaced converter is pushed onto the retired list for another thread to free, which
      // keeps the disposal off the I/O thread.
      old->next_retired = retired_converters_.load();
      // A failed exchange writes the current head into old->next_retired, so the loop needs no
      // body to try again.
      while (!retired_converters_.compare_exchange_weak(old->next_retired, old)) {
      }
    }
    active_converter_ = next;
  }
  const Converter* converter = active_converter_;
  if (!converter || !output_data || output_data->mNumberBuffers == 0 ||
      converter->device_format.mBytesPerFrame == 0) {
    return noErr;
  }

  // A buffer of 4096 bytes at 8 bytes a frame asks for 512 frames. The converter calls
  // implOutConverterProc() as often as it needs source data for them.
  UInt32 frames = output_data->mBuffers[0].mDataByteSize / converter->device_format.mBytesPerFrame;
  if (AudioConverterFillComplexBuffer(converter->converter, &AudioOutputMac::outConverterProc, this,
                                      &frames, output_data, nullptr) != noErr) {
    LOG(LS_ERROR) << "AudioConverterFillComplexBuffer failed";
  }
  return noErr;
}

OSStatus AudioOutputMac::implOutConverterProc(UInt32* number_packets, AudioBufferList* data) {
  // Giving fewer packets than asked is allowed: the converter reads the count written back and
  // calls again if it needs more.
  const UInt32 count = std::min(*number_packets, kMaxConverterPackets);
  *number_packets = count;

  data->mNumberBuffers = 1;
  data->mBuffers[0].mNumberChannels = 2;
  data->mBuffers[0].mDataByteSize = count * 4;
  // The converter reads this memory after the call has returned, so it must be a member and not a
  // local buffer.
  data->mBuffers[0].mData = render_buffer_;

  // Cleared first, so that samples the ring cannot supply play as silence and not as leftovers of
  // the previous call.
  std::memset(render_buffer_, 0, sizeof(render_buffer_));
  readRingBuffer(ring_buffer_.get(), render_buffer_, static_cast<int32_t>(2 * count));

  // Room has just been made in the ring, so the render thread is woken to check whether a block
  // fits.
  const kern_return_t result = semaphore_signal_all(semaphore_);
  if (result != KERN_SUCCESS) {
    LOG(LS_ERROR) << "semaphore_signal_all failed: " << result;
    // A non-zero result makes AudioConverterFillComplexBuffer() fail as well.
    return 1;
  }
  return noErr;
}

OSStatus AudioOutputMac::implObjectListenerProc(AudioObjectID object,
                                                UInt32 number_addresses,
                                                const AudioObjectPropertyAddress* addresses) {
  // One notification may carry several addresses; those with other selectors are ignored.
  for (UInt32 i = 0; i < number_addresses; ++i) {
    if (addresses[i].mSelector == kAudioDevicePropertyStreamFormat)
      handleStreamFormatChange(object, addresses[i]);
    else if (addresses[i].mSelector == kAudioHardwarePropertyDevices)
      handleDeviceChange();
  }
  return noErr;
}

void AudioOutputMac::handleStreamFormatChange(AudioObjectID object,
                                              const AudioObjectPropertyAddress& address) {
  if (object != device_.load())
    return;

  std::lock_guard format_lock(format_lock_);
  AudioStreamBasicDescription format = {};
  UInt32 size = sizeof(format);
  if (AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &format) != noErr) {
    LOG(LS_ERROR) << "AudioObjectGetPropertyData failed";
    return;
  }
  // A refused format leaves the current one in use.
  if (format.mFormatID != kAudioFormatLinearPCM || format.mBytesPerFrame == 0) {
    LOG(LS_ERROR) << "Unacceptable input stream format";
    return;
  }
  if (format.mChannelsPerFrame > kMaxChannels) {
    LOG(LS_ERROR) << "Too many channels on device (mChannelsPerFrame = " << format.mChannelsPerFrame
                  << ")";
    return;
  }
  if (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) {
    LOG(LS_ERROR) << "Non-interleaved audio data is not supported."
                  << "AudioHardware streams should not have this format.";
    return;
  }
  device_format_ = format;
  // The I/O proc goes on with its current converter until it picks up the new one, so playback
  // need not stop for the change.
  setDesiredFormat();
}

void AudioOutputMac::handleDeviceChange() {
  UInt32 alive = 1;
  UInt32 size = sizeof(alive);
  const OSStatus status =
      AudioObjectGetPropertyData(device_.load(), &kDeviceIsAliveAddress, 0, nullptr, &size, &alive);
  // An error saying the device is bad counts as removal too. Any other error is logged and the
  // device is still taken to be alive.
  if (status == kAudioHardwareBadDeviceError || (status == noErr && alive == 0)) {
    LOG(LS_WARNING) << "Render device is not alive (probably removed)";
    // Lets the render thread end at its next timeout and makes stop() skip the wait for an I/O
    // proc that may not run again.
    renderer_alive_.store(false);
    return;
  }
  if (status != noErr)
    LOG(LS_ERROR) << "AudioDeviceGetPropertyData failed";
}

}  // namespace base
