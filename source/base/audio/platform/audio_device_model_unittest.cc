/*
 * Tests the in-memory audio device model through the property, listener and I/O proc calls of the
 * hardware layer. Each test adds its own device to the shared model, then drives it by changing a
 * format, stepping the device or arming a failure. The tests check that removing a listener waits
 * for its running call, that an I/O proc can stop and destroy itself from inside, and that
 * injected failures hit only the chosen call and property.
 */
#include "base/audio/platform/audio_device_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

class AudioDeviceModelTest : public ::testing::Test {
 protected:
  // The model is one instance for the whole process, so devices, listeners or armed failures left
  // by one test would otherwise show up in the next.
  void SetUp() override { AudioDeviceModel::instance().reset(); }
  void TearDown() override { AudioDeviceModel::instance().restoreDefault(); }
};

// State shared by the test and the thread that runs the listener: |entered| reports that the call
// has begun, |release| holds it there, and |finished| turns true only just before it returns.
struct BlockingListener {
  std::promise<void> entered;
  std::shared_future<void> release;
  std::atomic<bool> finished{false};

  static OSStatus proc(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* data) {
    auto* self = static_cast<BlockingListener*>(data);
    // A promise can be set only once and throws on a second attempt, so each BlockingListener
    // serves a single call.
    self->entered.set_value();
    // If the listener ran on the test's own thread, nothing could set |release|; the time limit
    // then ends the call after 10 seconds instead of hanging.
    self->release.wait_for(10s);
    self->finished = true;
    return noErr;
  }
};

TEST_F(AudioDeviceModelTest, RemovingAListenerWaitsForItsRunningCall) {
  AudioDeviceModel& model = AudioDeviceModel::instance();
  const AudioDeviceID device = model.addDevice(AudioDeviceModel::DeviceSpec());
  const AudioObjectPropertyAddress address = {kAudioDevicePropertyStreamFormat,
                                              kAudioDevicePropertyScopeOutput,
                                              kAudioObjectPropertyElementMaster};
  std::promise<void> release;
  BlockingListener listener;
  listener.release = release.get_future().share();
  ASSERT_EQ(AudioObjectAddPropertyListener(device, &address, &BlockingListener::proc, &listener),
            noErr);

  model.changeStreamFormat(device, AudioDeviceModel::pcmFormat(44100, 2, true));
  // From here on the listener is inside its call and held there, so the removal below meets a
  // running call.
  ASSERT_EQ(listener.entered.get_future().wait_for(10s), std::future_status::ready);
  std::atomic<bool> removing{false};
  // The future from std::async blocks in its destructor, and it is declared after the locals that
  // the lambda captures, so these outlive the other thread.
  auto removed = std::async(std::launch::async, [&] {
    removing = true;
    AudioObjectRemovePropertyListener(device, &address, &BlockingListener::proc, &listener);
    // Read straight after the removal returns: false would mean that it did not wait for the
    // running call.
    return listener.finished.load();
  });
  while (!removing)
    std::this_thread::yield();
  release.set_value();
  EXPECT_TRUE(removed.get());
  EXPECT_EQ(model.listenerCount(), 0u);
}

TEST_F(AudioDeviceModelTest, IOProcStoppedOnItsOwnThreadReturnsAtOnce) {
  AudioDeviceModel& model = AudioDeviceModel::instance();
  const AudioDeviceID device = model.addDevice(AudioDeviceModel::DeviceSpec());
  struct Context {
    AudioDeviceID device;
    AudioDeviceIOProcID id;
    int calls = 0;
  } context{device, nullptr};
  const AudioDeviceIOProc proc = [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*,
                                    const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*,
                                    void* data) -> OSStatus {
    auto* self = static_cast<Context*>(data);
    ++self->calls;
    // Would wait for itself if the model did not tell its own thread apart.
    AudioDeviceStop(self->device, self->id);
    AudioDeviceDestroyIOProcID(self->device, self->id);
    return noErr;
  };
  // The id is written into |context| itself, which is also the client data, so the proc can find
  // its own registration.
  ASSERT_EQ(AudioDeviceCreateIOProcID(device, proc, &context, &context.id), noErr);
  ASSERT_EQ(AudioDeviceStart(device, context.id), noErr);
  // The first step runs the proc, which removes itself; the second finds nothing to run and
  // returns false, so |calls| stays at 1.
  EXPECT_TRUE(model.step(device));
  EXPECT_FALSE(model.step(device));
  EXPECT_EQ(context.calls, 1);
}

TEST_F(AudioDeviceModelTest, FailureIsInjectedPerCallAndSelector) {
  AudioDeviceModel& model = AudioDeviceModel::instance();
  const AudioDeviceID device = model.addDevice(AudioDeviceModel::DeviceSpec());
  // Arms two failures for reads of this one selector. The format read below succeeds without using
  // one up, so the first two alive reads fail and the third returns 1.
  model.failCall(AudioDeviceModel::Call::kGetPropertyData, kAudioHardwareBadDeviceError, 2,
                 kAudioDevicePropertyDeviceIsAlive);
  const AudioObjectPropertyAddress alive = {kAudioDevicePropertyDeviceIsAlive,
                                            kAudioDevicePropertyScopeOutput,
                                            kAudioObjectPropertyElementMaster};
  const AudioObjectPropertyAddress format = {kAudioDevicePropertyStreamFormat,
                                             kAudioDevicePropertyScopeOutput,
                                             kAudioObjectPropertyElementMaster};
  UInt32 value = 0;
  UInt32 size = sizeof(value);
  AudioStreamBasicDescription description;
  UInt32 description_size = sizeof(description);
  EXPECT_EQ(
      AudioObjectGetPropertyData(device, &format, 0, nullptr, &description_size, &description),
      noErr);
  EXPECT_EQ(AudioObjectGetPropertyData(device, &alive, 0, nullptr, &size, &value),
            kAudioHardwareBadDeviceError);
  EXPECT_EQ(AudioObjectGetPropertyData(device, &alive, 0, nullptr, &size, &value),
            kAudioHardwareBadDeviceError);
  EXPECT_EQ(AudioObjectGetPropertyData(device, &alive, 0, nullptr, &size, &value), noErr);
  EXPECT_EQ(value, 1u);
  model.removeDevice(device, false);
  // A removed device still answers this read with noErr and reports 0, so callers must look at the
  // value and not only at the status.
  EXPECT_EQ(AudioObjectGetPropertyData(device, &alive, 0, nullptr, &size, &value), noErr);
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace base
