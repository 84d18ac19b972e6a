/*
 * Runs AudioOutputMac against the process-wide AudioDeviceModel and judges it by the samples the
 * device captured, the buffer sizes it was given, the listeners left registered and the log texts.
 * Sound flows from the test's callback through the output's render thread and ring to the device's
 * I/O proc, which runs when a test calls step() or, on a device with clock pacing, by itself.
 * Stopping is a hand-over to the I/O proc, so a test with a live stepped device has to keep cycles
 * going while it stops or destroys the output. Failures are planted with failCall() before the
 * step that should meet them.
 */
#include "base/audio/audio_output_mac.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "base/audio/audio_test_util.h"
#include "base/audio/platform/audio_device_model.h"
#include "base/audio/platform/mach_semaphore.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using Call = AudioDeviceModel::Call;

// A continuous 1 kHz stereo tone; only the render thread calls it.
class ToneSource {
 public:
  // The returned callback keeps a pointer to this source, so the source has to outlive each output
  // that was given it.
  AudioOutput::NeedMoreDataCB callback() {
    return [this](uint8_t* data, size_t size) {
      // Four bytes make one frame: two channels of 16 bits. A request of 1920 bytes is therefore
      // 480 frames, or 10 ms at 48 kHz.
      const size_t frames = size / 4;
      const std::vector<int16_t> samples = stereoSine(1000.0, frames, next_frame_);
      // Moves the start of the next block on by what was just made, so the sine joins without a
      // jump in phase; a jump would disturb the frequency that tests measure across blocks.
      next_frame_ += frames;
      std::memcpy(data, samples.data(), frames * 4);
      return frames * 4;
    };
  }

 private:
  // Has no lock, which holds only while one render thread at a time uses the source. It is not
  // reset between outputs, so in tests that loop over cases the tone goes on from where the last
  // output left it.
  size_t next_frame_ = 0;
};

// Tests share one device model, so the fixture gives each a fresh one. The outputs that tests
// create are locals and are gone before TearDown() runs, while |tone_| is a member and lives
// longer than they do.
class AudioOutputMacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model().reset();
    // Ordinary scheduling keeps the tests independent of the rights the process has; the one test
    // about priority turns it back on for itself.
    AudioOutputMac::setRealTimePriorityForTesting(false);
  }
  void TearDown() override {
    model().restoreDefault();
    AudioOutputMac::setRealTimePriorityForTesting(true);
  }

  static AudioDeviceModel& model() { return AudioDeviceModel::instance(); }

  // The default range is wide enough to leave a 20 ms buffer unclamped: 48 kHz stereo float needs
  // 7680, well between 64 and 262144.
  static AudioDeviceID addDevice(AudioStreamBasicDescription format,
                                 AudioValueRange range = {64.0, 262144.0}) {
    AudioDeviceModel::DeviceSpec spec;
    spec.format = format;
    spec.buffer_size_range = range;
    return model().addDevice(spec);
  }

  // A started output on a new 48 kHz stereo float device, its ring already full.
  std::unique_ptr<AudioOutputMac> startedOutput(
      AudioDeviceID* device,
      AudioStreamBasicDescription format = AudioDeviceModel::pcmFormat(48000, 2, true)) {
    *device = addDevice(format);
    // The device has to exist before this, because the constructor already looks up the default
    // device and sets its buffer size.
    auto output = std::make_unique<AudioOutputMac>(tone_.callback());
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(output->start());
    // The render thread waits on the semaphore once the ring has no room for more. Stepping before
    // that could catch a ring that is still partly empty and capture silence.
    EXPECT_TRUE(waitForSemaphoreWaiterForTesting(10s));
    return output;
  }

  ToneSource tone_;
};

