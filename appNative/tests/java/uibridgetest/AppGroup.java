package uibridgetest;

import com.quorvex.desktop.base.ui.utils.ScreenUtilsKt;
import com.quorvex.desktop.platform.utils.platform.macos.UtilsKt;
import java.util.List;

/** The application menu, focus, menu bar, Dock badge and the screen's height. */
final class AppGroup {
  private AppGroup() {}

  private static String appMenu(String app, String hide, String others, String all, String quit) {
    String entry = " target=none image=none\n";
    return "updates=1\n"
        + "["
        + app
        + "] action= key= mask=0x100000 enabled=1 state=0"
        + entry.stripTrailing()
        + " autoenables=1\n"
        + "  ["
        + hide
        + "] action=hide: key=h mask=0x100000 enabled=1 state=0"
        + entry
        + "  ["
        + others
        + "] action=hideOtherApplications: key=h mask=0x180000 enabled=1 state=0"
        + entry
        + "  ["
        + all
        + "] action=unhideAllApplications: key= mask=0x100000 enabled=1 state=0"
        + entry
        + "  ---\n"
        + "  ["
        + quit
        + "] action=terminate: key=q mask=0x100000 enabled=1 state=0"
        + entry;
  }

  static void run() {
    T.run(
        "the application menu is built from the caller's titles, by the UTF-8 route",
        () -> {
          UtilsKt.setupAppMenu("First", "a", "b", "c", "d");
          UtilsKt.setupAppMenu(Apps.MIXED, "Hide", "Hide Others", "Show All", "Quit");
          T.eq(
              appMenu(Apps.MIXED, "Hide", "Hide Others", "Show All", "Quit"),
              Probe.mainMenu(),
              "one application menu, from the second call");
        });

    T.run(
        "null titles give empty entries whose key equivalents still work",
        () -> {
          UtilsKt.setupAppMenu(null, null, null, null, null);
          T.eq(appMenu("", "", "", "", ""), Probe.mainMenu(), "menu");
          Object[][] keys = {
            {"h", 0x100000L, "hide:"},
            {"h", 0x180000L, "hideOtherApplications:"},
            {"q", 0x100000L, "terminate:"},
            {"h", 0x80000L, ""},
            {"q", 0L, ""},
            {"", 0x100000L, ""},
          };
          for (Object[] key : keys) {
            T.eq(key[2], Probe.pressKey((String) key[0], (Long) key[1]), "key " + key[0] + key[1]);
          }
          T.eq(
              "hide:\nhideOtherApplications:\nterminate:\n",
              Probe.applicationEvents(),
              "the actions reached the application");
        });

    T.run(
        "focus, menu bar and Dock badge",
        () -> {
          UtilsKt.activateFocus();
          T.check(
              Probe.applicationEvents().endsWith("activateIgnoringOtherApps:YES\n"), "activated");
          com.quorvex.wvn.utils.platform.macos.UtilsKt.setMenuBarVisible(false);
          T.eq(false, Probe.menuBarVisible(), "hidden");
          com.quorvex.wvn.utils.platform.macos.UtilsKt.setMenuBarVisible(true);
          T.eq(true, Probe.menuBarVisible(), "shown again");
          Object[][] badges = {
            {1, "1"}, {1234, "1234"}, {0, null}, {7, "7"}, {-5, null}, {Integer.MAX_VALUE,
              "2147483647"}, {Integer.MIN_VALUE, null}
          };
          for (Object[] badge : badges) {
            com.quorvex.desktop.ui.utils.platform.macos.UtilsKt.showDockBadge((Integer) badge[0]);
            T.eq(badge[1], Probe.badge(), "badge for " + badge[0]);
          }
        });

    T.run(
        "the visible height ignores the arguments and is 0 without a screen",
        () -> {
          Probe.setScreen(1117, 1050);
          double[][] arguments = {{0, 0}, {1e9, -3}, {Double.NaN, Double.POSITIVE_INFINITY}};
          for (double[] pair : arguments) {
            T.eq(1050.0, ScreenUtilsKt.getMacOsVisibleFrameHeight(pair[0], pair[1]), "height");
          }
          Probe.removeScreen();
          T.eq(0.0, ScreenUtilsKt.getMacOsVisibleFrameHeight(1, 1), "no main screen");
        });

    T.run(
        "none of these prints anything",
        () -> {
          T.Capture capture = new T.Capture();
          UtilsKt.setupAppMenu("A", "B", "C", "D", "E");
          UtilsKt.activateFocus();
          com.quorvex.desktop.ui.utils.platform.macos.UtilsKt.showDockBadge(3);
          ScreenUtilsKt.getMacOsVisibleFrameHeight(0, 0);
          T.eq(List.of(), capture.stop(), "lines");
        });
  }
}
