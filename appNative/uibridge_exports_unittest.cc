// The exports' calling-thread side through the fake environment: the strings are got, copied
// and released one at a time, and a failing Get... posts nothing and leaves its exception for
// the Java caller.

#include <gtest/gtest.h>
#include <jni.h>

#include <functional>
#include <vector>

#include "appNative/platform/main_run_loop.h"
#include "appNative/tests/fake_jni_env.h"

extern "C" {
// The exports have no header, so the tests declare them by hand. With C linkage the linker matches
// the name alone: a misspelt name fails to link, but a wrong parameter list links and misbehaves
// at run time. Keep these in step with the definitions.
void Java_com_quorvex_desktop_platform_utils_platform_macos_UtilsKt_setupAppMenu(JNIEnv*,
                                                                                 jclass,
                                                                                 jstring,
                                                                                 jstring,
                                                                                 jstring,
                                                                                 jstring,
                                                                                 jstring);
void Java_com_quorvex_desktop_notification_utils_platform_macos_NotificationPeer_showNotification(
    JNIEnv*,
    jobject,
    jstring,
    jstring,
    jstring,
    jstring,
    jstring,
    jstring,
    jboolean);
void Java_com_quorvex_desktop_notification_utils_platform_macos_NotificationPeer_removeChatNotifications(
    JNIEnv*,
    jobject,
    jstring);
void Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupTooltip(JNIEnv*,
                                                                                   jobject,
                                                                                   jlong,
                                                                                   jstring);
void Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupStatusBarMenu(
    JNIEnv*,
    jobject,
    jlong,
    jobjectArray);
}