// Each case breaks one stage of set-up, from finding the device to starting it, and expects
// start() to return false, each listed text to be logged once and no listener to stay registered.
TEST_F(AudioOutputMacTest, SetUpFailuresLeaveItUnstartable) {
  AudioStreamBasicDescription non_interleaved = AudioDeviceModel::pcmFormat(48000, 2, true);
  non_interleaved.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
  AudioStreamBasicDescription not_pcm = AudioDeviceModel::pcmFormat(48000, 2, true);
  not_pcm.mFormatID = 77;
  AudioStreamBasicDescription no_bytes = AudioDeviceModel::pcmFormat(48000, 2, true);
  no_bytes.mBytesPerFrame = 0;
  const AudioStreamBasicDescription too_many = AudioDeviceModel::pcmFormat(48000, 65, true);
  const auto addPlainDevice = [] { addDevice(AudioDeviceModel::pcmFormat(48000, 2, true)); };

  // |prepare| sets up the model before the output exists; |texts| holds one entry for the failing
  // call and, where the caller reports the failure too, a second one.
  const struct {
    std::function<void()> prepare;
    std::vector<const char*> texts;
  } cases[] = {
      {[] {}, {"No default device exists"}},
      {[&] { addDevice(non_interleaved); },
       {"Non-interleaved audio data is not supported.AudioHardware streams should not have "
        "this format."}},
      {[&] { addDevice(not_pcm); }, {"Unacceptable output stream format"}},
      {[&] { addDevice(no_bytes); }, {"Unacceptable output stream format"}},
      {[&] { addDevice(too_many); },
       {"Too many channels on output device (mChannelsPerFrame = 65)"}},
      {[&] {
         addPlainDevice();
         // The property selector limits the failure to this one read, so that other property reads
         // still succeed and the case reaches the stage it is meant for.
         model().failCall(Call::kGetPropertyData, kAudioHardwareUnspecifiedError, 1,
                          kAudioHardwarePropertyDefaultOutputDevice);
       },
       {"AudioObjectGetPropertyData failed"}},
      {[&] {
         addPlainDevice();
         model().failCall(Call::kGetPropertyData, kAudioHardwareUnspecifiedError, 1,
                          kAudioDevicePropertyStreamFormat);
       },
       {"AudioObjectGetPropertyData failed"}},
      {[&] {
         addPlainDevice();
         model().failCall(Call::kSetPropertyData, kAudioHardwareUnspecifiedError, 1,
                          kAudioHardwarePropertyRunLoop);
       },
       {"Error in AudioObjectSetPropertyData"}},
      {[&] {
         addPlainDevice();
         model().failCall(Call::kConverterNew, kAudioConverterErr_FormatNotSupported);
       },
       {"AudioConverterNew failed", "setDesiredFormat failed"}},
      {[&] {
         addPlainDevice();
         model().failCall(Call::kGetPropertyData, kAudioHardwareUnspecifiedError, 1,
                          kAudioDevicePropertyBufferSizeRange);
       },
       {"AudioObjectGetPropertyData failed", "setDesiredFormat failed"}},
      {[&] {
         addPlainDevice();
         model().failCall(Call::kSetPropertyData, kAudioHardwareUnspecifiedError, 1,
                          kAudioDevicePropertyBufferSize);
       },
       {"AudioObjectSetPropertyData failed", "setDesiredFormat failed"}},
      {[&] {
         addPlainDevice();
         model().failCall(Call::kAddPropertyListener, kAudioHardwareUnspecifiedError, 1,
                          kAudioDevicePropertyStreamFormat);
       },
       {"AudioObjectAddPropertyListener failed"}},
      {[&] {
         addPlainDevice();
         model().failCall(Call::kCreateIOProcID, kAudioHardwareUnspecifiedError);
       },
       {"AudioDeviceCreateIOProcID failed"}},
      {[&] {
         addPlainDevice();
         model().failCall(Call::kDeviceStart, kAudioHardwareUnspecifiedError);
       },
       {"AudioDeviceStart failed"}},
      {[&] {
         addPlainDevice();
         // KERN_RESOURCE_SHORTAGE has the value 6, which is the number in the expected text.
         model().failCall(Call::kSemaphoreCreate, KERN_RESOURCE_SHORTAGE);
       },
       {"semaphore_create failed: 6"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    model().reset();
    cases[i].prepare();
    AudioLogRecorder log;
    {
      // The inner scope destroys the output before the checks below, so they also cover what the
      // destructor logs and whether it removes its listeners.
      AudioOutputMac output(tone_.callback());
      EXPECT_FALSE(output.start());
    }
    for (const char* text : cases[i].texts)
      EXPECT_EQ(log.count(text), 1u) << text;
    EXPECT_EQ(model().listenerCount(), 0u);
  }
}

// The size is in bytes: 20 ms of frames times the bytes per frame, so 48000 / 50 = 960 frames of 8
// bytes give 7680, and 882 frames of 4 bytes give 7056. A range of 10000 and up raises 7680 to
// 10000, and one that ends at 4096 lowers it to 4096.
TEST_F(AudioOutputMacTest, BufferSizeIsTwentyMillisecondsWithinTheDeviceRange) {
  AudioStreamBasicDescription odd_packets = AudioDeviceModel::pcmFormat(48000, 2, true);
  // The byte size is rounded up to a multiple of this value: 7680 / 7 is a little over 1097, so
  // 1098 * 7 = 7686 is expected.
  odd_packets.mFramesPerPacket = 7;
  const struct {
    AudioStreamBasicDescription format;
    AudioValueRange range;
    UInt32 size;
  } cases[] = {
      {AudioDeviceModel::pcmFormat(48000, 2, true), {64, 262144}, 7680},
      {AudioDeviceModel::pcmFormat(44100, 2, false), {64, 262144}, 7056},
      {AudioDeviceModel::pcmFormat(48000, 6, true), {64, 262144}, 23040},
      {AudioDeviceModel::pcmFormat(48000, 2, true), {10000, 262144}, 10000},
      {AudioDeviceModel::pcmFormat(48000, 2, true), {64, 4096}, 4096},
      {odd_packets, {64, 262144}, 7686},
  };
  for (const auto& c : cases) {
    model().reset();
    const AudioDeviceID device = addDevice(c.format, c.range);
    // No start() is needed, as construction alone sets the buffer size.
    AudioOutputMac output(tone_.callback());
    EXPECT_EQ(model().bufferSize(device), c.size)
        << c.format.mSampleRate << " " << c.format.mChannelsPerFrame;
  }
}

TEST_F(AudioOutputMacTest, PlaysAndStopsThroughTheIOProcHandOver) {
  AudioLogRecorder log;
  AudioDeviceID device;
  std::unique_ptr<AudioOutputMac> output = startedOutput(&device);
  ASSERT_TRUE(model().step(device));
  // Lets the render thread refill the ring after the first cycle, so that the stop begins from a
  // settled state.
  ASSERT_TRUE(waitForSemaphoreWaiterForTesting(10s));

  // The I/O proc itself stops the device on one of its next cycles.
  ASSERT_TRUE(runWhileStepping(device, [&] { output->stop(); }));
  EXPECT_FALSE(model().step(device));
  // A stopped output refuses to start again; a new one has to be made.
  EXPECT_FALSE(output->start());
  output.reset();

  for (const char* text : {"Audio device initialized", "Playout initialized",
                           "Audio thread started", "Audio playout started", "Playout stopped"}) {
    EXPECT_EQ(log.count(text), 1u) << text;
  }
  EXPECT_EQ(log.count("Timed out stopping"), 0u);
  EXPECT_EQ(log.count("No renderer device"), 1u);
  EXPECT_EQ(model().listenerCount(), 0u);
  // The cycle before the stop; those during it are silent.
  std::vector<float> samples = model().capturedSamples(device);
  // One cycle is 960 frames of two channels. The number of cycles that ran during the stop depends
  // on timing, hence a lower bound and the cut to the first cycle.
  ASSERT_GE(samples.size(), 2u * 960u);
  samples.resize(2 * 960);
  // 20 ms of a 1 kHz tone is 20 periods, so one period more or less shifts the result by 50 Hz,
  // which the tolerance of 60 still admits.
  EXPECT_NEAR(measuredFrequency(samples, 2, 48000), 1000.0, 60.0);
}

// 1440 frames are 30 ms at 48 kHz, the most the ring holds. A larger request has to be answered in
// parts, and the converter then asks again for the rest.
TEST_F(AudioOutputMacTest, ConverterGetsAtMost1440PacketsPerRequest) {
  AudioDeviceID device;
  auto output = startedOutput(&device, AudioDeviceModel::pcmFormat(48000, 2, false));
  // Asks for more frames than the ring can hold, which the device's usual 20 ms cycle of 960 would
  // not do.
  ASSERT_TRUE(model().step(device, 2000));
  const auto requests = model().converterInputRequests();
  ASSERT_GE(requests.size(), 2u);
  // The pairs are packets asked for and packets given. Of 2000, 1440 are given first, which leaves
  // 2000 - 1440 = 560 for the second request.
  EXPECT_EQ(requests[0], (std::pair<UInt32, UInt32>(2000, 1440)));
  EXPECT_EQ(requests[1], (std::pair<UInt32, UInt32>(560, 560)));
  EXPECT_TRUE(runWhileStepping(device, [&] { output.reset(); }));
}

// The device has the same rate and sample size as the source, so samples arrive unchanged and can
// be compared exactly.
TEST_F(AudioOutputMacTest, ShortBlockIsFilledWithSilence) {
  const AudioDeviceID device = addDevice(AudioDeviceModel::pcmFormat(48000, 2, false));
  // Declared before the output because the callback refers to it, also while the output is being
  // destroyed. After the first block the callback reports 0 bytes, which plays as silence.
  int calls = 0;
  AudioOutputMac output([&](uint8_t* data, size_t size) -> size_t {
    if (calls++ > 0)
      return 0;
    EXPECT_EQ(size, 1920u);
    std::memset(data, 0x11, size);  // Beyond the 500 bytes reported: must not be played.
    const std::vector<int16_t> sound(250, 1234);
    std::memcpy(data, sound.data(), 500);
    return 500;
  });
  ASSERT_TRUE(output.start());
  ASSERT_TRUE(waitForSemaphoreWaiterForTesting(10s));
  // 480 frames are exactly the first block of 1920 bytes, so the capture holds nothing from later
  // calls.
  ASSERT_TRUE(model().step(device, 480));
  const std::vector<float> samples = model().capturedSamples(device);
  ASSERT_EQ(samples.size(), 960u);
  // 500 bytes are 250 samples of 16 bits, or 125 stereo frames. The other 710 of the 960 samples
  // must be zero, though the callback left 0x11 bytes in their place.
  for (size_t i = 0; i < 250; ++i)
    ASSERT_EQ(samples[i], 1234 / 32768.0f) << i;
  for (size_t i = 250; i < 960; ++i)
    ASSERT_EQ(samples[i], 0.0f) << i;
  EXPECT_TRUE(runWhileStepping(device, [&] { output.stop(); }));
}

// A removal is recognised in two ways: the device reports that it is not alive, or the query
// itself fails with kAudioHardwareBadDeviceError. Both have to end playback.
TEST_F(AudioOutputMacTest, RemovedDeviceEndsTheRenderThreadAndStopsAtOnce) {
  const struct { bool bad_device_error; } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad_device_error);
    model().reset();
    AudioLogRecorder log;
    AudioDeviceID device;
    auto output = startedOutput(&device);
    ASSERT_TRUE(model().step(device));
    if (c.bad_device_error) {
      // Planted before the removal, since the listener makes this query as soon as it is notified.
      model().failCall(Call::kGetPropertyData, kAudioHardwareBadDeviceError, 1,
                       kAudioDevicePropertyDeviceIsAlive);
    }
    model().removeDevice(device, true);
    EXPECT_TRUE(log.waitFor("Render device is not alive (probably removed)"));
    EXPECT_TRUE(log.waitFor("No renderer device"));
    EXPECT_FALSE(model().step(device));
    // Called without stepping: the removal has already ended playback, so there is no I/O cycle to
    // wait for and no time-out may be logged.
    output->stop();
    EXPECT_EQ(log.count("Playout uninitialized (output device)"), 1u);
    EXPECT_EQ(log.count("Timed out stopping"), 0u);
  }
}

