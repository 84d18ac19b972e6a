// Test-only JNI library: lets the Java tests drive and inspect the toolkit stand-in that
// uibridge runs on (the same shared library, so the same application, run loop and
// notification centre). Every look at the model runs on the main thread in the common modes,
// after whatever default-mode work was queued before it.

#include <fcntl.h>
#include <jni.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "appNative/platform/application.h"
#include "appNative/platform/main_run_loop.h"
#include "appNative/platform/menu.h"
#include "appNative/platform/notification_center.h"
#include "appNative/platform/screen.h"
#include "appNative/platform/status_item.h"

#define PROBE_EXPORT extern "C" JNIEXPORT

namespace {

using uibridge::platform::Application;
using uibridge::platform::MainRunLoop;
using uibridge::platform::NotificationCenter;
using uibridge::platform::RunLoopMode;

// Set by remember(), which createApplication and runOnMain call on their way in. mainThreadEnv()
// uses it without a null check, so one of those must have run first.
JavaVM* g_vm = nullptr;
// A duplicate of the descriptor 1 that was in place before the first capture, or -1 until then. It
// stays open after endCapture, so that later captures can be undone with the same duplicate.
int g_saved_stdout = -1;

void remember(JNIEnv* env) {
  if (!g_vm)
    env->GetJavaVM(&g_vm);
}

// Runs `work` on the main thread and waits for it.
template <typename T>
T onMain(std::function<T()> work, RunLoopMode mode = RunLoopMode::kCommon) {
  MainRunLoop& loop = MainRunLoop::get();
  // On the main thread the work runs at once, whatever the mode. Queueing it and then waiting
  // would block the very thread that has to run the block.
  if (loop.isMainThread())
    return work();
  std::promise<T> result;
  std::future<T> value = result.get_future();
  // The block refers to `work` and `result` in this frame. That holds only because get() below
  // keeps the frame alive until the value has been delivered, so the wait must not be given a
  // timeout.
  loop.performBlock(mode, [&] { result.set_value(work()); });
  loop.wakeUp();
  return value.get();
}

void onMainVoid(std::function<void()> work) {
  // onMain hands the result of the work to a promise, and a void call has no result to pass, so
  // the work is wrapped to return a dummy true.
  onMain<bool>([&] {
    work();
    return true;
  });
}

// Builds standard UTF-8 from the UTF-16 units. GetStringUTFChars would give JNI's modified UTF-8,
// which writes a character above U+FFFF as two three-byte surrogates instead of one four-byte
// sequence. A null string gives an empty one.
std::string fromJava(JNIEnv* env, jstring string) {
  if (!string)
    return "";
  const jsize length = env->GetStringLength(string);
  const jchar* chars = env->GetStringChars(string, nullptr);
  if (!chars)
    return "";
  std::string out;
  for (jsize i = 0; i < length; ++i) {
    uint32_t c = chars[i];
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, and ++i consumes the second unit. The length test comes before the look at chars[i
    // + 1], so a high surrogate at the very end is not paired. An unpaired surrogate goes on as it
    // is and becomes three bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 &&
        chars[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (chars[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // For example 0xDC gives 0xC0 | 3 and 0x80 | 0x1C, the bytes C3 9C. The longer forms below
      // split the value into groups of six bits in the same way.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  env->ReleaseStringChars(string, chars);
  return out;
}

// The reverse of fromJava. It goes through UTF-16 and NewString because NewStringUTF expects
// modified UTF-8.
jstring toJava(JNIEnv* env, const std::string& text) {
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    uint32_t c = b;
    size_t n = 1;
    // Each test is only a lower bound on the lead byte, so the longest form must be tried first:
    // 0xF0 would also pass the tests for three and two bytes. The index tests keep the reads of
    // the following bytes inside the text.
    if (b >= 0xF0 && i + 3 < text.size() + 0) {
      c = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
          (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (b >= 0xE0 && i + 2 < text.size()) {
      c = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (b >= 0xC0 && i + 1 < text.size()) {
      c = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      n = 2;
    }
    i += n;
    if (c >= 0x10000) {
      // Splits a code point above U+FFFF into its pair: 0x1F600 leaves 0xF600, whose upper bits
      // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
      c -= 0x10000;
      units += static_cast<char16_t>(0xD800 | (c >> 10));
      units += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
  }
  return env->NewString(reinterpret_cast<const jchar*>(units.data()),
                        static_cast<jsize>(units.size()));
}

// Compares the handle with the addresses of the windows that the application lists now and never
// dereferences it, so a handle whose window is no longer listed gives null. The callers run it
// inside onMain, where the window list may be read.
uibridge::platform::Window* findWindow(jlong handle) {
  Application* app = Application::current();
  if (!app)
    return nullptr;
  for (auto* window : app->windows()) {
    if (reinterpret_cast<uintptr_t>(window) == static_cast<uintptr_t>(handle))
      return window;
  }
  return nullptr;
}

// Gives the JNIEnv of the calling thread, which is the main thread when called from runOnMain's
// block. A thread unknown to the VM is attached as a daemon, so that it does not hold up the VM's
// shutdown, and it is left attached for later calls.
JNIEnv* mainThreadEnv() {
  void* env = nullptr;
  if (g_vm->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK)
    return static_cast<JNIEnv*>(env);
  if (g_vm->AttachCurrentThreadAsDaemon(&env, nullptr) != JNI_OK)
    return nullptr;
  return static_cast<JNIEnv*>(env);
}

std::string userInfoText(const uibridge::platform::UserInfo& info) {
  std::string text;
  for (const auto& [key, value] : info) {
    text += text.empty() ? "" : ";";
    text += key + "=";
    // A number gets a leading '#', so that a stored integer 42 reads "#42" and can be told from
    // the text "42".
    if (const std::string* s = std::get_if<std::string>(&value))
      text += *s;
    else
      text.append(1, '#').append(std::to_string(std::get<int64_t>(value)));
  }
  return text;
}

}  // namespace

// Builds the symbol under which the JVM looks up a native method of class Probe in package
// uibridgetest; the parameter list follows the macro. Keep underscores out of `name`: JNI escapes
// them in symbol names, so the lookup would fail.
#define PROBE(result, name) PROBE_EXPORT result JNICALL Java_uibridgetest_Probe_##name

PROBE(void, createApplication)(JNIEnv* env, jclass) {
  remember(env);
  onMainVoid([] { Application::shared(); });
}

PROBE(jboolean, applicationExists)(JNIEnv*, jclass) {
  return onMain<bool>([] { return Application::current() != nullptr; }) ? JNI_TRUE : JNI_FALSE;
}

PROBE(jlong, openWindow)(JNIEnv*, jclass, jlong style_mask, jboolean zoom, jboolean visible) {
  return onMain<jlong>([&] {
    auto* window =
        Application::shared().openWindow(static_cast<uint64_t>(style_mask), zoom, visible);
    // The window's address serves as its handle in Java. The other window calls pass it to
    // findWindow() instead of casting it back.
    return static_cast<jlong>(reinterpret_cast<uintptr_t>(window));
  });
}

PROBE(void, closeWindow)(JNIEnv*, jclass, jlong handle) {
  // The lookup and the close share one main-thread block, so no other block can close the window
  // between them. A handle that matches no window does nothing.
  onMainVoid([&] {
    if (auto* window = findWindow(handle))
      Application::current()->closeWindow(window);
  });
}

PROBE(jstring, windowState)(JNIEnv* env, jclass, jlong handle) {
  // The block only fills a std::string, and the Java string is made after it on the calling
  // thread, because `env` is valid on that thread alone. The other calls that return text follow
  // the same pattern.
  std::string text = onMain<std::string>([&] {
    auto* window = findWindow(handle);
    return window ? window->describe() : std::string();
  });
  // An unknown window gives null here, while windowLog gives an empty string for it.
  return text.empty() ? nullptr : toJava(env, text);
}

PROBE(jstring, windowLog)(JNIEnv* env, jclass, jlong handle) {
  return toJava(env, onMain<std::string>([&] {
                  std::string text;
                  if (auto* window = findWindow(handle)) {
                    for (const auto& entry : window->setterLog())
                      text += entry + "\n";
                  }
                  return text;
                }));
}

PROBE(jstring, mainMenu)(JNIEnv* env, jclass) {
  // Gives the menu's update count on a first line and its dump below. Null means that there is no
  // application or no main menu.
  std::string text = onMain<std::string>([] {
    Application* app = Application::current();
    if (!app || !app->mainMenu())
      return std::string();
    return "updates=" + std::to_string(app->mainMenu()->updateCount()) + "\n" +
           app->mainMenu()->dump();
  });
  return text.empty() ? nullptr : toJava(env, text);
}

PROBE(jstring, pressKey)(JNIEnv* env, jclass, jstring key, jlong modifiers) {
  // Converted before the block is queued, since `env` and `key` belong to the calling thread and
  // the block may run on another one.
  std::string k = fromJava(env, key);
  return toJava(env, onMain<std::string>([&] {
                  Application* app = Application::current();
                  return app ? app->pressKey(k, static_cast<uint64_t>(modifiers)) : std::string();
                }));
}

PROBE(jstring, applicationEvents)(JNIEnv* env, jclass) {
  return toJava(env, onMain<std::string>([] {
                  Application* app = Application::current();
                  return app ? app->eventLog() : std::string();
                }));
}

PROBE(jstring, badge)(JNIEnv* env, jclass) {
  auto label = onMain<std::optional<std::string>>([] {
    Application* app = Application::current();
    return app ? app->dockTile().badgeLabel() : std::nullopt;
  });
  // Null stands for no badge, or no application, and stays distinct from a badge whose label is
  // the empty string.
  return label ? toJava(env, *label) : nullptr;
}

PROBE(jboolean, menuBarVisible)(JNIEnv*, jclass) {
  return onMain<bool>([] { return uibridge::platform::Menu::menuBarVisible(); }) ? JNI_TRUE
                                                                                 : JNI_FALSE;
}

PROBE(void, setScreen)(JNIEnv*, jclass, jdouble height, jdouble visible_height) {
  onMainVoid([&] {
    // The visible rectangle starts where the hidden strip ends: height 800 and visible height 775
    // give {0, 25, 1000, 775}. Both rectangles thus end at 800.
    uibridge::platform::Screen::setMain(uibridge::platform::Screen{
        {0, 0, 1000, height}, {0, height - visible_height, 1000, visible_height}});
  });
}

PROBE(void, removeScreen)(JNIEnv*, jclass) {
  onMainVoid([] { uibridge::platform::Screen::setMain(std::nullopt); });
}

// -1 without an application, otherwise the answer to the Dock click (1 or 0).
PROBE(jint, dockReopen)(JNIEnv*, jclass) {
  return onMain<int>([] {
    Application* app = Application::current();
    return app ? (app->reopen() ? 1 : 0) : -1;
  });
}

PROBE(jboolean, applicationHasDelegate)(JNIEnv*, jclass) {
  return onMain<bool>([] {
    Application* app = Application::current();
    return app && app->delegate();
  })
             ? JNI_TRUE
             : JNI_FALSE;
}

PROBE(void, scriptAuthorization)(JNIEnv* env, jclass, jboolean granted, jstring error) {
  // A null error leaves the optional empty, which is not the same as an error with an empty text.
  // Like the other notification calls, this one goes to the centre from the calling thread and not
  // through onMain.
  std::optional<std::string> text;
  if (error)
    text = fromJava(env, error);
  NotificationCenter::current().scriptAuthorization(granted, text);
}

PROBE(void, scriptAddError)(JNIEnv* env, jclass, jstring error) {
  std::optional<std::string> text;
  if (error)
    text = fromJava(env, error);
  NotificationCenter::current().scriptAddError(text);
}

// One line per delivered notification:
// "id|title|subtitle|body|sound|thread|trigger|key=value;...".
PROBE(jstring, delivered)(JNIEnv* env, jclass) {
  std::string text;
  for (const auto& n : NotificationCenter::current().delivered()) {
    const auto& c = n.request.content;
    text += n.request.identifier + "|" + c.title + "|" + c.subtitle + "|" + c.body + "|" +
            (c.sound == uibridge::platform::NotificationSound::kDefault ? "default" : "none") +
            "|" + c.threadIdentifier + "|" + (n.request.hasTrigger ? "trigger" : "now") + "|" +
            userInfoText(c.userInfo) + "\n";
  }
  return toJava(env, text);
}

PROBE(jstring, removalCalls)(JNIEnv* env, jclass) {
  std::string text;
  for (const auto& call : NotificationCenter::current().removalCalls())
    text += call + "\n";
  return toJava(env, text);
}

PROBE(jstring, authorizationRequests)(JNIEnv* env, jclass) {
  std::string text;
  for (uint64_t options : NotificationCenter::current().requestedOptions()) {
    // The longest line is "0x", sixteen digits, the newline and the terminator, 20 bytes in all,
    // so it fits.
    char hex[32];
    snprintf(hex, sizeof(hex), "0x%llx\n", static_cast<unsigned long long>(options));
    text += hex;
  }
  return toJava(env, text);
}

// A null value leaves its key out; bit 0, 1, 2 of `numbers` stores a number instead of the text
// under messageID, chatID, chatType.
PROBE(void, injectNotification)
(JNIEnv* env,
 jclass,
 jstring id,
 jstring message_id,
 jstring chat_id,
 jstring chat_type,
 jint numbers) {
  uibridge::platform::Notification n;
  n.request.identifier = fromJava(env, id);
  n.request.content.title = "injected";
  const std::pair<const char*, jstring> values[] = {
      {"messageID", message_id}, {"chatID", chat_id}, {"chatType", chat_type}};
  for (int i = 0; i < 3; ++i) {
    // The null test comes first, so the bit of a missing value has no effect. With `numbers` 5,
    // bits 0 and 2 store the integer 42 under messageID and chatType, whatever their texts, and
    // chatID keeps its text.
    if (!values[i].second)
      continue;
    if (numbers & (1 << i))
      n.request.content.userInfo[values[i].first] = int64_t{42};
    else
      n.request.content.userInfo[values[i].first] = fromJava(env, values[i].second);
  }
  NotificationCenter::current().inject(std::move(n));
}

PROBE(jint, clickNotification)(JNIEnv* env, jclass, jstring id) {
  return NotificationCenter::current().click(fromJava(env, id));
}

PROBE(jlong, willPresent)(JNIEnv* env, jclass, jstring id) {
  return NotificationCenter::current().willPresent(fromJava(env, id));
}

PROBE(void, waitNotificationThread)(JNIEnv*, jclass) {
  NotificationCenter::current().waitIdle();
}

PROBE(jboolean, notificationDelegateInstalled)(JNIEnv*, jclass) {
  return NotificationCenter::current().hasDelegate() ? JNI_TRUE : JNI_FALSE;
}

// The status items in the menu bar, oldest first, separated by lines "==".
PROBE(jstring, statusItems)(JNIEnv* env, jclass) {
  return toJava(env, onMain<std::string>([] {
                  std::string text;
                  for (auto* item : uibridge::platform::SystemStatusBar::get().items())
                    text += item->describe() + "==\n";
                  return text;
                }));
}

PROBE(jint, statusItemCount)(JNIEnv*, jclass) {
  return onMain<int>(
      [] { return static_cast<int>(uibridge::platform::SystemStatusBar::get().items().size()); });
}

// Chooses the entry at `path` (indices through submenus) of status item `index`'s menu.
PROBE(jboolean, chooseStatusEntry)(JNIEnv* env, jclass, jint index, jintArray path) {
  // The path is copied out of the Java array here because the block must not use this thread's
  // `env` on the main thread.
  std::vector<jint> steps(static_cast<size_t>(env->GetArrayLength(path)));
  env->GetIntArrayRegion(path, 0, static_cast<jsize>(steps.size()), steps.data());
  return onMain<bool>([&] {
    const auto& items = uibridge::platform::SystemStatusBar::get().items();
    if (index < 0 || static_cast<size_t>(index) >= items.size())
      return false;
    std::shared_ptr<uibridge::platform::Menu> menu = items[static_cast<size_t>(index)]->menu();
    std::shared_ptr<uibridge::platform::MenuItem> item;
    // The path {2, 0} takes entry 2 of the top menu, enters its submenu and ends on entry 0 there.
    // The submenu of the last entry may be null, as the loop ends before testing it. An empty path
    // leaves `item` null and gives false.
    for (jint step : steps) {
      if (!menu)
        return false;
      item = menu->itemAtIndex(step);
      if (!item)
        return false;
      menu = item->submenu();
    }
    return item && item->choose();
  })
             ? JNI_TRUE
             : JNI_FALSE;
}

// Puts the main thread into the tracking mode, as an open menu does, until releaseTracking.
PROBE(void, holdTracking)(JNIEnv*, jclass) {
  MainRunLoop& loop = MainRunLoop::get();
  // Queued directly and not through onMain, which would wait for a block that ends only with
  // releaseTracking. The captured reference names the loop object itself, so the block may go on
  // after this call has returned.
  loop.performBlock(RunLoopMode::kCommon, [&loop] { loop.runTrackingMode(); });
  loop.wakeUp();
  // Returning earlier would let the caller's next step reach the main thread before it is in the
  // tracking mode.
  while (!loop.inTrackingMode())
    std::this_thread::yield();
}

PROBE(void, releaseTracking)(JNIEnv*, jclass) {
  MainRunLoop::get().exitTrackingMode();
}

// Waits until the main loop has passed through its default mode, running everything queued
// before; false after `timeout_ms`.
PROBE(jboolean, drainMain)(JNIEnv*, jclass, jint timeout_ms) {
  MainRunLoop& loop = MainRunLoop::get();
  // The block shares ownership of the promise, because after a timeout this call returns while the
  // block may still be queued and will set the promise later. onMain can keep its promise on the
  // stack only because it waits without a limit.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> passed = done->get_future();
  loop.performBlock(RunLoopMode::kDefault, [done] { done->set_value(); });
  loop.wakeUp();
  return passed.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready
             ? JNI_TRUE
             : JNI_FALSE;
}

// Runs `runnable` on the main thread in the default mode and waits; false when it threw.
PROBE(jboolean, runOnMain)(JNIEnv* env, jclass, jobject runnable) {
  remember(env);
  // `runnable` is a local reference, valid on the calling thread only, so the main thread needs a
  // global one. It can be deleted below once onMain has returned, as the block has finished by
  // then.
  jobject target = env->NewGlobalRef(runnable);
  bool ok = onMain<bool>(
      [target] {
        JNIEnv* main_env = mainThreadEnv();
        if (!main_env)
          return false;
        jclass clazz = main_env->GetObjectClass(target);
        jmethodID run = main_env->GetMethodID(clazz, "run", "()V");
        // Deleted by hand because the main thread may never return to Java, which is what would
        // otherwise free its local references. The method ID stays valid, since `target` keeps its
        // class loaded.
        main_env->DeleteLocalRef(clazz);
        if (!run) {
          // A failed lookup leaves an exception pending on the main thread, which must be cleared
          // before that thread makes further JNI calls.
          main_env->ExceptionClear();
          return false;
        }
        main_env->CallVoidMethod(target, run);
        // The exception is pending on the main thread and would not reach the Java caller on
        // another thread, so it is printed and cleared here and reported as false.
        if (main_env->ExceptionCheck()) {
          main_env->ExceptionDescribe();
          main_env->ExceptionClear();
          return false;
        }
        return true;
      },
      RunLoopMode::kDefault);
  env->DeleteGlobalRef(target);
  return ok ? JNI_TRUE : JNI_FALSE;
}

PROBE(jboolean, isMainThread)(JNIEnv*, jclass) {
  // Asks about the calling thread itself. Through onMain the answer would always be true.
  return MainRunLoop::get().isMainThread() ? JNI_TRUE : JNI_FALSE;
}

PROBE(jlong, blocksEnqueued)(JNIEnv*, jclass) {
  // Read directly, because onMain would queue a block of its own and so disturb what is being
  // measured.
  return static_cast<jlong>(MainRunLoop::get().blocksEnqueued());
}

// Sends descriptor 1 (the library's "Native: " lines, and System.out) into `path`.
PROBE(jboolean, captureStdout)(JNIEnv* env, jclass, jstring path) {
  std::string file = fromJava(env, path);
  // Text still in the stdio buffer belongs to the old destination, so it is written out before the
  // descriptor changes.
  fflush(stdout);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (fd < 0)
    return JNI_FALSE;
  // Saved only once: on a second capture descriptor 1 may already be the first capture's file, and
  // saving that would lose the original output.
  if (g_saved_stdout < 0)
    g_saved_stdout = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  // Descriptor 1 now refers to the open file by itself, so the extra descriptor is not needed.
  close(fd);
  return JNI_TRUE;
}

PROBE(void, endCapture)(JNIEnv*, jclass) {
  // Nothing was captured yet, so there is nothing to restore.
  if (g_saved_stdout < 0)
    return;
  dup2(g_saved_stdout, STDOUT_FILENO);
}

PROBE(jlong, blocksRun)(JNIEnv*, jclass) {
  return static_cast<jlong>(MainRunLoop::get().blocksRun());
}