namespace uibridge {
namespace {

using ExportsTest = testing::FakeJniTest;

// The tests compare this count before and after a call instead of expecting a fixed number,
// because blocks enqueued earlier are part of it.
uint64_t enqueued() {
  return platform::MainRunLoop::get().blocksEnqueued();
}

// The log must alternate between Get and Release, ten entries for five titles. Getting all the
// strings first and releasing them afterwards would fail here, even though nothing leaked.
TEST_F(ExportsTest, TheMenuTitlesAreReadAndReleasedInTurn) {
  std::vector<jstring> titles;
  for (const char* title : {"app", "hide", "others", "all", "quit"})
    titles.push_back(fake_.newString(title));
  const uint64_t before = enqueued();
  Java_com_quorvex_desktop_platform_utils_platform_macos_UtilsKt_setupAppMenu(
      env_, nullptr, titles[0], titles[1], titles[2], titles[3], titles[4]);
  // Exactly one task carries all five titles.
  EXPECT_EQ(before + 1, enqueued());
  std::vector<std::string> expected;
  for (const char* title : {"app", "hide", "others", "all", "quit"}) {
    expected.push_back(std::string("GetStringUTFChars ") + title);
    expected.push_back(std::string("ReleaseStringUTFChars ") + title);
  }
  EXPECT_EQ(expected, fake_.log());
  EXPECT_EQ("", fake_.violationText());
}

// Fails each string of each export in turn, 5 + 6 + 1 + 1 = 13 runs, so no position in a reading
// order goes untested.
TEST_F(ExportsTest, AFailingGetPostsNothingAndLeavesTheExceptionPending) {
  struct Case {
    const char* name;
    int strings;
    // True where the export reads that string by the UTF-16 route, in argument order; an empty
    // initialiser means all UTF-8. A change of route in the export has to be repeated here, or the
    // failure is armed on the wrong function.
    bool utf16[7];
    std::function<void(JNIEnv*, const std::vector<jstring>&)> call;
  };
  const Case kCases[] = {
      {"setupAppMenu",
       5,
       {},
       [](JNIEnv* env, const std::vector<jstring>& s) {
         Java_com_quorvex_desktop_platform_utils_platform_macos_UtilsKt_setupAppMenu(
             env, nullptr, s[0], s[1], s[2], s[3], s[4]);
       }},
      {"showNotification",
       6,
       {false, false, true, true, true, false},
       [](JNIEnv* env, const std::vector<jstring>& s) {
         Java_com_quorvex_desktop_notification_utils_platform_macos_NotificationPeer_showNotification(
             env, nullptr, s[0], s[1], s[2], s[3], s[4], s[5], JNI_TRUE);
       }},
      {"removeChatNotifications",
       1,
       {},
       [](JNIEnv* env, const std::vector<jstring>& s) {
         Java_com_quorvex_desktop_notification_utils_platform_macos_NotificationPeer_removeChatNotifications(
             env, nullptr, s[0]);
       }},
      {"setupTooltip",
       1,
       {true},
       [](JNIEnv* env, const std::vector<jstring>& s) {
         Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupTooltip(env, nullptr,
                                                                                       1, s[0]);
       }},
  };
  for (const Case& c : kCases) {
    for (int failing = 0; failing < c.strings; ++failing) {
      SCOPED_TRACE(std::string(c.name) + " string " + std::to_string(failing));
      // Starts each run with a fresh log and no pending exception, since the assertions below look
      // at the whole log.
      fake_.reset();
      std::vector<jstring> strings;
      int utf8_before = 0;
      int utf16_before = 0;
      for (int i = 0; i < c.strings; ++i) {
        strings.push_back(fake_.newString(std::string(1, 's').append(std::to_string(i))));
        if (i < failing)
          (c.utf16[i] ? utf16_before : utf8_before)++;
      }
      // The fake counts the calls of the two Get functions separately and from 1. For
      // showNotification with failing = 3, strings 0 and 1 are UTF-8 and string 2 is UTF-16, so
      // the second GetStringChars call is armed. With failing = 5 it is the third
      // GetStringUTFChars call.
      if (c.utf16[failing])
        fake_.fail_string_chars_at = utf16_before + 1;
      else
        fake_.fail_string_utf_chars_at = utf8_before + 1;
      const uint64_t before = enqueued();
      c.call(env_, strings);
      EXPECT_EQ(before, enqueued()) << "nothing posted";
      EXPECT_TRUE(fake_.exceptionPending());
      // Every string got before the failing one was released, and none was read after it.
      std::vector<std::string> log = fake_.log();
      // An ASSERT, because back() on an empty log would be undefined behaviour.
      ASSERT_FALSE(log.empty());
      EXPECT_EQ("throw OutOfMemoryError", log.back());
      // Each earlier string logs a Get and a Release, and the failing one adds its Get and the
      // throw. Failing at string 0 gives 2 entries, at string 5 it gives 12. A release of the
      // failed string, or a read after it, would lengthen the log.
      EXPECT_EQ(static_cast<size_t>(2 * failing + 2), log.size());
      EXPECT_EQ(0, fake_.liveLocalRefs());
      EXPECT_EQ("", fake_.violationText());
    }
  }
}

// Covers both ways a menu can be refused: with a Java exception and without one. The handle is 1
// in both halves because 0 would return before the items are looked at.
TEST_F(ExportsTest, AMenuThatCannotBeReadPostsNothing) {
  jobject item = fake_.newTrayMenuItem("item");
  // The broken item comes second in the array, so the failure strikes after the first has been
  // read. The zero reference counts below show that the work on the first one was undone as well.
  fake_.removeField(item, "selected");
  const uint64_t before = enqueued();
  Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupStatusBarMenu(
      env_, nullptr, 1, fake_.newArray({fake_.newTrayMenuItem("fine"), item}));
  EXPECT_EQ(before, enqueued());
  EXPECT_TRUE(fake_.exceptionPending());
  EXPECT_EQ(0, fake_.liveGlobalRefs());
  EXPECT_EQ(0, fake_.liveLocalRefs());

  fake_.reset();
  jobject loop = fake_.newTrayMenuItem("loop");
  // The item becomes its own child. Reading has to end by itself and report a result other than
  // kOk, with no exception for the Java caller.
  fake_.setChildren(loop, fake_.newArray({loop}));
  Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupStatusBarMenu(
      env_, nullptr, 1, fake_.newArray({loop}));
  // The count from the start of the test still applies, as neither half may enqueue anything.
  EXPECT_EQ(before, enqueued());
  EXPECT_FALSE(fake_.exceptionPending());
  EXPECT_EQ(0, fake_.liveGlobalRefs());
  EXPECT_EQ("", fake_.violationText());
}

}  // namespace
}  // namespace uibridge