// A change in the device list notifies the output even when another device went away. It then has
// to ask whether its own device is alive, and an error other than the bad-device one does not
// count as a removal.
TEST_F(AudioOutputMacTest, OtherDeviceChangesLeavePlaybackRunning) {
  const struct {
    bool fail_alive_read;
    const char* text;
  } cases[] = {{false, nullptr}, {true, "AudioDeviceGetPropertyData failed"}};
  for (const auto& c : cases) {
    model().reset();
    AudioLogRecorder log;
    const AudioDeviceID other = model().addDevice(AudioDeviceModel::DeviceSpec(), false);
    AudioDeviceID device;
    auto output = startedOutput(&device);
    if (c.fail_alive_read) {
      model().failCall(Call::kGetPropertyData, kAudioHardwareUnspecifiedError, 1,
                       kAudioDevicePropertyDeviceIsAlive);
    }
    model().removeDevice(other, true);
    // The checks that follow expect the absence of a message, which means nothing until the
    // listener has finished.
    ASSERT_TRUE(model().waitForNotifications());
    if (c.text) {
      EXPECT_EQ(log.count(c.text), 1u);
    }
    EXPECT_EQ(log.count("Render device is not alive"), 0u);
    EXPECT_TRUE(model().step(device));
    EXPECT_TRUE(runWhileStepping(device, [&] { output.reset(); }));
    EXPECT_EQ(log.count("Playout stopped"), 1u);
  }
}

