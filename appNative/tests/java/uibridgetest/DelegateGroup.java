package uibridgetest;

import static uibridgetest.Apps.NAVIGATION;

import java.lang.ref.WeakReference;
import java.util.List;

/** The application delegate and its reopen callback. */
final class DelegateGroup {
  private DelegateGroup() {}

  static class Target {
    int calls;
    boolean onMain;

    public void appShouldReopen() {
      calls++;
      onMain = Probe.isMainThread();
    }
  }

  static final class Throwing extends Target {
    @Override
    public void appShouldReopen() {
      super.appShouldReopen();
      throw new IllegalStateException("reopen failed on purpose");
    }
  }

  private static final String NULL_TARGET =
      "Native: Could not get global object ref because object pointer is null";

  // Held weakly by the tests; made here so that no local variable of a test keeps it.
  private static WeakReference<Target> replaceTarget(Target next) {
    Target first = new Target();
    NAVIGATION.setDelegate(first);
    NAVIGATION.setDelegate(next);
    return new WeakReference<>(first);
  }

  static void run() {
    Probe.createApplication();

    T.run(
        "destroying before any delegate exists does nothing",
        () -> {
          NAVIGATION.destroyAppDelegate();
          Probe.drain();
          T.eq(false, Probe.applicationHasDelegate(), "no delegate");
        });

    Target visible = new Target();
    T.run(
        "a Dock click with a visible window calls no Java code",
        () -> {
          NAVIGATION.setDelegate(visible);
          long window = Probe.openWindow(1, true, true);
          T.eq(true, Probe.applicationHasDelegate(), "installed");
          T.eq(1, Probe.dockReopen(), "YES");
          T.eq(0, visible.calls, "not called");
          Probe.closeWindow(window);
          Probe.openWindow(1, true, false);
        });

    T.run(
        "without visible windows the target is called once on the main thread",
        () -> {
          T.eq(0, Probe.dockReopen(), "NO");
          T.eq(1, visible.calls, "called once");
          T.eq(true, visible.onMain, "on the main thread");
        });

    T.run(
        "a new target replaces the old one, whose reference is deleted",
        () -> {
          Target second = new Target();
          WeakReference<Target> first = replaceTarget(second);
          T.eq(0, Probe.dockReopen(), "NO");
          T.eq(1, second.calls, "the new target is called");
          T.collectable(first, "the replaced target");
          NAVIGATION.setDelegate(null);
          T.eq(0, Probe.dockReopen(), "NO");
          T.eq(2, second.calls, "a null target keeps the current one");
        });

    T.run(
        "after destroyAppDelegate a click prints the null-target line and calls nothing",
        () -> {
          Target target = new Target();
          NAVIGATION.setDelegate(target);
          WeakReference<Target> weak = new WeakReference<>(target);
          NAVIGATION.destroyAppDelegate();
          T.Capture capture = new T.Capture();
          T.eq(0, Probe.dockReopen(), "NO");
          T.eq(List.of(NULL_TARGET), capture.stop(), "lines");
          T.eq(1, target.calls == 0 ? 1 : 0, "not called");
          target = null;
          T.collectable(weak, "the dropped target");
          T.eq(true, Probe.applicationHasDelegate(), "the delegate stays installed");
        });

    T.run(
        "a target without the method, or one that throws, is reported on every click",
        () -> {
          NAVIGATION.setDelegate(new Object());
          T.Capture capture = new T.Capture();
          T.eq(0, Probe.dockReopen(), "NO");
          T.eq(0, Probe.dockReopen(), "NO");
          Throwing throwing = new Throwing();
          NAVIGATION.setDelegate(throwing);
          T.eq(0, Probe.dockReopen(), "NO");
          T.eq(0, Probe.dockReopen(), "NO");
          List<String> lines = capture.stop();
          T.eq(
              List.of(
                  "Native: Could not get methodID because method return is null",
                  "Native: Could not get methodID because method return is null",
                  "Native: Error when call method applicationShouldHandleReopen",
                  "Native: Error when call method applicationShouldHandleReopen"),
              lines,
              "lines");
          T.eq(2, throwing.calls, "the throwing target ran each time");
          boolean[] ran = {false};
          T.check(Probe.runOnMain(() -> ran[0] = true), "the next Java call on the main thread");
          T.check(ran[0], "it ran");
          Target last = new Target();
          NAVIGATION.setDelegate(last);
          T.eq(0, Probe.dockReopen(), "NO");
          T.eq(1, last.calls, "the next callback works normally");
        });
  }
}
