/*
 * Drives three owners of Java targets (the Dock delegate, the notification delegate and the menu
 * item) against a fake JNI environment. A table gives each owner's method, expected lines and
 * expected call, and the main test runs it through every way a callback can end. The fake's
 * counters then show whether references leaked, an exception stayed pending or a JNI rule was
 * broken. Further tests cover repeated calls, deletion on an unattached thread and replacement of
 * a target.
 */
#include "appNative/java_callback.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "appNative/app_delegate.h"
#include "appNative/menu_item.h"
#include "appNative/notification_delegate.h"
#include "appNative/tests/fake_jni_env.h"

namespace uibridge {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const char kNullTarget[] =
    "Native: Could not get global object ref because object pointer is null\n";
const char kClickSignature[] = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

// The first four values index Callback::lines, so their order must match it; kWorks has no line.
enum class Target { kNull, kNoClass, kNoMethod, kThrows, kWorks };

// One row of the table: how to fire a callback and what it should print and call.
struct Callback {
  const char* name;
  const char* method;
  const char* signature;
  // Makes the callback's owner with `target` (a global reference or null) and fires it.
  std::function<void(jobject target)> fire;
  // The lines for the cases kNull, kNoClass, kNoMethod, kThrows.
  const char* lines[4];
  // The entry the fake's log must hold when the Java method was reached.
  const char* call;
};

class JavaCallbackTest : public testing::FakeJniTest {
 protected:
  // A global reference to a target that behaves as `target` asks.
  jobject makeTarget(Target target, const Callback& callback) {
    if (target == Target::kNull)
      return nullptr;
    jobject object = fake_.newObject();
    // Leaving the method out makes the lookup fail, while the object and its class still exist.
    if (target != Target::kNoMethod)
      fake_.addMethod(object, callback.method, callback.signature);
    fake_.setThrows(object, target == Target::kThrows);
    // This switch belongs to the fake, not to the object, so it is set on each call for a non-null
    // target.
    fake_.fail_object_class = target == Target::kNoClass;
    return fake_.newGlobal(object);
  }
};

const Callback kCallbacks[] = {
    {"dock reopen",
     "appShouldReopen",
     "()V",
     [](jobject target) {
       // The delegate goes out of scope at the end of the lambda, and its destructor deletes the
       // target's reference.
       AppDelegate delegate(target);
       EXPECT_FALSE(delegate.applicationShouldHandleReopen(nullptr, false));
     },
     {kNullTarget, "", "Native: Could not get methodID because method return is null\n",
      "Native: Error when call method applicationShouldHandleReopen\n"},
     "call appShouldReopen"},
    {"notification click",
     "onNativeNotificationClick",
     kClickSignature,
     [](jobject target) {
       NotificationDelegate delegate(target);
       platform::Notification n;
       // Three kinds of value: text beyond the 16-bit range, a number, and text with a zero byte
       // inside, which needs the explicit length 3. The emoji's four bytes F0 9F 98 80 should
       // arrive as two surrogates of three bytes each.
       n.request.content.userInfo = {{"messageID", "m\xF0\x9F\x98\x80"},
                                     {"chatID", int64_t{5}},
                                     {"chatType", std::string("c\0t", 3)}};
       // The completion must run once in every case, also when the Java call fails.
       int completions = 0;
       delegate.didReceiveNotificationResponse(n, [&] { ++completions; });
       EXPECT_EQ(1, completions);
     },
     {kNullTarget, "Native: Error when trying get object class\n",
      "Native: Error when trying get method onNativeNotificationClick\n",
      "Native: Error when call method onNativeNotificationClick\n"},
     // Strings reach NewStringUTF as modified UTF-8; a value that is not text is "".
     "call onNativeNotificationClick [m\xED\xA0\xBD\xED\xB8\x80] [] [c\xC0\x80t]"},
    {"menu click",
     "onNativeMenuClick",
     "()V",
     [](jobject target) {
       MenuItem entry;
       entry.trayItem = target;
       entry.clickMenuItem();
       // The entry gives up its target's reference here, which the check for live global
       // references relies on.
       entry.dispose();
     },
     {kNullTarget, "", "", "Native: Error when call method onNativeMenuClick\n"},
     "call onNativeMenuClick"},
};

TEST_F(JavaCallbackTest, EachStepEndsWithItsLineAndLeavesNothingBehind) {
  for (const Callback& callback : kCallbacks) {
    for (Target target :
         {Target::kNull, Target::kNoClass, Target::kNoMethod, Target::kThrows, Target::kWorks}) {
      SCOPED_TRACE(std::string(callback.name) + " case " +
                   std::to_string(static_cast<int>(target)));
      // Clears the log, counters and failure switches of the previous case, so it must precede
      // makeTarget.
      fake_.reset();
      jobject reference = makeTarget(target, callback);
      // The capture works on the file descriptor, so it also sees lines sent with write().
      CaptureStdout();
      callback.fire(reference);
      std::string out = GetCapturedStdout();
      // kWorks has the value 4, one past the last line, so it is handled before indexing.
      EXPECT_EQ(target == Target::kWorks ? "" : callback.lines[static_cast<int>(target)], out);
      // A method that throws has still been called, so the log must show it in both cases.
      bool called = target == Target::kThrows || target == Target::kWorks;
      std::vector<std::string> log = fake_.log();
      EXPECT_EQ(called, std::find(log.begin(), log.end(), callback.call) != log.end());
      EXPECT_FALSE(fake_.exceptionPending());
      EXPECT_EQ(0, fake_.liveLocalRefs());
      // Each owner deletes its target's reference when it goes.
      EXPECT_EQ(0, fake_.liveGlobalRefs());
      EXPECT_EQ("", fake_.violationText());
    }
  }
}

// Native threads do not return to Java to free local references, so even one left per click would
// show up as 1000 here.
TEST_F(JavaCallbackTest, ManyCallbacksPileUpNoLocalReferences) {
  const Callback& click = kCallbacks[1];
  jobject target = makeTarget(Target::kWorks, click);
  NotificationDelegate delegate(target);
  platform::Notification n;
  n.request.content.userInfo = {{"messageID", "m"}, {"chatID", "c"}, {"chatType", "t"}};
  for (int i = 0; i < 1000; ++i)
    delegate.didReceiveNotificationResponse(n, [] {});
  EXPECT_EQ(0, fake_.liveLocalRefs());
  EXPECT_EQ("", fake_.violationText());
}

TEST_F(JavaCallbackTest, AThreadWithoutEnvironmentAttachesAsADaemonToDeleteAReference) {
  jobject target = fake_.newGlobal(fake_.newObject());
  auto delegate = std::make_shared<NotificationDelegate>(target);
  // Taken before the thread starts, so that the difference counts just its attachment.
  const int attached = fake_.attachedThreads();
  // The last owner of the delegate can be the notification centre's thread.
  std::thread([delegate = std::move(delegate)]() mutable { delegate.reset(); }).join();
  EXPECT_EQ(attached + 1, fake_.attachedThreads());
  EXPECT_EQ(0, fake_.liveGlobalRefs());
  EXPECT_EQ("", fake_.violationText());
}

// Walks one delegate through its target's life: a null update, a replacement, destruction and a
// reopen afterwards.
TEST_F(JavaCallbackTest, ADelegateKeepsItsTargetAgainstANullOneAndDropsItOnDestroy) {
  const Callback& reopen = kCallbacks[0];
  jobject first = makeTarget(Target::kWorks, reopen);
  AppDelegate delegate(first);
  delegate.updateObjRef(nullptr);
  // The null update neither deleted nor replaced the first reference.
  EXPECT_EQ(1, fake_.liveGlobalRefs());
  jobject second = makeTarget(Target::kWorks, reopen);
  delegate.updateObjRef(second);
  EXPECT_EQ(1, fake_.liveGlobalRefs()) << "the old target's reference is deleted";
  delegate.destroy();
  EXPECT_EQ(0, fake_.liveGlobalRefs());
  CaptureStdout();
  // After destroy the delegate is still usable: the request ends with the null-target line and the
  // same return value.
  EXPECT_FALSE(delegate.applicationShouldHandleReopen(nullptr, false));
  EXPECT_EQ(kNullTarget, GetCapturedStdout());
  // With visible windows the callback is skipped, and the answer is true.
  EXPECT_TRUE(delegate.applicationShouldHandleReopen(nullptr, true));
  EXPECT_EQ("", fake_.violationText());
}

}  // namespace
}  // namespace uibridge