// The first cycle fails and the second has to play normally. When signalling the render thread
// fails, the error also passes through the converter, so that case logs two messages.
TEST_F(AudioOutputMacTest, FailuresInTheIOProcAreLoggedAndPlaybackGoesOn) {
  const struct {
    Call call;
    int32_t status;
    std::vector<const char*> texts;
  } cases[] = {
      {Call::kSemaphoreSignalAll,
       KERN_INVALID_ARGUMENT,
       {"semaphore_signal_all failed: 4", "AudioConverterFillComplexBuffer failed"}},
      {Call::kConverterFillComplexBuffer,
       kAudioHardwareUnspecifiedError,
       {"AudioConverterFillComplexBuffer failed"}},
  };
  for (const auto& c : cases) {
    model().reset();
    AudioLogRecorder log;
    AudioDeviceID device;
    auto output = startedOutput(&device);
    // Set after the output has started and its ring is full, so the failure falls on the first
    // stepped cycle.
    model().failCall(c.call, c.status);
    ASSERT_TRUE(model().step(device));
    for (const char* text : c.texts)
      EXPECT_EQ(log.count(text), 1u) << text;
    ASSERT_TRUE(model().step(device));
    const std::vector<float> samples = model().capturedSamples(device);
    // Two cycles of 960 stereo frames: the failed cycle still produces a full buffer. The peak is
    // looked for after the first 2 * 960 samples, in the second cycle alone, where the tone
    // reaches 0.5.
    ASSERT_EQ(samples.size(), 4u * 960u);
    EXPECT_NEAR(*std::max_element(samples.begin() + 2 * 960, samples.end()), 0.5f, 0.01f);
    EXPECT_TRUE(runWhileStepping(device, [&] { output.reset(); }));
  }
}

