package uibridgetest;

import static uibridgetest.Apps.NAVIGATION;
import static uibridgetest.Apps.NOTIFICATIONS;
import static uibridgetest.Apps.STATUS;

import com.quorvex.desktop.base.ui.utils.ScreenUtilsKt;

/** Every native method binds to its export and accepts null arguments. */
final class SurfaceGroup {
  private SurfaceGroup() {}

  static void run() {
    T.run(
        "every native binds and takes nulls",
        () -> {
          T.Capture capture = new T.Capture();
          com.quorvex.desktop.platform.utils.platform.macos.UtilsKt.activateFocus();
          com.quorvex.desktop.platform.utils.platform.macos.UtilsKt.setWindowAppearance(0, true);
          com.quorvex.desktop.platform.utils.platform.macos.UtilsKt.setupAppMenu(
              null, null, null, null, null);
          com.quorvex.desktop.base.ui.utils.platform.macos.UtilsKt.setUpWindow(0);
          com.quorvex.desktop.base.ui.utils.platform.macos.UtilsKt.setUpWindowRemoteViewer(0);
          com.quorvex.desktop.base.ui.utils.platform.macos.UtilsKt.enabledZoomButton(0, true);
          com.quorvex.wvn.utils.platform.macos.UtilsKt.setMenuBarVisible(true);
          com.quorvex.desktop.ui.utils.platform.macos.UtilsKt.showDockBadge(0);
          T.eq(805.0, ScreenUtilsKt.getMacOsVisibleFrameHeight(0, 0), "visible height");
          NAVIGATION.setDelegate(null);
          NAVIGATION.destroyAppDelegate();
          NOTIFICATIONS.askPermission(null);
          NOTIFICATIONS.showNotification(null, null, null, null, null, null, false);
          NOTIFICATIONS.removeChatNotifications(null);
          NOTIFICATIONS.removeAllNotifications();
          long handle = STATUS.createStatusBar();
          T.check(handle != 0, "a status item handle");
          STATUS.setupIcon(handle, null);
          STATUS.setupStatusBarMenu(handle, null);
          STATUS.setupTooltip(handle, null);
          STATUS.destroyStatusBar(handle);
          java.util.List<String> lines = capture.stop();
          T.eq("", Probe.delivered(), "a notification without id posts nothing");
          T.eq(0, Probe.statusItemCount(), "status items after destroying the only one");
          // The permission line is the only one that these calls print.
          T.eq(java.util.List.of("Native: Notification permission granted"), lines, "lines");
        });
  }
}
