// The status item's menu through the exports and the fake environment, on the paths that a real
// JVM cannot be made to take: a unit that cannot be posted and a menu that cannot be built must
// leave no global reference behind, and the menu on screen must keep working.

#include "appNative/status_bar.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appNative/main_thread.h"
#include "appNative/platform/main_run_loop.h"
#include "appNative/platform/menu.h"
#include "appNative/platform/status_item.h"
#include "appNative/platform/system_status_bar.h"
#include "appNative/tests/fake_jni_env.h"

extern "C" {
jlong Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_createStatusBar(JNIEnv*,
                                                                                       jobject);
void Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_destroyStatusBar(JNIEnv*,
                                                                                       jobject,
                                                                                       jlong);
void Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupStatusBarMenu(
    JNIEnv*,
    jobject,
    jlong,
    jobjectArray);
}

namespace uibridge {
namespace {

const char kDeleted[] = "DeleteGlobalRef ";

class StatusBarMenuTest : public testing::FakeJniTest {
 protected:
  void TearDown() override { platform::Menu::failAddItemAt(0); }

  // Entries "<prefix>a", a separator "<prefix>sep" and "<prefix>b" with the child "<prefix>b1".
  jobjectArray menu(const std::string& prefix) {
    jobject separator = fake_.newTrayMenuItem(prefix + "sep");
    fake_.setBoolean(separator, "separator", true);
    jobject parent = fake_.newTrayMenuItem(prefix + "b");
    fake_.setChildren(parent, fake_.newArray({fake_.newTrayMenuItem(prefix + "b1")}));
    return fake_.newArray({fake_.newTrayMenuItem(prefix + "a"), separator, parent});
  }

  void setupMenu(jlong handle, jobjectArray items) {
    Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupStatusBarMenu(
        env_, nullptr, handle, items);
  }

  // Returns once every unit posted before has run.
  static void drainMainThread() {
    waitForMainThread<int>([] { return 0; }, 0);
  }

  // The names whose global reference was deleted, in order.
  std::vector<std::string> deleted() const {
    std::vector<std::string> names;
    for (const std::string& line : fake_.log()) {
      if (line.rfind(kDeleted, 0) == 0)
        names.push_back(line.substr(sizeof(kDeleted) - 1));
    }
    return names;
  }

  int clicks() const {
    std::vector<std::string> log = fake_.log();
    return static_cast<int>(std::count(log.begin(), log.end(), "call onNativeMenuClick"));
  }

  // The newest status item, as the menu bar shows it.
  static std::string shownItem() {
    return waitForMainThread<std::string>(
        [] { return platform::SystemStatusBar::get().items().back()->describe(); }, "");
  }

  // Chooses the entry at `path` (top-level index, then submenu indexes) of the newest item.
  static bool choose(const std::vector<int>& path) {
    return waitForMainThread<bool>(
        [&path] {
          std::shared_ptr<platform::Menu> menu =
              platform::SystemStatusBar::get().items().back()->menu();
          std::shared_ptr<platform::MenuItem> item;
          for (int index : path) {
            if (!menu)
              return false;
            item = menu->itemAtIndex(index);
            if (!item)
              return false;
            menu = item->submenu();
          }
          return item && item->choose();
        },
        false);
  }
};

TEST_F(StatusBarMenuTest, AMenuThatCannotBePostedDeletesTheReferencesItRead) {
  const uint64_t before = platform::MainRunLoop::get().blocksEnqueued();
  platform::MainRunLoop::get().failNextPerformBlock();
  setupMenu(1, menu("new"));
  EXPECT_EQ(before, platform::MainRunLoop::get().blocksEnqueued());
  EXPECT_EQ(0, fake_.liveGlobalRefs());
  std::vector<std::string> names = deleted();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"newa", "newb", "newb1", "newsep"}), names);
  EXPECT_FALSE(fake_.exceptionPending()) << "no Java failure to report";
  EXPECT_EQ(0, fake_.liveLocalRefs());
  EXPECT_EQ("", fake_.violationText());
}

TEST_F(StatusBarMenuTest, AMenuThatCannotBeBuiltLeavesTheOldOneWorking) {
  // The new menu's additions in order: "a", the separator, "b1" into the submenu, then "b".
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE("failing addition " + std::to_string(failing));
    fake_.reset();
    const jlong handle =
        Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_createStatusBar(env_,
                                                                                         nullptr);
    ASSERT_NE(0, handle);
    setupMenu(handle, menu("old"));
    drainMainThread();
    ASSERT_EQ(4, fake_.liveGlobalRefs());
    const std::string shown = shownItem();

    platform::Menu::failAddItemAt(failing);
    setupMenu(handle, menu("new"));
    drainMainThread();
    EXPECT_EQ(4, fake_.liveGlobalRefs()) << "only the old menu's references remain";
    std::vector<std::string> names = deleted();
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"newa", "newb", "newb1", "newsep"}), names);
    EXPECT_EQ(shown, shownItem()) << "the old menu stays on screen";

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(choose({0}));
    EXPECT_TRUE(choose({2, 0}));
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout()) << "no null-reference line";
    EXPECT_EQ(2, clicks());

    // The next menu that builds replaces the old one and deletes its references.
    setupMenu(handle, menu("next"));
    drainMainThread();
    EXPECT_EQ(4, fake_.liveGlobalRefs());
    names = deleted();
    ASSERT_EQ(8u, names.size());
    EXPECT_EQ((std::vector<std::string>{"olda", "oldsep", "oldb1", "oldb"}),
              std::vector<std::string>(names.end() - 4, names.end()));

    Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_destroyStatusBar(env_, nullptr,
                                                                                      handle);
    drainMainThread();
    EXPECT_EQ(0, fake_.liveGlobalRefs());
    EXPECT_EQ("", fake_.violationText());
  }
}

}  // namespace
}  // namespace uibridge