// The device vanishes without a notification, so the output still believes it is playing and
// stop() waits for a cycle that cannot come. After 2 s it gives up, tears playback down itself and
// still returns true.
TEST_F(AudioOutputMacTest, SilentRemovalMakesStopWaitItsTimeOut) {
  AudioLogRecorder log;
  AudioDeviceID device;
  auto output = startedOutput(&device);
  ASSERT_TRUE(model().step(device));
  model().removeDevice(device, false);

  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(output->stop());
  // Slightly under the 2 s time-out, to allow for the granularity of the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 1990ms);
  EXPECT_EQ(log.count("Timed out stopping the render IOProc.We may have failed to detect a "
                      "device removal."),
            1u);
  EXPECT_EQ(log.count("Playout stopped"), 1u);
  EXPECT_EQ(log.count("No renderer device"), 1u);
  EXPECT_FALSE(output->start());
}

TEST_F(AudioOutputMacTest, IOProcDuringATimedOutStopDoesNotDeadlock) {
  AudioLogRecorder log;
  AudioDeviceID device;
  auto output = startedOutput(&device);
  // No cycle runs for the stop's 2 s, then one runs while stop() stops the device itself.
  auto stopped = std::async(std::launch::async, [&] { return output->stop(); });
  ASSERT_TRUE(log.waitFor("Timed out stopping the render IOProc."));
  // The result is ignored because stop() may or may not have stopped the device by now; either
  // order is valid, as long as both threads get through.
  model().step(device);
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(stopped.get());
  EXPECT_EQ(log.count("Playout stopped"), 1u);
}

