package uibridgetest;

/** The test-only native library that drives and inspects the toolkit stand-in. */
final class Probe {
  private Probe() {}

  static native void createApplication();

  static native boolean applicationExists();

  static native long openWindow(long styleMask, boolean zoomButton, boolean visible);

  static native void closeWindow(long handle);

  /** Null when the handle names no open window. */
  static native String windowState(long handle);

  static native String windowLog(long handle);

  /** Null without an application or main menu. */
  static native String mainMenu();

  static native String pressKey(String key, long modifiers);

  static native String applicationEvents();

  /** Null when there is no badge. */
  static native String badge();

  static native boolean menuBarVisible();

  static native void setScreen(double height, double visibleHeight);

  static native void removeScreen();

  /** -1 without an application, else 1 or 0: the answer to a Dock click. */
  static native int dockReopen();

  static native boolean applicationHasDelegate();

  static native void scriptAuthorization(boolean granted, String error);

  static native void scriptAddError(String error);

  static native String delivered();

  static native String removalCalls();

  static native String authorizationRequests();

  static native void injectNotification(
      String id, String messageId, String chatId, String chatType, int numbers);

  static native int clickNotification(String id);

  static native long willPresent(String id);

  static native void waitNotificationThread();

  static native boolean notificationDelegateInstalled();

  static native String statusItems();

  static native int statusItemCount();

  static native boolean chooseStatusEntry(int item, int[] path);

  static native void holdTracking();

  static native void releaseTracking();

  static native boolean drainMain(int timeoutMs);

  static native boolean runOnMain(Runnable runnable);

  static native boolean isMainThread();

  static native long blocksEnqueued();

  static native long blocksRun();

  static native boolean captureStdout(String path);

  static native void endCapture();

  static void drain() {
    T.check(drainMain(20000), "the main loop passes through its default mode");
  }
}
