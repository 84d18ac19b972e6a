package uibridgetest;

import com.quorvex.desktop.base.ui.utils.platform.macos.UtilsKt;
import java.util.List;

/** Window chrome and appearance by window handle. */
final class WindowGroup {
  private WindowGroup() {}

  private static final long TITLED_CLOSABLE_RESIZABLE = 1 | 2 | 8;
  private static final String CHROME_SETTERS =
      "setStyleMask:32779\nsetOpaque:NO\nsetHasShadow:%s\nsetBackgroundColor:clearColor\n"
          + "setTitleVisibility:1\nsetTitlebarAppearsTransparent:YES\n";

  private static long open() {
    return Probe.openWindow(TITLED_CLOSABLE_RESIZABLE, true, true);
  }

  private static void setAppearance(long window, boolean dark) {
    com.quorvex.desktop.platform.utils.platform.macos.UtilsKt.setWindowAppearance(window, dark);
  }

  static void run() {
    Probe.createApplication();

    T.run(
        "chrome set twice leaves the first call's state",
        () -> {
          long window = open();
          UtilsKt.setUpWindow(window);
          UtilsKt.setUpWindow(window);
          T.eq(
              "styleMask=32779 opaque=NO shadow=NO background=clearColor title=1 transparent=YES"
                  + " appearance=nil zoom=enabled",
              Probe.windowState(window),
              "state");
          T.eq(
              String.format(CHROME_SETTERS, "NO") + String.format(CHROME_SETTERS, "NO"),
              Probe.windowLog(window),
              "one setter call per property, in order");
        });

    T.run(
        "the remote viewer's chrome keeps the shadow",
        () -> {
          long window = open();
          UtilsKt.setUpWindow(window);
          UtilsKt.setUpWindowRemoteViewer(window);
          T.eq(
              "styleMask=32779 opaque=NO shadow=YES background=clearColor title=1 transparent=YES"
                  + " appearance=nil zoom=enabled",
              Probe.windowState(window),
              "state");
          T.eq(
              String.format(CHROME_SETTERS, "NO") + String.format(CHROME_SETTERS, "YES"),
              Probe.windowLog(window),
              "setters");
        });

    T.run(
        "the zoom button is disabled whatever the flag",
        () -> {
          for (boolean flag : new boolean[] {true, false}) {
            long window = open();
            UtilsKt.enabledZoomButton(window, flag);
            T.check(Probe.windowState(window).endsWith("zoom=disabled"), "disabled with " + flag);
          }
          long bare = Probe.openWindow(TITLED_CLOSABLE_RESIZABLE, false, true);
          UtilsKt.enabledZoomButton(bare, true);
          T.check(Probe.windowState(bare).endsWith("zoom=none"), "a window without the button");
        });

    T.run(
        "appearance follows the flag, applied in call order",
        () -> {
          long window = open();
          setAppearance(window, true);
          T.check(Probe.windowState(window).contains("appearance=NSAppearanceNameDarkAqua"), "dark");
          StringBuilder expected = new StringBuilder("setAppearance:NSAppearanceNameDarkAqua\n");
          for (int i = 0; i < 200; i++) {
            boolean dark = i % 3 == 0;
            setAppearance(window, dark);
            expected
                .append("setAppearance:")
                .append(dark ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua")
                .append('\n');
          }
          setAppearance(window, false);
          expected.append("setAppearance:NSAppearanceNameAqua\n");
          T.eq(expected.toString(), Probe.windowLog(window), "every call, in order");
          T.check(Probe.windowState(window).contains("appearance=NSAppearanceNameAqua "), "light");
        });

    T.run(
        "handles that name no window change nothing and print nothing",
        () -> {
          long window = open();
          long closed = open();
          Probe.closeWindow(closed);
          T.eq(null, Probe.windowState(closed), "the closed window is gone");
          String before = Probe.windowState(window);
          T.Capture capture = new T.Capture();
          for (long handle :
              new long[] {0, closed, window + 8, window - 1, 0xdeadbeefL, -1L, Long.MIN_VALUE}) {
            UtilsKt.setUpWindow(handle);
            UtilsKt.setUpWindowRemoteViewer(handle);
            UtilsKt.enabledZoomButton(handle, false);
            setAppearance(handle, true);
          }
          T.eq(List.of(), capture.stop(), "lines");
          T.eq(before, Probe.windowState(window), "the open window");
          T.eq("", Probe.windowLog(window), "no setter reached the open window");
        });
  }
}