TEST_F(AudioOutputMacTest, FormatChangeHandsANewConverterToTheIOProc) {
  AudioDeviceID device;
  auto output = startedOutput(&device);
  ASSERT_TRUE(model().step(device));
  // With the ring full again, the cycle after the change has enough tone to convert and no silence
  // to spoil the measurement.
  ASSERT_TRUE(waitForSemaphoreWaiterForTesting(10s));

  model().changeStreamFormat(device, AudioDeviceModel::pcmFormat(44100, 1, true));
  ASSERT_TRUE(model().waitForNotifications());
  // 44100 / 50 = 882 frames of one 4-byte float give 3528, so the buffer size follows the new
  // format.
  EXPECT_EQ(model().bufferSize(device), 3528u);
  ASSERT_TRUE(model().step(device));

  // 960 stereo frames at 48 kHz, then 882 mono frames at 44.1 kHz: 20 ms each.
  const std::vector<float> samples = model().capturedSamples(device);
  // 7680 / 4 = 1920 samples come from the stereo cycle and 3528 / 4 = 882 from the mono one. The
  // last 882 are therefore wholly the new converter's output.
  ASSERT_EQ(samples.size(), (7680u + 3528u) / 4u);
  const std::vector<float> mono(samples.end() - 882, samples.end());
  EXPECT_NEAR(measuredFrequency(mono, 1, 44100), 1000.0, 60.0);
  EXPECT_NEAR(*std::max_element(mono.begin(), mono.end()), 0.5f, 0.02f);
  EXPECT_TRUE(runWhileStepping(device, [&] { output.reset(); }));
}

TEST_F(AudioOutputMacTest, FormatChangesDuringClockPacedPlaybackAreSafe) {
  AudioLogRecorder log;
  AudioDeviceModel::DeviceSpec spec;
  spec.pacing = AudioDeviceModel::Pacing::kClock;
  const AudioDeviceID device = model().addDevice(spec);
  auto output = std::make_unique<AudioOutputMac>(tone_.callback());
  ASSERT_TRUE(output->start());
  // Converters change hands while the I/O thread converts; the sanitizers watch the hand-over.
  const AudioStreamBasicDescription formats[] = {
      AudioDeviceModel::pcmFormat(44100, 2, false),
      AudioDeviceModel::pcmFormat(96000, 6, true),
      AudioDeviceModel::pcmFormat(48000, 1, true),
  };
  for (int i = 0; i < 30; ++i) {
    model().changeStreamFormat(device, formats[i % 3]);
    // Waits after every second change only. The changes in between follow at once, so a new
    // converter can be published before the I/O proc has picked up the previous one.
    if (i % 2) {
      ASSERT_TRUE(model().waitForNotifications());
    }
  }
  ASSERT_TRUE(model().waitForNotifications());
  EXPECT_TRUE(model().waitForCapture(device, 48000 / 10));
  // No stepping is needed here, because the device's clock keeps the cycles coming that the stop
  // waits for.
  output.reset();
  EXPECT_EQ(log.count("AudioConverterFillComplexBuffer failed"), 0u);
  EXPECT_EQ(log.count("Playout stopped"), 1u);
}

// An unusable format is logged and otherwise ignored. Had the new rate been taken over for the
// stereo float cases, the buffer would be 882 * 8 = 7056 bytes instead of the 7680 it keeps.
TEST_F(AudioOutputMacTest, RefusedFormatChangeKeepsTheOldFormat) {
  AudioStreamBasicDescription non_interleaved = AudioDeviceModel::pcmFormat(44100, 2, true);
  non_interleaved.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
  AudioStreamBasicDescription not_pcm = AudioDeviceModel::pcmFormat(44100, 2, true);
  not_pcm.mFormatID = 77;
  AudioStreamBasicDescription no_bytes = AudioDeviceModel::pcmFormat(44100, 2, true);
  no_bytes.mBytesPerFrame = 0;
  const struct {
    AudioStreamBasicDescription format;
    const char* text;
  } cases[] = {
      {non_interleaved,
       "Non-interleaved audio data is not supported.AudioHardware streams should not have this "
       "format."},
      {not_pcm, "Unacceptable input stream format"},
      {no_bytes, "Unacceptable input stream format"},
      {AudioDeviceModel::pcmFormat(44100, 65, true),
       "Too many channels on device (mChannelsPerFrame = 65)"},
  };
  for (const auto& c : cases) {
    model().reset();
    AudioLogRecorder log;
    AudioDeviceID device;
    auto output = startedOutput(&device);
    const size_t converters = model().converterInputRequests().size();
    model().changeStreamFormat(device, c.format);
    ASSERT_TRUE(model().waitForNotifications());
    EXPECT_EQ(log.count(c.text), 1u) << c.text;
    EXPECT_EQ(model().bufferSize(device), 7680u) << c.text;
    EXPECT_EQ(model().converterInputRequests().size(), converters);
    EXPECT_TRUE(runWhileStepping(device, [&] { output.reset(); }));
  }
}

