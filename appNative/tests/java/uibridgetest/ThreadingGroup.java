package uibridgetest;

import static uibridgetest.Apps.NOTIFICATIONS;
import static uibridgetest.Apps.STATUS;

import com.quorvex.desktop.base.ui.utils.ScreenUtilsKt;
import com.quorvex.desktop.tray.TrayMenuItem;
import com.quorvex.desktop.ui.utils.platform.macos.UtilsKt;
import java.lang.ref.WeakReference;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;

/** Where the work runs and in which order, and what callbacks leave behind. */
final class ThreadingGroup {
  private ThreadingGroup() {}

  static final class Target {
    WeakReference<String> firstId;
    int clicks;

    public void onNativeNotificationClick(String messageID, String chatID, String chatType) {
      if (firstId == null) firstId = new WeakReference<>(messageID);
      clicks++;
    }
  }

  static final class Reopen {
    int calls;

    public void appShouldReopen() {
      calls++;
    }
  }

  static void run() throws Exception {
    Probe.createApplication();

    T.run(
        "a posted export called on the main thread runs after the current work",
        () -> {
          UtilsKt.showDockBadge(1);
          String[] seen = new String[2];
          T.check(
              Probe.runOnMain(
                  () -> {
                    UtilsKt.showDockBadge(7);
                    seen[0] = Probe.badge();
                  }),
              "ran on the main thread");
          T.eq("1", seen[0], "not performed inline");
          T.eq("7", Probe.badge(), "performed afterwards");
        });

    T.run(
        "the waited exports return at once on the main thread",
        () -> {
          long[] handle = {0};
          double[] height = {0};
          T.check(
              Probe.runOnMain(
                  () -> {
                    handle[0] = STATUS.createStatusBar();
                    height[0] = ScreenUtilsKt.getMacOsVisibleFrameHeight(0, 0);
                  }),
              "ran on the main thread");
          T.check(handle[0] != 0, "a handle");
          T.eq(805.0, height[0], "the height");
          STATUS.destroyStatusBar(handle[0]);
        });

    T.run(
        "posted work waits while a menu is tracked, then runs in order",
        () -> {
          UtilsKt.showDockBadge(1);
          Probe.drain();
          Probe.holdTracking();
          try {
            UtilsKt.showDockBadge(2);
            UtilsKt.showDockBadge(3);
            T.check(!Probe.drainMain(100), "default-mode work does not run while tracking");
            T.eq("1", Probe.badge(), "the badge is unchanged");
          } finally {
            Probe.releaseTracking();
          }
          Probe.drain();
          T.eq("3", Probe.badge(), "both ran, in order");
        });

    T.run(
        "posted and waited work runs without any other event waking the loop",
        () -> {
          Probe.drain();
          long ran = Probe.blocksRun();
          UtilsKt.showDockBadge(9);
          T.waitFor(() -> Probe.blocksRun() > ran, "the posted unit to run by itself");
          AtomicLong handle = new AtomicLong();
          Thread caller = new Thread(() -> handle.set(STATUS.createStatusBar()));
          caller.start();
          caller.join(20000);
          T.check(!caller.isAlive() && handle.get() != 0, "createStatusBar returned");
          STATUS.destroyStatusBar(handle.get());
        });

    T.run(
        "calls from many threads: each thread's calls in order, handles unique",
        () -> {
          Set<Long> handles = ConcurrentHashMap.newKeySet();
          AtomicReference<Throwable> failure = new AtomicReference<>();
          int threads = 8;
          CountDownLatch done = new CountDownLatch(threads);
          for (int t = 0; t < threads; t++) {
            long window = Probe.openWindow(1, true, false);
            new Thread(
                    () -> {
                      try {
                        for (int i = 0; i < 100; i++) {
                          long handle = STATUS.createStatusBar();
                          T.check(handles.add(handle), "unique handle " + handle);
                          com.quorvex.desktop.platform.utils.platform.macos.UtilsKt
                              .setWindowAppearance(window, i % 2 == 0);
                          STATUS.setupTooltip(handle, "t" + i);
                          STATUS.destroyStatusBar(handle);
                        }
                        com.quorvex.desktop.platform.utils.platform.macos.UtilsKt
                            .setWindowAppearance(window, true);
                        Probe.drain();
                        T.check(
                            Probe.windowState(window).contains("NSAppearanceNameDarkAqua"),
                            "the thread's last call is applied last");
                      } catch (Throwable e) {
                        failure.set(e);
                      } finally {
                        done.countDown();
                      }
                    })
                .start();
          }
          T.check(done.await(60, TimeUnit.SECONDS), "all threads finished");
          if (failure.get() != null) throw new AssertionError(failure.get());
          T.eq(800, handles.size(), "handles");
          T.eq(0, Probe.statusItemCount(), "all destroyed");
        });

    T.run(
        "10,000 callbacks keep no strings or objects alive",
        () -> {
          Target target = new Target();
          NOTIFICATIONS.askPermission(target);
          NOTIFICATIONS.showNotification("message-1", "chat", "T", "", "B", "c", false);
          Probe.drain();
          for (int i = 0; i < 10_000; i++) {
            T.eq(1, Probe.clickNotification("message-1"), "completions");
          }
          T.eq(10_000, target.clicks, "clicks");
          T.collectable(target.firstId, "the first click's message id");

          Reopen reopen = new Reopen();
          Apps.NAVIGATION.setDelegate(reopen);
          CountingItem entry = new CountingItem("entry");
          long handle = STATUS.createStatusBar();
          STATUS.setupStatusBarMenu(handle, new TrayMenuItem[] {entry});
          Probe.drain();
          for (int i = 0; i < 10_000; i++) {
            T.eq(0, Probe.dockReopen(), "NO");
            T.check(Probe.chooseStatusEntry(0, new int[] {0}), "chosen");
          }
          T.eq(10_000, reopen.calls, "reopen callbacks");
          T.eq(10_000, entry.clicks, "menu callbacks");
          WeakReference<CountingItem> weakEntry = new WeakReference<>(entry);
          entry = null;
          STATUS.destroyStatusBar(handle);
          T.collectable(weakEntry, "the menu entry after its item is gone");
        });
  }
}
