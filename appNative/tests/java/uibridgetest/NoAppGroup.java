package uibridgetest;

import com.quorvex.desktop.base.ui.utils.ScreenUtilsKt;
import java.util.List;

/** Nothing in this JVM creates the application object until the last case. */
final class NoAppGroup {
  private NoAppGroup() {}

  static final class Target {
    int calls;

    public void appShouldReopen() {
      calls++;
    }
  }

  static void run() {
    Target target = new Target();

    T.run(
        "without the application, focus and window calls do nothing",
        () -> {
          T.Capture capture = new T.Capture();
          com.quorvex.desktop.platform.utils.platform.macos.UtilsKt.activateFocus();
          for (long handle : new long[] {0, 1, 0x7f0000001000L}) {
            com.quorvex.desktop.base.ui.utils.platform.macos.UtilsKt.setUpWindow(handle);
            com.quorvex.desktop.base.ui.utils.platform.macos.UtilsKt.setUpWindowRemoteViewer(
                handle);
            com.quorvex.desktop.base.ui.utils.platform.macos.UtilsKt.enabledZoomButton(
                handle, true);
            com.quorvex.desktop.platform.utils.platform.macos.UtilsKt.setWindowAppearance(
                handle, false);
          }
          T.eq(805.0, ScreenUtilsKt.getMacOsVisibleFrameHeight(0, 0), "the screen needs none");
          T.eq(List.of(), capture.stop(), "lines");
          T.eq(false, Probe.applicationExists(), "still no application");
        });

    T.run(
        "a delegate set before the application exists is never installed",
        () -> {
          Apps.NAVIGATION.setDelegate(target);
          Probe.drain();
          Probe.createApplication();
          Apps.NAVIGATION.setDelegate(new Target());
          Probe.drain();
          T.eq(false, Probe.applicationHasDelegate(), "the application has no delegate");
          T.eq(1, Probe.dockReopen(), "the application handles the reopen itself");
          Probe.openWindow(1, true, false);
          T.eq(1, Probe.dockReopen(), "also without visible windows");
          T.eq(0, target.calls, "no Java call");
        });
  }
}