TEST_F(AudioOutputMacTest, FailedSetUpLeavesNoListenerBehind) {
  const AudioDeviceID device = addDevice(AudioDeviceModel::pcmFormat(48000, 2, true));
  model().failCall(Call::kCreateIOProcID, kAudioHardwareUnspecifiedError);
  // A failing semaphore_destroy() is only logged, with KERN_INVALID_ARGUMENT shown as 4, and must
  // not keep the destructor from finishing its clean-up.
  model().failCall(Call::kSemaphoreDestroy, KERN_INVALID_ARGUMENT);
  AudioLogRecorder log;
  { AudioOutputMac output(tone_.callback()); }
  EXPECT_EQ(log.count("semaphore_destroy() error: 4"), 1u);
  EXPECT_EQ(model().listenerCount(), 0u);
  // Would reach a destroyed output if its listener were still registered.
  model().changeStreamFormat(device, AudioDeviceModel::pcmFormat(44100, 2, true));
  model().removeDevice(device, true);
  EXPECT_TRUE(model().waitForNotifications());
}

// An error that returns at once would turn the render loop into a busy loop, so the thread has to
// pause after each one. Three pauses in no less than 110 ms make about 37 ms each.
TEST_F(AudioOutputMacTest, LastingWaitErrorBacksOff) {
  AudioLogRecorder log;
  AudioDeviceModel::DeviceSpec spec;
  spec.pacing = AudioDeviceModel::Pacing::kClock;
  model().addDevice(spec);
  // A count of -1 makes each wait fail until clearFailures() is called.
  model().failCall(Call::kSemaphoreTimedWait, KERN_INVALID_ARGUMENT, -1);
  AudioOutputMac output(tone_.callback());
  // Timed from before the first error, so that a late look at the log cannot shorten it: the
  // fourth error follows three back-offs. A spinning thread would log thousands in that time.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(output.start());
  ASSERT_TRUE(log.waitFor("semaphore_timedwait failed: 4", 4));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 110ms);
  // Ends the failures before the output is destroyed, so that the shutdown runs with working
  // waits.
  model().clearFailures();
}

TEST_F(AudioOutputMacTest, RenderThreadAsksForRealTimePriority) {
  AudioOutputMac::setRealTimePriorityForTesting(true);
  AudioLogRecorder log;
  AudioDeviceModel::DeviceSpec spec;
  spec.pacing = AudioDeviceModel::Pacing::kClock;
  model().addDevice(spec);
  // Carries the values from the render thread to the test. A promise can be set only once and
  // throws on a second attempt, hence |first|, which only the callback touches.
  std::promise<std::pair<int, int>> scheduling;
  bool first = true;
  AudioOutputMac output([&](uint8_t*, size_t) -> size_t {
    if (first) {
      first = false;
      int policy = 0;
      sched_param param = {};
      // Has to run inside the callback, since pthread_self() there is the render thread whose
      // scheduling is in question.
      pthread_getschedparam(pthread_self(), &policy, &param);
      scheduling.set_value({policy, param.sched_priority});
    }
    return 0;
  });
  ASSERT_TRUE(output.start());
  auto result = scheduling.get_future();
  // A bounded wait makes the test fail instead of hanging in get() if the callback is not called.
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  const auto [policy, priority] = result.get();
  // The system may refuse real-time scheduling to an unprivileged process. The output then logs
  // the refusal and plays on at its old policy, so the test accepts either outcome but requires
  // log and policy to agree.
  if (log.count("pthread_setschedparam failed") == 0) {
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(priority, sched_get_priority_max(SCHED_FIFO) - 1);
  } else {
    EXPECT_NE(policy, SCHED_FIFO);
  }
}

}  // namespace
}  // namespace base
